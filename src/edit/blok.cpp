// The block menu: it marks the ends, switches between stream and box shape,
// unsets and folds the region, on the block-region records. It also holds
// verify_lnum, the cursor check used after regions and buffers change, and
// the block transfers: Move, Copy and Kill of a region, within a buffer or
// into another, boxes inserted as boxes.
#include "blok.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <utility>

#include "buffers.h"
#include "input.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"
#include "undo.h"

blok_state bloks;

namespace {

// Box and Norm: the lines on the window that change shape are drawn again.
void set_shape(int box) {
    blok_rec* b = on_buf->blok;
    if (!b || !first_screen_line) return;
    for (line_rec* l = first_screen_line; l; l = l->next) {
        if (l->flags & L_BLOK) set_draw_flags(l, L_REDRAW, 0);
        if (l == last_screen_line) break;
    }
    set_blok_shape(on_buf, box);
    redraw_screen(1);
}

void mark_whole_line() {
    unblok_lines(on_buf);
    if (!on_line) return;
    mark_blok(on_buf, on_line, 1, 0);
    mark_blok(on_buf, on_line, 2, on_line->indent + on_line->len + 1);
    redraw_screen(1);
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
            mark_blok(on_buf, on_line, 1, cursor_text_col());
            redraw_screen(1);
            return true;
        case 'E':
            mark_blok(on_buf, on_line, 2, cursor_text_col());
            redraw_screen(1);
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
        case 'M':
            mc_bloked(X_MOVE);
            return true;
        case 'C':
            mc_bloked(X_COPY);
            return true;
        case 'K':
            mc_bloked(X_DELETE);
            return true;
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
    // A message of the entry chosen ("aborted...") stays until the next key.
    if (!showing_user_msg) clear_user_msg();
}

void fold_bloked() {
    if (refused(on_buf, T_TEMP_OPEN | T_NO_BLOK)) return;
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
        set_flag(on_buf, l, L_BLOK, false);
        last = l;
        ++count;
    }
    // The region is gone before add_snap can wait on a notice.
    null_bblok(on_buf);
    if (count > 1) add_snap(on_buf, first, last, count - 1);
    redraw_screen(0);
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

// ---- block transfers ----

namespace {

// Columns past any line's end: a stream line after the first and before the
// last is taken whole, however long it is.
constexpr int WHOLE_LINE = 1 << 30;

int line_count(const line_rec* first, const line_rec* last) {
    int n = 1;
    for (const line_rec* l = first; l && l != last; l = l->next) ++n;
    return n;
}

int visible_number(const buf_rec* buf, const line_rec* line) {
    int n = 0;
    for (const line_rec* l = buf->first_line; l; l = l->next, ++n)
        if (l == line) return n;
    return -1;
}

// The columns of one region line that travel; a box's by the cells it spans.
void region_columns(const blok_rec& region, box_span cells, const line_rec* line, bool is_first, bool is_last,
                    int* start, int* end) {
    if (region.box) {
        box_columns(line, cells, start, end);
        return;
    }
    *start = is_first ? region.first_col : 0;
    *end = is_last ? region.last_col : WHOLE_LINE;
}

// A line of visible number pos left the current buffer: the window keeps
// showing the same text.
void window_after_removal(int pos) {
    if (pos <= scr_top) {
        if (scr_top > 0) --scr_top;
        if (on_lnum > 0) --on_lnum;
    } else if (pos <= scr_top + sy) {
        if (sy > 0) --sy;
        if (on_lnum > 0) --on_lnum;
    }
}

// The cursor's line is found by its place in the list, the cursor row kept
// where it can be, since lines may have arrived or left anywhere above it;
// centre puts the window around it instead.
void settle_cursor(bool centre) {
    if (!on_buf->first_line) {
        on_line = nullptr;
        on_lnum = scr_top = sy = 0;
        return;
    }
    int n = on_line ? visible_number(on_buf, on_line) : -1;
    if (n < 0) {
        on_line = on_buf->first_line;
        n = 0;
    }
    on_lnum = n;
    scr_top = n - sy;
    if (scr_top < 0) {
        scr_top = 0;
        sy = n;
    }
    if (centre) sy = on_lnum + 1;  // makes the window inconsistent, so verify_lnum places it
    verify_lnum(on_lnum);
}

// The destination's region record, emptied, to follow the first line that
// arrives through record replacements; none when it cannot be made.
blok_rec* fresh_region(buf_rec* to) {
    unblok_lines(to);
    note_blok(to);
    blok_rec* region = blok_record(to);
    if (!region) user_msg(0, "Out of memory");
    return region;
}

// One transfer walk over the source's region lines.
struct xfer_walk {
    int mode;
    buf_rec* from;
    buf_rec* to;
    blok_rec region;              // the region as it was; the live record is unset
    box_span cells;               // a box's cells, found before its end lines change
    bool discard;                 // a Kill inside the trash can
    line_rec* fallback;           // where the cursor goes when its line leaves
    blok_rec* arrived = nullptr;  // the destination's record, its first_line the first arrival
    bool any_arrived = false;
    line_rec* first_arrival = nullptr;
    bool shown = false;            // a region line was on the window
    bool arrivals_behind = false;  // lines arriving in the source land above the walk
    int pos = 0;                   // visible number of the line the walk is at

