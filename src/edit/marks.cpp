// The m command. Going to a mark may switch buffers, and finds a line that
// moved by walking the buffer in text order.
#include "marks.h"

#include <algorithm>

#include "buffers.h"
#include "input.h"
#include "modify.h"
#include "plissed.h"
#include "undo.h"
#include "output.h"
#include "relate.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

bool is_enter(int k) { return k == 13 || k == 10; }

bool no_current_line() { return on_buf->line_cnt == 0 || !on_line; }

void set_mark() {
    if (no_current_line()) return;
    int tag = promptw(80, "Tag key?");
    if (tag == K_ESC) {
        user_msg(0, "Set mark aborted");
        return;
    }
    if (mark_rec* old = find_mark(on_buf, tag)) unlink_mark(on_buf, old);
    mark_rec* m = add_mark(on_buf, on_line, tag);
    if (!m) return;
    m->sx = sx;
    m->sy = sy;
    m->scr_top = scr_top;
    m->left_edge = left_edge;
    m->right_edge = right_edge;
    m->lnum = on_lnum;
    user_msg(0, "Mark set.");
}

mark_rec* first_mark_on(const buf_rec* buf, const line_rec* line) {
    for (mark_rec* m = buf->first_mark; m; m = m->next)
        if (m->line == line) return m;
    return nullptr;
}

// Kill (1) and Clear all (0).
void delete_mark(int which) {
    if (no_current_line()) return;
    if (!which) {
        while (on_buf->first_mark) unlink_mark(on_buf, on_buf->first_mark);
        user_msg(0, "All marks in buffer deleted");
        return;
    }
    int tag = promptw(80, "Which tag key? [current line]");
    if (tag == K_ESC) {
        user_msg(0, "delete mark aborted");
        return;
    }
    if (is_enter(tag) && !(on_line->flags & L_MARK)) {
        user_msg(0, "Sorry, no mark on this line");
        return;
    }
    mark_rec* chosen = is_enter(tag) ? first_mark_on(on_buf, on_line) : find_mark(on_buf, tag);
    if (!chosen) {
        user_msg(0, "Sorry, mark not found in this buffer");
        return;
    }
    unlink_mark(on_buf, chosen);
    user_msg(0, "Mark deleted");
}

// The mark with that tag: in the current buffer, else in the first buffer of
// the list that has one.
mark_rec* find_mark_anywhere(int tag, buf_rec** holder) {
    if (mark_rec* m = find_mark(on_buf, tag)) {
        *holder = on_buf;
        return m;
    }
    for (buf_rec* b = buf_head; b; b = b->next) {
        if (mark_rec* m = find_mark(b, tag)) {
            *holder = b;
            return m;
        }
    }
    return nullptr;
}

// The mark's window, where the screen still has room for it.
void restore_window(const mark_rec* m) {
    left_edge = m->left_edge;
    right_edge = left_edge + sc_width - 1;
    sx = std::min(m->sx, sc_width - 1);
}

// The cursor on the mark's line, wherever it went since the mark was set. One
// text-order walk tells all: the line still at its old visible number (the
// window comes back as it was), elsewhere or in a fold (centred on it or its
// fold), or gone (the first line).
void find_marked_line(const mark_rec* m) {
    line_place p = find_place(on_buf, m->line, 0, nullptr);
    if (p.line && !p.hidden && p.lnum == m->lnum && m->sy <= plen) {
        on_line = p.line;
        on_lnum = m->lnum;
        scr_top = m->scr_top;
        sy = m->sy;
        return;
    }
    if (p.line) {
        centre_cursor(p.line, p.lnum);
        if (p.hidden) promptw(0, "The mark is hidden in a fold.");
        return;
    }
    on_line = on_buf->first_line;
    on_lnum = scr_top = sy = 0;
    promptw(0, "Warning! Mark not found, but was in this buffer.");
}

void goto_mark() {
    int tag = promptw(80, "Which tag?");
    if (tag == K_ESC) {
        user_msg(0, "goto mark aborted");
        return;
    }
    buf_rec* holder = nullptr;
    mark_rec* m = find_mark_anywhere(tag, &holder);
    if (!m) {
        user_msg(0, "Mark not found!");
        return;
    }
    if (holder != on_buf) goto_buf(buf_number(holder));
    // The columns come back before a notice can wait, so the records are
    // whole while it does.
    restore_window(m);
    find_marked_line(m);
    redraw_screen(0);
    show_status_line();
}

}  // namespace

void mark_options() {
    if (refused(on_buf, T_TEMP_OPEN)) return;
    for (;;) {
        int k = promptw(5, "mark-? (Set, Goto, Kill, Clear all, <ESC>)");
        switch (k) {
            case 'S':
            case 's':
                set_mark();
                return;
            case 'G':
            case 'g':
                goto_mark();
                return;
            case 'K':
            case 'k':
                delete_mark(1);
                return;
            case 'C':
            case 'c':
                delete_mark(0);
                return;
            case K_ESC:
                return;
            default:
                bell();
        }
    }
}
