// Block-region records. Each buffer has at most one region, bounded by two
// lines of its main list; the lines between carry L_BLOK. Here the ends are
// set and ordered, the shape changed and the region unset.
#include "blok_records.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "store.h"
#include "undo.h"

blok_rec* blok_record(buf_rec* buf) {
    if (!buf->blok) buf->blok = new (std::nothrow) blok_rec{};
    return buf->blok;
}

void replay_drop_blok(buf_rec* buf) {
    delete buf->blok;
    buf->blok = nullptr;
}

void mark_blok(buf_rec* buf, line_rec* line, int which, int col) {
    note_blok(buf);
    if (!blok_record(buf)) {
        report_failure("Out of memory", 0);
        return;
    }
    blok_rec* b = buf->blok;
    if (which == 1) {
        b->first_line = line;
        b->first_col = col;
    } else {
        b->last_line = line;
        b->last_col = col;
    }
    if (!b->first_line || !b->last_line) return;
    blok_lines(buf);
}

// When End lies above Start the ends are exchanged, and the columns with them,
// so a stream still starts where its upper line was marked.
void blok_lines(buf_rec* buf) {
    note_blok(buf);
    blok_rec* b = buf->blok;
    b->bloked = 1;
    line_rec* l = buf->first_line;
    {
        flag_run out(buf, L_BLOK, false);
        for (; l && l != b->first_line && l != b->last_line; l = l->next)
            if (out.set(l)) set_draw_flags(l, L_REDRAW, 0);
    }
    if (!l) {
        b->bloked = 0;
        return;
    }
    if (l == b->last_line && l != b->first_line) {
        std::swap(b->first_line, b->last_line);
        std::swap(b->first_col, b->last_col);
    }
    {
        flag_run in(buf, L_BLOK, true);
        for (;; l = l->next) {
            in.set(l);
            set_draw_flags(l, L_REDRAW, 0);
            if (l == b->last_line || !l->next) break;
        }
    }
    flag_run out(buf, L_BLOK, false);
    for (l = l->next; l; l = l->next)
        if (out.set(l)) set_draw_flags(l, L_REDRAW, 0);
    out.finish();
    const line_rec* only = b->first_line;
    if (only == b->last_line && (only->indent + only->len >= b->last_col || b->first_col > 0)) b->box = 1;
}

void unblok_lines(buf_rec* buf) {
    blok_rec* b = buf->blok;
    if (!b) return;
    if (b->bloked) {
        flag_run out(buf, L_BLOK, false);
        for (line_rec* l = b->first_line; l; l = l->next) {
            if (out.set(l)) set_draw_flags(l, L_REDRAW, 0);
            if (l == b->last_line) break;
        }
    }
    null_bblok(buf);
}

void set_blok_shape(buf_rec* buf, int box) {
    note_blok(buf);
    buf->blok->box = box;
}

void whole_line_blok(buf_rec* buf) {
    note_blok(buf);
    blok_rec* b = buf->blok;
    b->first_col = 0;
    b->last_col = INT_MAX;
    b->box = 0;
}

void null_bblok(buf_rec* buf) {
    blok_rec* b = buf->blok;
    if (!b) return;
    note_blok(buf);
    b->first_line = b->last_line = nullptr;
    b->bloked = 0;
    b->box = 0;
}

box_span box_cells(const blok_rec* blok) {
    int first = blok->first_line ? text_cell_of_col(blok->first_line, blok->first_col) : blok->first_col;
    int last = blok->last_line ? text_cell_of_col(blok->last_line, blok->last_col) : blok->last_col;
    auto [left, right] = std::minmax(first, last);
    return {left, right};
}

int col_from_cell(const line_rec* line, int cell) {
    int col = text_col_of_cell(line, cell);
    int p = col - line->indent;
    if (p < 0 || p >= line->len || text_cell_of_col(line, col) >= cell) return col;
    return col + text_char_size(line->text(), line->len, p);
}

void box_columns(const line_rec* line, box_span span, int* start, int* end) {
    *start = col_from_cell(line, span.left);
    *end = std::max(*start, col_from_cell(line, span.right));
}

// The columns stay as marked, so that Norm after Box gives back the stream.
bool blok_covers(const blok_rec* blok, const line_rec* line, int c) {
    if (blok->box) return box_cells(blok).covers(text_cell_of_col(line, c));
    bool is_first = line == blok->first_line;
    bool is_last = line == blok->last_line;
    if (is_first && is_last) return blok->first_col <= c && c < blok->last_col;
    if (is_first) return c >= blok->first_col;
    if (is_last) return c < blok->last_col;
    return true;
}