    // Transfers one region line; returns the line the walk goes on with.
    line_rec* step(line_rec* l, bool is_first, bool is_last) {
        if (pos >= scr_top && pos <= scr_top + plen) shown = true;
        int start = 0, end = 0;
        region_columns(region, cells, l, is_first, is_last, &start, &end);
        bool whole = !region.box && start == 0 && l->indent + l->len < end;
        line_rec* before = to->saved.line;
        int box_before = bloks.box.insert;
        int vis_before = from->vis_cnt;
        line_rec* next = nullptr;
        bool left = false;
        if (whole) {
            next = l->next;
            bool was_cursor = l == on_line;
            if (l->flags & L_SNAP)
                xfer_snap(mode, from, to, l);
            else
                xfer_line(mode, from, to, l);
            left = mode != X_COPY;
            if (left) {
                window_after_removal(pos);
                if (was_cursor) on_line = fallback;
            } else {
                set_flag(from, l, L_BLOK, false);
                ++pos;
            }
        } else {
            line_rec* kept = xfer_chars(mode, from, to, l, start, end, bloks.box);
            set_flag(from, kept, L_BLOK, false);
            next = kept->next;
            ++pos;
        }
        note_arrival(before, box_before);
        if (from == to && arrivals_behind) pos += from->vis_cnt - vis_before + (left ? 1 : 0);
        return next;
    }

    // A failed arrival leaves the insertion point where it was, so the lines
    // after it still arrive in order.
    void note_arrival(line_rec* before, int box_before) {
        if (discard) return;
        if (!to->saved.line) {
            to->saved.line = before;
            return;
        }
        if (to->saved.line == before && bloks.box.insert == box_before) return;
        if (!any_arrived) first_arrival = bloks.box.insert == 1 ? to->saved.line->prev : to->saved.line;
        if (!any_arrived && arrived) arrived->first_line = first_arrival;
        any_arrived = true;
    }

    // Lines moved within their buffer arrive as they were, in the region:
    // they leave it, in one run.
    void unflag_arrivals() {
        if (!any_arrived) return;
        flag_run out(to, L_BLOK, false);
        for (line_rec* l = first_arrival; l; l = l->next) {
            out.set(l);
            if (l == to->saved.line) break;
        }
    }

