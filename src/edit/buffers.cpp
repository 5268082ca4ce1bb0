// The buffer list: making, switching, choosing, cloning and releasing buffers.
// Buffer 0 is the trash can; while a buffer is not current its cursor and
// window wait in its saved_ fields, and every switch moves them through the
// globals.
#include "buffers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "blok.h"
#include "buffer_records.h"
#include "file_io.h"
#include "input.h"
#include "journal.h"
#include "marks.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "relate.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"
#include "undo.h"

namespace {

int name_index(const char* format, int number) {
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return get_file_index(name);
}

void save_cursor(buf_rec* buf) {
    buf->saved.line = on_line;
    buf->saved.sx = sx;
    buf->saved.sy = sy;
    buf->saved.lnum = on_lnum;
    buf->saved.scr_top = scr_top;
    buf->saved.right_edge = right_edge;
    buf->saved.left_edge = left_edge;
}

void restore_cursor(const buf_rec* buf) {
    on_line = buf->saved.line;
    sx = buf->saved.sx;
    sy = buf->saved.sy;
    on_lnum = buf->saved.lnum;
    scr_top = buf->saved.scr_top;
    right_edge = buf->saved.right_edge;
    left_edge = buf->saved.left_edge;
}

// The records are made consistent before the notice waits for its key.
void empty_trash() {
    if (on_buf == trash) {
        on_line = nullptr;
        sx = sy = on_lnum = scr_top = left_edge = 0;
        right_edge = sc_width - 1;
    }
    trash->saved.lnum = 0;
    trash->text_changed = 0;
    promptw(0, "Trashcan buffer emptied, but still exists.");
}

// The clone's copy of the current buffer's text in text order, recording the
// folds on the way; returns the copy of cur, or none.
line_rec* copy_text(buf_rec* clone, const line_rec* cur) {
    line_rec* copy_of_cur = nullptr;
    scnt = 0;
    int position = 0;
    for (line_rec* line = on_buf->first_line; line; ++position) {
        xfer_line(X_COPY, on_buf, clone, line);
        if (!clone->saved.line) {
            // Out of memory: keep what was copied, in order, without folds.
            clone->saved.line = clone->last_line;
            scnt = 0;
            return copy_of_cur;
        }
        if (line == cur) copy_of_cur = clone->saved.line;
        line = (line->flags & L_SNAP) ? t_unsnap(on_buf, line, position) : line->next;
    }
    return copy_of_cur;
}

}  // namespace

buf_rec* new_buf() {
    buf_rec* buf = append_buffer();
    if (!buf) {
        promptw(0, "Can't allocate memory for buffer");
        return nullptr;
    }
    on_line = nullptr;
    buf->saved.right_edge = sc_width - 1;
    buf->file_index = name_index("SCRATCH%d", buf_cnt);
    return buf;
}

void goto_buf(int n) {
    if (fold_flag == 0) toggle_folding(0);
    if (n == on_bnum) return;
    buf_rec* target = nullptr;
    int number = n;
    if (on_buf) save_cursor(on_buf);
    if (n >= buf_cnt) {
        target = new_buf();
        if (!target) {
            user_msg(0, "Not enough memory to create");
            return;
        }
        number = buf_cnt - 1;
    } else {
        target = buf_by_number(n);
        if (!target) return;
    }
    core.last_bnum = on_bnum;
    on_buf = target;
    on_bnum = number;
    restore_cursor(on_buf);
    verify_lnum(on_lnum);
    tell_disk_change(on_buf);
}

void setup_buf(int n) {
    goto_buf(n);
    redraw_screen(0);
    show_status_line();
}

// A new scratch buffer is editable: it is made to be written in.
void add_buf() {
    int before = buf_cnt;
    goto_buf(buf_cnt);
    if (buf_cnt > before) on_buf->editable = 1;
    redraw_screen(0);
    show_status_line();
}

void cycle_buf() {
    int n = on_bnum + 1;
    if (n >= buf_cnt) n = 1;
    setup_buf(n);
}

void toggle_buf(int to_trash) {
    if (to_trash == 1 && on_buf != trash) core.last_bnum = 0;
    int m = on_bnum;
    setup_buf(core.last_bnum);
    core.last_bnum = m;
}

void straight_to_buf() {
    buf_rec* chosen = select_a_buffer();
    if (!chosen || chosen == on_buf) {
        user_msg(0, "Staying in same buffer ");
        return;
    }
    setup_buf(buf_number(chosen));
}

