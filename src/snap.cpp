// Folds. A fold record cuts a run of lines out of its buffer's main list and
// hangs it off the fold line, still linked in text order. This module makes and
// opens folds, flattens them into the fold scratch record and rebuilds them
// from it, opens them all for Ctrl-F, and decides the reach of the f and F
// commands. Fold records are found through an index keyed by fold line, so a
// buffer with many folds costs no walks of its fold list.
#include "snap.h"

#include <algorithm>
#include <new>

#include "blok.h"
#include "input.h"
#include "modify.h"
#include "undo.h"
#include "output.h"
#include "plissed.h"
#include "relate.h"
#include "sub_find.h"
#include "terminal.h"

snap_state snp;

namespace {

// Links rec into the fold list as its entry number place (at the tail when
// there are fewer).
void link_at(buf_rec* buf, snap_rec* rec, int place) {
    snap_rec* before = place >= buf->snap_cnt ? buf->last_snap : nullptr;
    snap_rec* after = place >= buf->snap_cnt ? nullptr : buf->first_snap;
    for (int i = 0; i < place && after; ++i) {
        before = after;
        after = after->next;
    }
    rec->prev = before;
    rec->next = after;
    if (before)
        before->next = rec;
    else
        buf->first_snap = rec;
    if (after)
        after->prev = rec;
    else
        buf->last_snap = rec;
    ++buf->snap_cnt;
}

void unlink_from_list(buf_rec* buf, snap_rec* rec) {
    if (rec->prev)
        rec->prev->next = rec->next;
    else
        buf->first_snap = rec->next;
    if (rec->next)
        rec->next->prev = rec->prev;
    else
        buf->last_snap = rec->prev;
    --buf->snap_cnt;
}

// Shifts the lines of an opened run by shift, clamping at 0. A fold inside the
// run keeps its lines hidden; its record's indent moves so that opening it
// later shifts them by the same amount, even where its own fold line stopped
// at 0.
void shift_run(buf_rec* buf, line_rec* first, const line_rec* after, int shift) {
    for (line_rec* l = first; l != after; l = l->next) {
        snap_rec* inner = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        int pending = inner ? l->indent - inner->indent : 0;
        set_indent(buf, l, std::max(0, l->indent + shift));
        if (!inner) continue;
        note_fold_indent(buf, inner);
        inner->indent = l->indent - (pending + shift);
    }
}

// Unsets the current buffer's region and redraws the lines that lose it.
void clear_region() {
    const blok_rec* b = on_buf->blok;
    bool shown = b && b->bloked;
    unblok_lines(on_buf);
    if (shown) redraw_screen(1);
}

// The tail shared by f and F: collapse, redraw, cursor back. The editor told
// to end while the lines were looked for makes no fold of what was seen.
void fold_and_show(line_rec* last, int count) {
    if (ending_signal()) return;
    add_snap(on_buf, on_line, last, count);
    redraw_screen(0);
    goto_xy(sx, sy);
}

// f and F on a fold line open it instead.
void open_current_fold() {
    unsnap(on_buf, on_line);
    redraw_screen(0);
    goto_xy(sx, sy);
}

bool refused_here() { return !on_line || is_true(on_buf, T_TEMP_OPEN); }

bool on_last_visible_line() { return on_lnum >= on_buf->vis_cnt - 1 || !on_line->next; }

// The lines a fold command takes below the current line.
struct extent {
    line_rec* last = nullptr;
    int count = 0;
    void take(line_rec* l) {
        last = l;
        ++count;
    }
};

// f: the lines of the same indent, the next line whatever its indent, then
// the deeper or empty ones; a trailing empty line is given back.
extent indent_extent(const line_rec* head) {
    extent e;
    int b = head->indent;
    line_rec* l = head->next;
    for (; l && l->indent == b && !ending_signal(); l = l->next) e.take(l);
    if (l) {
        e.take(l);
        l = l->next;
    }
    for (; l && (l->indent > b || l->len == 0) && !ending_signal(); l = l->next) e.take(l);
    if (e.count && e.last->len == 0) {
        e.last = e.last->prev;
        --e.count;
    }
    return e;
}

// The lines F takes: down to the line that closes the first brace block.
extent brace_extent(const line_rec* head) {
    extent e;
    bool opened = false;
    const line_rec* passed = head;
    for (;;) {
        if (!(passed->flags & L_SNAP) && block_test(passed)) opened = true;
        if (opened && in_block <= 0) return e;
        if (!passed->next || ending_signal()) return e;
        e.take(passed->next);
        passed = passed->next;
    }
}

// Sets or clears L_BLOK on the region's lines of the main list.
void flag_region(buf_rec* buf, bool on) {
    const blok_rec* b = buf->blok;
    for (line_rec* l = b->first_line; l; l = l->next) {
        set_flag(buf, l, L_BLOK, on);
        if (l == b->last_line) break;
    }
}

bool on_main_list(const buf_rec* buf, const line_rec* line) {
    for (const line_rec* l = buf->first_line; l; l = l->next)
        if (l == line) return true;
    return false;
}

// Ctrl-F's restore over the whole buffer. The block region stays unless the
// folds now hide one of its ends; lines that go into a fold leave it.
void restore_folds() {
    blok_rec* b = on_buf->blok;
    line_rec* first = b ? b->first_line : nullptr;
    line_rec* last = b ? b->last_line : nullptr;
    bool bloked = b && b->bloked;
    if (bloked) flag_region(on_buf, false);
    resnap(on_buf, on_buf->last_line, nullptr, on_buf->line_cnt);
    if (!b) return;
    if ((first && !on_main_list(on_buf, first)) || (last && !on_main_list(on_buf, last))) {
        null_bblok(on_buf);
        return;
    }
    if (bloked) flag_region(on_buf, true);
}

}  // namespace

