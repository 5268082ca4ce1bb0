// Block regions. Each buffer has at most one region, bounded by two lines of
// its main list; the lines between carry L_BLOK. This module marks the ends,
// orders them, switches between stream and box shape, unsets the region, folds
// it, and runs the block menu. It also holds verify_lnum, the cursor check used
// after regions and buffers change.
#include "blok.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <utility>

#include "input.h"
#include "modify.h"
#include "output.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

constexpr int K_ESC = 27;

void drop_blok_flag(line_rec* l) {
    if (!(l->flags & L_BLOK)) return;
    l->flags &= ~L_BLOK;
    l->flags |= L_REDRAW;
}

// Box and Norm: the lines on the window that change shape are drawn again.
void set_shape(int box) {
    blok_rec* b = on_buf->blok;
    if (!b || !first_screen_line) return;
    for (line_rec* l = first_screen_line; l; l = l->next) {
        if (l->flags & L_BLOK) l->flags |= L_REDRAW;
        if (l == last_screen_line) break;
    }
    b->box = box;
    redraw_screen(1);
}

void mark_whole_line() {
    unblok_lines(on_buf);
    if (!on_line) return;
    mark_blok(0, on_buf, on_line, 1, 0);
    mark_blok(0, on_buf, on_line, 2, on_line->indent + on_line->len + 1);
}

// Puts the cursor on visible line n, moving the window only when n is off it.
void cursor_to(line_rec* line, int n) {
    on_line = line;
    on_lnum = n;
    if (n < scr_top) {
        scr_top = n;
    } else if (n > scr_top + plen) {
        scr_top = n - pmid > 0 ? n - pmid : 0;
    }
    sy = n - scr_top;
}

// One menu key; false when the menu must ask again.
bool blok_choice(int key) {
    switch (key < 256 ? std::toupper(key) : key) {
        case 'S':
            mark_blok(0, on_buf, on_line, 1, sx + left_edge);
            return true;
        case 'E':
            mark_blok(0, on_buf, on_line, 2, sx + left_edge);
            return true;
        case 'L':
            mark_whole_line();
            return true;
        case 'B':
            set_shape(1);
            return true;
        case 'N':
            set_shape(0);
            return true;
        case 'U':
            unblok_lines(on_buf);
            redraw_screen(1);
            return true;
        case 'F':
            fold_bloked();
            return true;
        case 'M':  // Move, Copy and Kill: the block transfers are not built yet
        case 'C':
        case 'K':
        case K_ESC:
            return true;
        default:
            return false;
    }
}

}  // namespace

void blok_options() {
    while (
        !blok_choice(promptw(5, "blok-? (Start, End, Box, Norm, Move, Copy, Kill, Unset, Fold, Line <ESC>)")))
        bell();
    clear_user_msg();
}

void mark_blok(int quiet, buf_rec* buf, line_rec* line, int which, int col) {
    if (!buf->blok) {
        buf->blok = new (std::nothrow) blok_rec{};
        if (!buf->blok) {
            user_msg(0, "Out of memory");
            return;
        }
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
    if (buf == on_buf && !quiet) redraw_screen(1);
}

// When End lies above Start the ends are exchanged, and the columns with them,
// so a stream still starts where its upper line was marked.
void blok_lines(buf_rec* buf) {
    blok_rec* b = buf->blok;
    b->bloked = 1;
    line_rec* l = buf->first_line;
    for (; l && l != b->first_line && l != b->last_line; l = l->next) drop_blok_flag(l);
    if (!l) {
        b->bloked = 0;
        return;
    }
    if (l == b->last_line && l != b->first_line) {
        std::swap(b->first_line, b->last_line);
        std::swap(b->first_col, b->last_col);
    }
    for (;; l = l->next) {
        l->flags |= L_BLOK | L_REDRAW;
        if (l == b->last_line || !l->next) break;
    }
    for (l = l->next; l; l = l->next) drop_blok_flag(l);
    const line_rec* only = b->first_line;
    if (only == b->last_line && (only->indent + only->len >= b->last_col || b->first_col > 0)) b->box = 1;
}

void unblok_lines(buf_rec* buf) {
    blok_rec* b = buf->blok;
    if (!b) return;
    if (b->bloked) {
        for (line_rec* l = b->first_line; l; l = l->next) {
            drop_blok_flag(l);
            if (l == b->last_line) break;
        }
    }
    null_bblok(buf);
}

void null_bblok(buf_rec* buf) {
    blok_rec* b = buf->blok;
    if (!b) return;
    b->first_line = b->last_line = nullptr;
    b->bloked = 0;
    b->box = 0;
}

void fold_bloked() {
    if (is_true(on_buf, T_TEMP_OPEN | T_NO_BLOK)) return;
    if (on_buf->blok->first_line->flags & L_SNAP) {
        bell();
        promptw(0, "Can't fold when first line of block is a fold");
        return;
    }
    on_buf->text_changed = 1;
    on_buf->info_changed = 1;
    line_rec* first = on_buf->first_line;
    int n = 0;
    for (; first && !(first->flags & L_BLOK); first = first->next) ++n;
    if (!first) {
        null_bblok(on_buf);
        return;
    }
    cursor_to(first, n);
    line_rec* last = first;
    int count = 0;
    for (line_rec* l = first; l && (l->flags & L_BLOK); l = l->next) {
        l->flags &= ~L_BLOK;
        last = l;
        ++count;
    }
    if (count > 1) add_snap(on_buf, first, last, count - 1);
    null_bblok(on_buf);
    redraw_screen(0);
}

// The columns stay as marked, so that Norm after Box gives back the stream.
bool blok_covers(const blok_rec* blok, const line_rec* line, int c) {
    if (blok->box) {
        auto [left, right] = std::minmax(blok->first_col, blok->last_col);
        return left <= c && c < right;
    }
    bool is_first = line == blok->first_line;
    bool is_last = line == blok->last_line;
    if (is_first && is_last) return blok->first_col <= c && c < blok->last_col;
    if (is_first) return c >= blok->first_col;
    if (is_last) return c < blok->last_col;
    return true;
}

void verify_lnum(int n) {
    if (on_lnum < on_buf->vis_cnt && scr_top + sy == on_lnum) return;
    int t = on_lnum >= on_buf->vis_cnt ? on_buf->vis_cnt - 1 : n;
    if (t < 0) t = 0;
    on_line = on_buf->first_line;
    on_lnum = sy = scr_top = 0;
    goto_line(t);
    scr_top = on_lnum - pmid > 0 ? on_lnum - pmid : 0;
    sy = on_lnum - scr_top;
}