buf_rec* select_a_buffer() {
    int n = on_bnum + 1;
    if (n >= buf_cnt) n = 0;
    for (;;) {
        const char* name = get_file_name(buf_by_number(n)->file_index);
        std::snprintf(dumstr, sizeof dumstr, "(enter j,k,C/R,?) - BUF:%.2d FILE: %s", n, name ? name : "");
        switch (promptw(18, dumstr)) {
            case '?':
                promptw(0, "j scrolls down, k scrolls up, return selects, ESC aborts");
                break;
            case '\r':
            case '\n':
                return buf_by_number(n);
            case 'j':
                n = n + 1 >= buf_cnt ? 0 : n + 1;
                break;
            case 'k':
                n = n == 0 ? buf_cnt - 1 : n - 1;
                break;
            case K_ESC:
                return nullptr;
            default:
                break;
        }
    }
}

void clone_buf() {
    if (refused(on_buf, T_TEMP_OPEN)) return;
    line_rec* cur = on_line;
    int cur_lnum = on_lnum;
    buf_rec* clone = new_buf();
    if (!clone) {
        promptw(0, "Can't clone the buffer");
        return;
    }
    clone->editable = 1;
    clone->text_changed = 1;
    clone->file_index = name_index("CLONE%d", buf_cnt);
    clone->saved.sx = sx;
    clone->saved.sy = sy;
    clone->saved.left_edge = left_edge;
    clone->saved.right_edge = right_edge;
    clone->saved.scr_top = scr_top;
    clone->crlf = on_buf->crlf;
    clone->tabbed = on_buf->tabbed;
    clone->unended = on_buf->unended;
    line_rec* copy_of_cur = copy_text(clone, cur);
    if (clone->line_cnt > 0) resnap(clone, clone->last_line, nullptr, clone->line_cnt);
    on_line = cur;
    on_lnum = cur_lnum;
    // A copy cut short by lack of memory may end before the current line.
    bool cur_copied = copy_of_cur || clone->line_cnt == 0;
    clone->saved.line = cur_copied ? copy_of_cur : clone->first_line;
    clone->saved.lnum = cur_copied ? cur_lnum : 0;
    setup_buf(buf_cnt - 1);
}

// The history goes with it: its steps may name the buffer or lean on it.
void kill_buf(buf_rec* buf) {
    clear_history();
    int n = buf_number(buf);
    first_screen_line = last_screen_line = nullptr;
    if (buf == trash) {
        free_contents(buf);
        empty_trash();
        return;
    }
    goto_buf(n - 1);
    journal_remove(buf);
    free_buffer(buf);
}

buf_rec* buf_by_number(int n) {
    if (n < 0 || n >= buf_cnt) return nullptr;
    buf_rec* buf = buf_head;
    for (int i = 0; i < n && buf; ++i) buf = buf->next;
    return buf;
}

int buf_number(const buf_rec* buf) {
    int n = 0;
    for (const buf_rec* b = buf_head; b; b = b->next, ++n)
        if (b == buf) return n;
    return -1;
}

// ---- the file menu ----
namespace {

void read_into_new_buffer(int editable) {
    if (do_read(buf_cnt, "")) on_buf->editable = editable;
    redraw_screen(0);
}

void insert_file() {
    if (!yes_no(0, "Really wish to insert a file in this buffer? [NO]")) return;
    do_read(on_bnum, "");
    redraw_screen(0);
}

// Only the block is offered when the cursor stands in it.
void write_current() {
    bool in_blok = on_line && (on_line->flags & L_BLOK);
    if (in_blok && yes_no(0, "Do you wish to save just the block? [N]"))
        write_buf("", 2);
    else
        write_buf("", 1);
}

// One menu key; false for a key the menu does not know.
bool file_menu_key(int k) {
    switch (k) {
        case 'r':
        case 'R':
            read_into_new_buffer(1);
            return true;
        case 'v':
        case 'V':
            read_into_new_buffer(0);
            return true;
        case 'i':
        case 'I':
            insert_file();
            return true;
        case 'W':
            write_binary = 1 - write_binary;
            write_current();
            return true;
        case 'w':
            write_current();
            return true;
        case 's':
        case 'S':
            write_buf("", 0);
            return true;
        case K_ESC:
            user_msg(0, "aborted...");
            return true;
        default:
            return false;
    }
}

}  // namespace

void colon_options() {
    write_binary = 1;
    if (st.always_binary) write_binary = 1;
    if (st.always_ascii) write_binary = 0;
    while (!file_menu_key(promptw(5, "what-? (r/v/i/w-read/view/insert/write file, s-save all, [ESC])"))) bell();
}