    void mark_arrivals(int box_col) {
        if (!arrived || !any_arrived || !arrived->first_line) return;
        line_rec* first = arrived->first_line;
        line_rec* last = to->saved.line;
        if (bloks.box.insert == 1 && last->prev) last = last->prev;
        arrived->first_line = nullptr;
        int first_col = bloks.box.insert ? col_of_cell(first, box_col) : 0;
        int last_col = bloks.box.insert ? col_from_cell(last, box_col + bloks.box.width)
                                        : last->indent + last->len + 1;
        mark_blok(to, first, 1, first_col);
        mark_blok(to, last, 2, last_col);
        set_blok_shape(to, bloks.box.insert ? 1 : 0);
    }
};

// The key at the destination prompt: the buffer chosen, none to stop.
buf_rec* choose_destination() {
    for (;;) {
        int key = promptw(80, "To which buffer (c-current, t-tagged, s-select one) [ESC] ?");
        switch (key < 256 ? std::tolower(key) : key) {
            case 'c':
                return on_buf;
            case 't':
                if (tagged_buf) return tagged_buf;
                break;
            case 's':
                return select_a_buffer();
            case K_ESC:
                user_msg(0, "aborted...");
                return nullptr;
        }
        bell();
    }
}

// The destination's current line may take the transfer: a line of its region
// only when it is the region's last line and the rows do not go into it as a
// box (or the box is empty).
bool destination_open(buf_rec* to) {
    line_rec* line = to == on_buf ? on_line : to->saved.line;
    if (!line || !(line->flags & L_BLOK)) return true;
    const blok_rec* b = to->blok;
    bool empty_box = b && b->first_col == b->last_col;
    if (b && line == b->last_line && (!bloks.box.insert || empty_box)) return true;
    promptw(0, "Sorry, can't move/copy into a selected block");
    return false;
}

// Whole lines moved onto the region's own last line would arrive right where
// they are: the move changes nothing, and the cursor and the window stay.
bool moves_onto_itself(int mode, const buf_rec* to) {
    const blok_rec* b = on_buf->blok;
    if (mode != X_MOVE || to != on_buf || bloks.box.insert || b->box || on_line != b->last_line) return false;
    return b->first_col == 0 && b->last_line->indent + b->last_line->len < b->last_col;
}

}  // namespace

void mc_bloked(int mode) {
    if (refused(on_buf, T_NO_BLOK)) return;
    on_buf->saved.line = on_line;
    on_buf->saved.sx = sx;
    on_buf->saved.left_edge = left_edge;
    on_buf->saved.lnum = on_lnum;
    bloks.box = box_shape{};
    if (mode == X_DELETE) {
        if (refused(on_buf, T_TEMP_OPEN | T_READ_ONLY)) return;
        xfer_bloked(X_DELETE, on_buf, trash);
        return;
    }
    buf_rec* to = choose_destination();
    if (!to) return;
    int source_bits = to == on_buf ? T_TEMP_OPEN : mode == X_MOVE ? T_TEMP_OPEN | T_READ_ONLY : 0;
    if (source_bits && refused(on_buf, source_bits)) return;
    if (refused(to, T_READ_ONLY)) return;
    const blok_rec* b = on_buf->blok;
    if (b->box && yes_no(1, "Box mode set. Do you wish to do a box insert? [Y]")) {
        bloks.box.insert = 1;
        box_span cells = box_cells(b);
        bloks.box.width = cells.right - cells.left;
    }
    if (destination_open(to) && !moves_onto_itself(mode, to)) xfer_bloked(mode, on_buf, to);
    bloks.box = box_shape{};
}

void xfer_bloked(int mode, buf_rec* from, buf_rec* to) {
    blok_rec* live = from->blok;
    if (!live || !live->bloked || !live->first_line || !live->last_line) return;
    if (mode != X_COPY) from->text_changed = 1;
    to->text_changed = 1;
    xfer_walk w{mode, from, to, *live, live->box ? box_cells(live) : box_span{}, mode == X_DELETE && from == trash && to == trash, nullptr};
    w.fallback = w.region.first_line->prev ? w.region.first_line->prev : w.region.last_line->next;
    int region_cnt = line_count(w.region.first_line, w.region.last_line);
    int box_col = bloks.box.insert ? to->saved.sx + to->saved.left_edge : 0;
    int insertion_lnum = to->saved.lnum;
    bool box_into_current = bloks.box.insert && to == on_buf;
    // A notice from the walk waits until the regions and the cursor are whole.
    hold_notices();
    null_bblok(from);
    if (!w.discard) w.arrived = fresh_region(to);

    line_rec* l = from->first_line;
    int k = 0;
    while (l && k < region_cnt) {
        if (!(l->flags & L_BLOK)) {
            l = l->next;
            ++w.pos;
            continue;
        }
        if (ending_signal()) break;
        if (k == 0) w.arrivals_behind = from == to && insertion_lnum < w.pos;
        l = w.step(l, k == 0, k == region_cnt - 1);
        ++k;
    }
    // Told to end: the lines not yet moved stay, out of the region.
    flag_run rest(from, L_BLOK, false);
    for (; l && k < region_cnt; l = l->next) {
        if (!(l->flags & L_BLOK)) continue;
        if (rest.set(l)) set_draw_flags(l, L_REDRAW, 0);
        ++k;
    }
    rest.finish();
    if (mode == X_MOVE && from == to) w.unflag_arrivals();
    w.mark_arrivals(box_col);
    if (box_into_current) on_line = to->saved.line;
    settle_cursor(box_into_current);
    if (from == to || w.shown) redraw_screen(0);
    release_notices();
}
