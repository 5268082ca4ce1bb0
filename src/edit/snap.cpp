// The fold commands: Ctrl-F opening every fold and restoring them, and the
// reach of the f and F commands. The fold records are in snap_records.
#include "snap.h"


#include "blok.h"
#include "input.h"
#include "modify.h"
#include "undo.h"
#include "output.h"
#include "plissed.h"
#include "relate.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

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

bool refused_here() { return !on_line || refused(on_buf, T_TEMP_OPEN); }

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

// A line at the head's indent that closes a bracket: the end of a wrapped
// signature, call or object, which belongs to what it closes.
bool closes_bracket(const line_rec* l, int indent) {
    if (l->indent != indent || l->len == 0) return false;
    char c = l->text()[0];
    return c == ')' || c == ']' || c == '}';
}

// f: the lines of the same indent, the next line whatever its indent, then
// the deeper or empty ones; a closing-bracket line at the head's indent right
// after that run goes too, and the run goes on after it. A trailing empty
// line is given back.
extent indent_extent(const line_rec* head) {
    extent e;
    int b = head->indent;
    line_rec* l = head->next;
    for (; l && l->indent == b && !ending_signal(); l = l->next) e.take(l);
    if (l) {
        e.take(l);
        l = l->next;
    }
    for (;;) {
        for (; l && (l->indent > b || l->len == 0) && !ending_signal(); l = l->next) e.take(l);
        bool after_run = e.last && (e.last->indent > b || e.last->len == 0 || closes_bracket(e.last, b));
        if (!l || !after_run || !closes_bracket(l, b) || ending_signal()) break;
        e.take(l);
        l = l->next;
    }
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
        if (opened && snp.in_block <= 0) return e;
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
    snp.in_double = snp.in_single = snp.in_comment = snp.in_block = 0;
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
        char c = line->text()[i];
        char before = i > 0 ? line->text()[i - 1] : '\0';
        if (snp.in_comment) {
            if (c == '/' && before == '*') snp.in_comment = 0;
        } else if (snp.in_single) {
            if (c == '\'') snp.in_single = 0;
        } else if (snp.in_double) {
            if (c == '"') snp.in_double = 0;
        } else if (c == '\'') {
            snp.in_single = 1;
        } else if (c == '"') {
            snp.in_double = 1;
        } else if (c == '*' && before == '/') {
            snp.in_comment = 1;
        } else if (c == '{') {
            ++snp.in_block;
            opened = 1;
        } else if (c == '}') {
            --snp.in_block;
        }
    }
    return opened;
}

