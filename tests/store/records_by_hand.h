// Records built and read back by hand, for tests of the store and of the
// editor: a line's text, lines of a buffer, folds, marks and relations made
// without their commands.
#pragma once
#include <string>
#include <vector>

#include "records.h"
#include "snap_records.h"

// The text of a line as its columns show it (indent as blanks).
std::string line_text(const line_rec* l);
// The bytes the writer makes of the whole of buf.
std::string written(buf_rec* buf);
// Line i of buf's main list (none past the end), and the whole main list's texts.
line_rec* nth_line(const buf_rec* buf, int i);
std::vector<std::string> visible_lines(const buf_rec* buf);
// Every line of buf in file order, hidden ones included.
std::vector<std::string> text_order(const buf_rec* buf);
// The same, each fold line with the size of the fold it heads ("|n").
std::vector<std::string> text_order_with_sizes(const buf_rec* buf);

// Folds the count lines after visible line i under it.
inline void fold(buf_rec* buf, int i, int count) {
    line_rec* head = nth_line(buf, i);
    add_snap(buf, head, nth_line(buf, i + count), count);
}

inline int hidden_of(const buf_rec* buf, const line_rec* fold_line) {
    const snap_rec* s = find_snap(buf, fold_line);
    return s ? s->hidden_cnt : -1;
}

// The current line of the current buffer on line, as a caller of the store
// does.
inline void seat_line(line_rec* line) {
    on_line = line;
    on_lnum = 0;
    for (const line_rec* l = on_buf->first_line; l && l != line; l = l->next) ++on_lnum;
    if (!line) on_lnum = 0;
}
// The cursor on line: the store's tests seat the current line alone, the
// editor's the window too (each program defines it).
void seat(line_rec* line);

inline mark_rec* put_mark(buf_rec* buf, line_rec* line, int tag) {
    auto* m = new mark_rec{};
    m->line = line;
    m->tag = tag;
    m->next = buf->first_mark;
    buf->first_mark = m;
    ++buf->mark_cnt;
    line->flags |= L_MARK;
    return m;
}

inline void put_relations(buf_rec* buf, line_rec* line) {
    auto* w = new wrelate_rec{};
    w->line = line;
    w->word = "word";
    w->next = buf->first_wrelate;
    buf->first_wrelate = w;
    ++buf->wrelate_cnt;
    auto* r = new lrelate_rec{};
    r->line = line;
    r->link_id = 7;
    r->next = buf->first_lrelate;
    buf->first_lrelate = r;
    ++buf->lrelate_cnt;
    line->flags |= L_RELATE;
}