snap_rec* find_snap(const buf_rec*, const line_rec* line) {
    auto it = snp.by_line.find(line);
    return it == snp.by_line.end() ? nullptr : it->second;
}

bool fold_run(buf_rec* buf, line_rec* fold_line, line_rec* last, int count, int indent, int place) {
    snap_rec* rec = record_alloc_fails() ? nullptr : new (std::nothrow) snap_rec{};
    if (!rec) {
        report_failure("not enough memory to add snap", 1);
        return false;
    }
    try {
        snp.by_line[fold_line] = rec;
    } catch (const std::bad_alloc&) {
        delete rec;
        report_failure("not enough memory to add snap", 1);
        return false;
    }
    link_at(buf, rec, place);
    buf->vis_cnt -= count;
    if (buf->last_line == last) buf->last_line = fold_line;
    rec->fold_line = fold_line;
    rec->indent = indent;
    rec->first_hidden = fold_line->next;
    rec->last_hidden = last;
    rec->hidden_cnt = count;
    fold_line->next = last->next;
    if (last->next) last->next->prev = fold_line;
    fold_line->flags |= L_SNAP;
    return true;
}

void open_fold(buf_rec* buf, line_rec* fold_line) {
    snap_rec* rec = find_snap(buf, fold_line);
    line_rec* after = fold_line->next;
    fold_line->flags &= ~L_SNAP;
    fold_line->next = rec->first_hidden;
    if (after) after->prev = rec->last_hidden;
    if (buf->last_line == fold_line) buf->last_line = rec->last_hidden;
    buf->vis_cnt += rec->hidden_cnt;
    unlink_from_list(buf, rec);
    snp.by_line.erase(fold_line);
    delete rec;
}

void add_snap(buf_rec* buf, line_rec* fold_line, line_rec* last, int count) {
    if (fold_run(buf, fold_line, last, count, fold_line->indent, buf->snap_cnt))
        note_folded(buf, fold_line, last, count);
}

void unsnap(buf_rec* buf, line_rec* fold_line) {
    if (!(fold_line->flags & L_SNAP)) return;
    if (fold_line->flags & L_BLOK) unblok_lines(buf);
    const snap_rec* rec = find_snap(buf, fold_line);
    if (!rec) return;
    note_unfolded(buf, rec);
    line_rec* first = rec->first_hidden;
    line_rec* after = fold_line->next;
    int shift = fold_line->indent - rec->indent;
    open_fold(buf, fold_line);
    if (shift != 0) shift_run(buf, first, after, shift);
}

void push_scratch(int number, int size) {
    if (static_cast<int>(snp.sline.size()) > scnt) {
        snp.sline[scnt] = number;
        snp.ssize[scnt] = size;
    } else {
        snp.sline.push_back(number);
        snp.ssize.push_back(size);
    }
    ++scnt;
}

line_rec* t_unsnap(buf_rec* buf, line_rec* fold_line, int number) {
    const snap_rec* rec = find_snap(buf, fold_line);
    if (!rec) return fold_line->next;
    push_scratch(number, rec->hidden_cnt);
    return rec->first_hidden;
}

// Entries are taken from the last while walking up from the last line, so a
// fold inside another is made before the one enclosing it. An entry whose run
// would pass the last line given is shortened to the lines that exist; one of
// size 0, or on a line that already heads a fold, is skipped; entries numbered
// beyond the last line are dropped.
line_rec* resnap(buf_rec* buf, line_rec* last, line_rec* stop, int count) {
    line_rec* highest = nullptr;
    const line_rec* beyond = last ? last->next : nullptr;
    int n = count - 1;
    int k = scnt - 1;
    for (line_rec* cur = last; k >= 0 && cur && cur != stop; cur = cur->prev, --n) {
        while (k >= 0 && snp.sline[k] > n) --k;
        if (k < 0 || snp.sline[k] != n) continue;
        int size = snp.ssize[k--];
        if (cur->flags & L_SNAP) continue;
        line_rec* end = cur;
        int steps = 0;
        for (; steps < size && end->next && end->next != beyond; ++steps) end = end->next;
        if (steps == 0) continue;
        add_snap(buf, cur, end, steps);
        if (cur->flags & L_SNAP) highest = cur;
    }
    scnt = 0;
    return highest;
}

void temp_unsnap() {
    int old_lnum = on_lnum;
    scnt = 0;
    int counter = 0;
    for (line_rec* l = on_buf->first_line; l; ++counter) {
        if (l == on_line) on_lnum = counter;
        if (!(l->flags & L_SNAP)) {
            l = l->next;
            continue;
        }
        line_rec* first = t_unsnap(on_buf, l, counter);
        unsnap(on_buf, l);
        l = first;
    }
    if (on_lnum == old_lnum) {
        redraw_screen(0);
        return;
    }
    // goto_lnumber moves from the current line, so start from the top.
    int target = on_lnum;
    on_line = on_buf->first_line;
    on_lnum = sy = scr_top = 0;
    redraw_screen(0);
    goto_lnumber(target + 1);
}

void toggle_folding(int show) {
    fold_flag = 1 - fold_flag;
    if (fold_flag == 0) {
        temp_unsnap();
        user_msg(0, "All folds temporarily removed");
    } else {
        // The cursor stays on its line, or on the fold line that now hides it.
        restore_folds();
        line_place p = find_place(on_buf, on_line, 0, nullptr);
        if (p.line)
            centre_cursor(p.line, p.lnum);
        else
            centre_cursor(on_buf->first_line, 0);
        if (show) {
            redraw_screen(0);
            user_msg(0, "All folds restored");
        }
    }
    goto_xy(sx, sy);
}

void indent_snap() {
    if (refused_here()) return;
    clear_region();
    if (on_buf->editable) on_buf->info_changed = 1;
    if (on_line->flags & L_SNAP) {
        open_current_fold();
        return;
    }
    if (on_line->len == 0 || on_last_visible_line()) return;
    extent e = indent_extent(on_line);
    if (e.count == 0) return;
    fold_and_show(e.last, e.count);
}

void block_snap() {
    if (refused_here()) return;
    clear_region();
    in_double = in_single = in_comment = in_block = 0;
    // Unlike f, F stops on an empty line before it would open a fold there.
    if (on_line->len == 0) return;
    if (on_buf->editable) on_buf->info_changed = 1;
    if (on_line->flags & L_SNAP) {
        open_current_fold();
        return;
    }
    if (on_last_visible_line()) return;
    extent e = brace_extent(on_line);
    if (e.count == 0) return;
    fold_and_show(e.last, e.count);
}

// No escapes and one comment form; quotes and comments left open carry over
// to the next line through the scanner state.
int block_test(const line_rec* line) {
    int opened = 0;
    for (int i = 0; i < line->len; ++i) {
        char c = line->text[i];
        char before = i > 0 ? line->text[i - 1] : '\0';
        if (in_comment) {
            if (c == '/' && before == '*') in_comment = 0;
        } else if (in_single) {
            if (c == '\'') in_single = 0;
        } else if (in_double) {
            if (c == '"') in_double = 0;
        } else if (c == '\'') {
            in_single = 1;
        } else if (c == '"') {
            in_double = 1;
        } else if (c == '*' && before == '/') {
            in_comment = 1;
        } else if (c == '{') {
            ++in_block;
            opened = 1;
        } else if (c == '}') {
            --in_block;
        }
    }
    return opened;
}

void move_fold_line(buf_rec* buf, line_rec* from, line_rec* to) {
    for (snap_rec* s = buf->first_snap; s; s = s->next)
        if (s->last_hidden == from) s->last_hidden = to;
    auto it = snp.by_line.find(from);
    if (it == snp.by_line.end()) return;
    snap_rec* rec = it->second;
    snp.by_line.erase(it);
    snp.by_line[to] = rec;
    rec->fold_line = to;
    if (rec->first_hidden->prev == from) rec->first_hidden->prev = to;
}

void release_snaps(buf_rec* buf) {
    for (snap_rec* s = buf->first_snap; s;) {
        snap_rec* next = s->next;
        snp.by_line.erase(s->fold_line);
        delete s;
        s = next;
    }
    buf->first_snap = buf->last_snap = nullptr;
    buf->snap_cnt = 0;
}
