// Editing: insert mode, deleting characters and lines into the trash can,
// putting text back, replacing one character, splitting and joining lines,
// all on the line store.
#include "modify.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "input.h"
#include "marks.h"
#include "output.h"
#include "plissed.h"
#include "relate.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"
#include "undo.h"

edit_options opts;

// Every command works on the current line and draws only what it changed.

namespace {

constexpr int K_LINE_FEED = 10;
constexpr int K_BACKSPACE = 8;
constexpr int K_TAB = 9;
constexpr int K_ENTER = 13;
constexpr int YANK_MAX = 200;    // characters y puts back at most
constexpr int WINDOW_STEP = 30;  // columns the window moves while typing or backspacing

// On a screen narrower than two steps the window moves by half its width, so
// the cursor still lands on it.
int window_step() { return std::max(1, std::min(WINDOW_STEP, sc_width / 2)); }

int line_end(const line_rec* l) { return l->indent + l->len; }
bool is_arrow(int k) { return k == K_UP || k == K_DOWN || k == K_LEFT || k == K_RIGHT; }
bool is_enter(int k) { return k == K_ENTER || k == K_LINE_FEED; }
// Fold, marked and block lines are neither split nor joined.
bool pinned(const line_rec* l) { return l->flags & (L_SNAP | L_MARK | L_BLOK); }

void forget_drawn(line_rec* l) { set_draw_flags(l, 0, L_DRAW_FLAGS); }

// The line shown on row y (at or below the cursor's row), or none past the end.
line_rec* line_on_row(int y) {
    if (on_buf->vis_cnt <= scr_top + y) return nullptr;
    line_rec* l = on_line;
    for (int r = sy; r < y && l; ++r) l = l->next;
    return l;
}

// Draws row y (at or below the cursor's row): its line, or a tilde.
void draw_row(int y) {
    line_rec* current = on_line;
    if (line_rec* l = line_on_row(y)) on_line = l;
    out_line(0, y);
    on_line = current;
}

// A row was inserted at the cursor: the bottom row's line was pushed off.
void rows_pushed_down() {
    if (last_screen_line) forget_drawn(last_screen_line);
    last_screen_line = line_on_row(plen);
}

// The cursor on a character's later cell moves onto its first one, so
// nothing typed or put there cuts the character in two.
void cursor_to_char_start() {
    keep_cursor_on_char();
    goto_xy(sx, sy);
}

// The columns count characters span from column col, as far as the line goes.
int columns_of_chars(const line_rec* l, int col, int count) {
    int end = line_end(l);
    for (; count > 0 && col < end; --count)
        col += col < l->indent ? 1 : utf8_char_size(l->text(), l->len, col - l->indent);
    return col;
}

void display_insert_mode() {
    user_msg(0, "Insert mode (^p-toggle auto indent). <ESC> when done.");
    goto_xy(sx, sy);
}

// The bytes of the character whose first key is k: a UTF-8 character arrives
// byte by byte, the rest of them read here.
std::string typed_rest(int k) {
    std::string bytes(1, static_cast<char>(k & 0xff));
    if (k < K_UTF8) return bytes;
    int lead = k - K_UTF8;
    int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    for (int i = 0; i < more; ++i) bytes += static_cast<char>(get_key() & 0xff);
    return bytes;
}

// Typing past the window moves it 30 columns right. page_right holds its right
// edge at column 200; beyond that the window goes on in the same steps, so
// what is typed is always seen. sx is the cursor's column relative to the old
// window here.
void window_follows(int col) {
    if (col <= RIGHT_LIMIT) {
        page_right(window_step());
        return;
    }
    left_edge += window_step();
    right_edge += window_step();
    redraw_screen(0);
}

// a: one column right. Where page_right holds the window at column 200 the
// window moves on as for typing, so the text still goes behind the cursor.
void cursor_right_one() {
    int at = cursor_text_col();
    int p = at - on_line->indent;
    bool in_text = p >= 0 && p < on_line->len;
    int col = cell_of_col(on_line, at + (in_text ? utf8_char_size(on_line->text(), on_line->len, p) : 1));
    page_right(col - (left_edge + sx));
    if (left_edge + sx == col) return;
    sx = col - left_edge;
    window_follows(col);
    sx = col - left_edge;
}

// After n columns were inserted at text column from (the cursor): the line is
// drawn from the cursor on, or from the character before it when a mark
// typed joined that one, and the cursor moves behind what was inserted.
void ins_right(int from, int n) {
    int joined = cell_of_col(on_line, from) - left_edge;
    out_line(std::max(0, std::min(sx, joined)), sy);
    int col = cell_of_col(on_line, from + n);
    sx = col - left_edge;
    // A step narrower than a tab's blanks takes more than one.
    while (col > right_edge) window_follows(col);
    sx = col - left_edge;
    goto_xy(sx, sy);
}

// Inserts piece into the text at the cursor (a cursor in the indentation
// splits it, one behind the end pads with blanks) and moves behind it.
void insert_at_cursor(const std::string& piece) {
    cursor_to_char_start();
    int n = static_cast<int>(piece.size());
    int from = cursor_text_col();
    line_rec* grown = stuff_chars_in_line(on_buf, on_line, from - on_line->indent, piece.data(), n);
    if (!grown) {
        display_insert_mode();
        return;
    }
    on_line = grown;
    ins_right(from, n);
}

int tab_width(int col) { return expand_tab(col) - col; }

// Space and Tab in front of the text grow the indentation.
void blanks_key(int k) {
    int col = cursor_text_col();
    int n = k == K_TAB ? tab_width(left_edge + sx) : 1;
    if (col <= on_line->indent || on_line->len == 0) {
        set_indent(on_buf, on_line, on_line->indent + n);
        ins_right(col, n);
        return;
    }
    insert_at_cursor(std::string(n, ' '));
}

void toggle_auto_indent() {
    opts.auto_indent = 1 - opts.auto_indent;
    user_msg(0, opts.auto_indent ? "Auto-indent turned on...still in insert mode"
                            : "Auto-indent turned off...still in insert mode");
    goto_xy(sx, sy);
}

void overstrike_notice() {
    promptw(0, "Warning...haven't implemented overstrike yet!");
    display_insert_mode();
}

// An arrow leaves insert mode and comes back through the recording, so the
// cursor moves first. While training it is refused; the arrow and the key that
// dismissed the notice leave the recording, which would otherwise type that
// key into the text on replay. False when insert mode ends.
bool arrow_key(int k) {
    if (!key_teaching) {
        clear_user_msg();
        replay_arrow(k);
        return false;
    }
    drop_recorded_key();
    promptw(0, "Can't use arrow keys while training");
    drop_recorded_key();
    display_insert_mode();
    return true;
}

// The new line's cursor: the end of its indentation, the window moving left by
// the distance travelled (from display column old_cell) plus 2 when that lies
// left of it, and in any case far enough to show it.
void cursor_to_new_indent(int old_cell) {
    int indent = on_line->indent;
    int old_left = left_edge;
    if (left_edge > 0 && indent < left_edge) page_left(old_cell - indent + 2);
    show_cell(indent);
    sx = indent - left_edge;
    if (left_edge == old_left) out_line(0, sy);
}

// Enter: the text right of the cursor goes to a new line below.
void split_current_line() {
    cursor_to_char_start();
    line_rec* line = on_line;
    int c = cursor_text_col();
    int old_cell = left_edge + sx;
    int new_indent = c < line->indent ? line->indent - c : 0;
    int pos = std::min<int>(c < line->indent ? 0 : c - line->indent, line->len);
    line_rec* nw = add_line(on_buf, line, line->text() + pos, new_indent, line->len - pos);
    if (!nw) return;
    erase_chars(on_buf, line, pos, line->len - pos);
    set_indent(on_buf, line, line->indent - new_indent);
    out_line(0, sy);
    on_line = nw;
    ++on_lnum;
    if (sy < plen) {
        ++sy;
        goto_xy(0, sy);
        insert_row();
        rows_pushed_down();
    } else {
        scroll_rows_up();
    }
    if (opts.auto_indent) set_indent(on_buf, nw, line->indent);
    cursor_to_new_indent(old_cell);
    goto_xy(sx, sy);
}

// Appends the line after upper (its indentation as blanks, then its text) to
// upper's text and removes it; none, with both lines kept, when upper cannot
// grow.
line_rec* join_line(line_rec* upper) {
    line_rec* lower = upper->next;
    std::string piece(lower->indent, ' ');
    piece.append(lower->text(), lower->len);
    line_rec* joined =
        stuff_chars_in_line(on_buf, upper, upper->len, piece.data(), static_cast<int>(piece.size()));
    if (!joined) return nullptr;
    remove_line(on_buf, joined->next);
    return joined;
}

void enter_key() {
    if (pinned(on_line)) {
        user_msg(0, "Sorry, can't split a plissed, marked, or blocked line.");
        goto_xy(sx, sy);
        return;
    }
    if (!refused(on_buf, T_TEMP_OPEN)) split_current_line();
    display_insert_mode();
}

// Backspace at the window's first column of text column 0: the line joins the
// one above. Refused while Ctrl-F has the folds open, since the restore
// rebuilds them from line numbers that a join changes.
void backspace_join() {
    line_rec* lower = on_line;
    if (on_lnum == 0 || !lower->prev) return;
    if (pinned(lower) || pinned(lower->prev)) {
        promptw(0, "Oops, can't join plissed, marked, or block lines");
        display_insert_mode();
        return;
    }
    if (refused(on_buf, T_TEMP_OPEN)) {
        display_insert_mode();
        return;
    }
    int old_lnum = on_lnum, old_sy = sy, old_top = scr_top;
    goto_xy(0, sy);
    delete_row();
    on_buf->saved.sx = sx;
    on_buf->saved.left_edge = left_edge;
    on_buf->saved.right_edge = right_edge;
    int col = cell_of_col(lower->prev, line_end(lower->prev));
    sx = col;
    if (col >= sc_width) {
        sx = sc_width - 1;
        left_edge = col - sx;
        right_edge = left_edge + sc_width - 1;
    }
    scroll_up();
    if (!join_line(on_line)) {
        on_line = lower;
        on_lnum = old_lnum;
        sy = old_sy;
        scr_top = old_top;
        sx = on_buf->saved.sx;
        left_edge = on_buf->saved.left_edge;
        right_edge = on_buf->saved.right_edge;
        redraw_screen(0);
    } else if (left_edge != 0 || scr_top != old_top) {
        // The window moved (a long upper line, or a scroll that drew the
        // rows before the join): draw it all.
        redraw_screen(0);
    } else {
        out_line(0, sy);
        draw_row(plen);
    }
    display_insert_mode();
}

// Backspace elsewhere: the column left of the cursor goes, indentation or text.
void backspace_key() {
    if (sx == 0 && left_edge == 0) {
        backspace_join();
        return;
    }
    int col = cursor_text_col();
    int p = col - on_line->indent;
    bool in_text = p > 0 && p <= on_line->len;
    int k = in_text ? p - utf8_char_start(on_line->text(), on_line->len, p - 1) : 1;
    int cell = in_text ? cell_of_col(on_line, col - k) : left_edge + sx - 1;
    if (cell < left_edge) page_left(std::max(window_step(), left_edge - cell));
    if (p <= 0)
        set_indent(on_buf, on_line, on_line->indent - 1);
    else if (in_text)
        erase_chars(on_buf, on_line, p - k, k);
    sx = cell - left_edge;
    out_line(sx, sy);
    goto_xy(sx, sy);
}

// Deleting the character at p of the text; the first one takes the blanks
// after it along into the indentation, so the text starts with a non-blank
// again.
void delete_one(line_rec* l, int p) {
    int size = utf8_char_size(l->text(), l->len, p);
    int k = size;
    if (p == 0)
        while (k < l->len && l->text()[k] == ' ') ++k;
    erase_chars(on_buf, l, p, k);
    set_indent(on_buf, l, l->indent + k - size);
}

// Delete: under a UTF-8 locale the character under the cursor goes (a blank
// of the indentation, or nothing behind the text); without one the key's
// own code is a character of the code page, typed as any other.
void delete_key() {
    if (!term.utf8) {
        insert_at_cursor(typed_rest(K_DEL));
        return;
    }
    cursor_to_char_start();
    int p = cursor_text_col() - on_line->indent;
    if (p >= on_line->len) return;
    if (p < 0)
        set_indent(on_buf, on_line, on_line->indent - 1);
    else
        delete_one(on_line, p);
    out_line(sx, sy);
    goto_xy(sx, sy);
}

// The first key with the cursor behind the end of a line with text. Ctrl+P,
// Ctrl+O and Backspace act and keep the gap for the next key (Backspace only
// moves left over it); Enter splits at the end of the text; anything else is
// typed at the cursor, the gap filled with blanks. False when insert mode ends.
bool key_after_gap(int k, int& gap) {
    if (k == ctrl('P')) {
        toggle_auto_indent();
        return true;
    }
    if (k == ctrl('O')) {
        overstrike_notice();
        return true;
    }
    if (k == K_BACKSPACE) {
        int col = left_edge + sx;
        if (sx == 0) page_left(window_step());
        sx = col - 1 - left_edge;
        --gap;
        goto_xy(sx, sy);
        return true;
    }
    gap = 0;
    if (is_enter(k)) {
        if (refused(on_buf, T_TEMP_OPEN)) return false;
        shift_right();
        split_current_line();
        display_insert_mode();
        return true;
    }
    insert_at_cursor(k == K_TAB ? std::string(tab_width(left_edge + sx), ' ') : typed_rest(k));
    return true;
}

// The blanks and tabs that begin a pasted line, as indentation when the
// cursor stands in front of the text (as typed blanks would be); the rest of
// what they stand for.
std::string paste_leading_blanks(const std::string& part, size_t& used) {
    used = part.find_first_not_of(" \t");
    if (used == std::string::npos) used = part.size();
    int col = cursor_text_col();
    int n = 0;
    for (size_t i = 0; i < used; ++i) n += part[i] == '\t' ? tab_width(left_edge + sx + n) : 1;
    if (n == 0) return "";
    if (col <= on_line->indent || on_line->len == 0) {
        set_indent(on_buf, on_line, on_line->indent + n);
        ins_right(col, n);
        return "";
    }
    return std::string(n, ' ');
}

// One line's worth of a paste, tabs turned into their blanks, in one insertion.
void paste_part(const std::string& part) {
    size_t used = 0;
    std::string piece = paste_leading_blanks(part, used);
    int cell = left_edge + sx + static_cast<int>(piece.size());
    const int len = static_cast<int>(part.size());
    for (int i = static_cast<int>(used); i < len;) {
        if (part[i] == '\t') {
            int n = tab_width(cell);
            piece.append(n, ' ');
            cell += n;
            ++i;
            continue;
        }
        // A tab stop lies so many cells on, whatever bytes made them.
        text_char ch = char_at(part.data(), len, i);
        piece.append(part, i, ch.size);
        cell += ch.cells;
        i += ch.size;
    }
    if (!piece.empty()) insert_at_cursor(piece);
}

// A paste goes in as it was copied: its line ends split the line without
// auto-indent, its tabs become blanks, and none of its bytes acts as a key.
void insert_pasted(const std::string& text, int& gap) {
    if (gap > 0 && on_line->len == 0) set_indent(on_buf, on_line, cursor_text_col());
    gap = 0;
    int kept_auto_indent = opts.auto_indent;
    opts.auto_indent = 0;
    for (size_t i = 0; i <= text.size();) {
        size_t end = std::min(text.find_first_of("\r\n", i), text.size());
        paste_part(text.substr(i, end - i));
        if (end == text.size()) break;
        i = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (pinned(on_line) || fold_flag == 0)
            enter_key();
        else
            split_current_line();
    }
    opts.auto_indent = kept_auto_indent;
    display_insert_mode();
}

// A key for the insert loop, which alone takes pastes.
int insert_mode_key() {
    inp.paste_wanted = 1;
    int k = get_key();
    inp.paste_wanted = 0;
    return k;
}

// The indentation a new line was given (by A, I or Enter under auto-indent)
// while nothing has been typed on it.
struct given_indent {
    line_rec* line = nullptr;  // none once something was typed
    int indent = 0;
};

// A line left with only the indentation it was given loses it again: a blank
// line is written without the blanks nobody typed.
void take_back(given_indent& given, line_rec* left) {
    bool untouched = given.line == left && left->len == 0 && left->indent == given.indent;
    given = {};
    if (untouched) set_indent(on_buf, left, 0);
}

// Keys that type nothing on the line.
bool types_nothing(int k) { return is_enter(k) || k == ctrl('P') || k == ctrl('O') || is_arrow(k); }

// After Enter on left: left goes without its given indentation, and the new
// line is watched in turn when auto-indent gave it some.
void entered_from(line_rec* left, given_indent& given) {
    if (on_line == left) return;
    take_back(given, left);
    if (opts.auto_indent && on_line->len == 0 && on_line->indent > 0) given = {on_line, on_line->indent};
}

// One key of the insert loop; false when insert mode ends.
bool insert_key(int k, int& gap, given_indent& given) {
    if (!types_nothing(k)) given = {};
    if (k == K_PASTE) {
        insert_pasted(take_paste(), gap);
        return true;
    }
    if (is_arrow(k)) return arrow_key(k);
    line_rec* left = on_line;
    if (gap > 0) {
        if (on_line->len > 0) {
            bool more = key_after_gap(k, gap);
            if (is_enter(k)) entered_from(left, given);
            return more;
        }
        // A line without text starts its indentation at the cursor.
        gap = 0;
        if ((on_line->flags & L_SNAP) && on_line->indent == 0) {
            goto_xy(0, sy);
            clear_to_eol();
        }
        set_indent(on_buf, on_line, cursor_text_col());
    }
    switch (k) {
        case ctrl('P'):
            toggle_auto_indent();
            break;
        case ctrl('O'):
            overstrike_notice();
            break;
        case K_ENTER:
        case K_LINE_FEED:
            enter_key();
            entered_from(left, given);
            break;
        case K_BACKSPACE:
            backspace_key();
            break;
        case K_DEL:
            delete_key();
            break;
        case ' ':
        case K_TAB:
            blanks_key(k);
            break;
        default:
            insert_at_cursor(typed_rest(k));
            break;
    }
    return true;
}

// A line opened with A or I between two lines of the block region would lie
// inside it without belonging to it.
bool opens_inside_blok(int below) {
    const blok_rec* b = on_buf->blok;
    if (!b || !(on_line->flags & L_BLOK)) return false;
    return below ? on_line != b->last_line : on_line != b->first_line;
}

// The character typed for s, its bytes; empty for Escape or Enter.
std::string typed_char() {
    int k = get_key();
    if (k == K_ESC || is_enter(k)) return {};
    return typed_rest(k);
}

}  // namespace

namespace {

// Insert mode until Escape or an arrow; given is what the line was given.
void insert_mode(int append, given_indent given) {
    if (!on_line || refused(on_buf, T_READ_ONLY | T_IN_BLOK)) return;
    if (append) cursor_right_one();
    on_buf->text_changed = 1;
    display_insert_mode();
    int gap = std::max(0, cursor_text_col() - line_end(on_line));
    for (int k = insert_mode_key(); k != K_ESC; k = insert_mode_key()) {
        if (insert_key(k, gap, given)) continue;
        take_back(given, on_line);
        return;
    }
    take_back(given, on_line);
    clear_user_msg();
}

}  // namespace

void insert_chars(int append) { insert_mode(append, {}); }

void insert_line(int below) {
    if (refused(on_buf, T_TEMP_OPEN | T_READ_ONLY)) return;
    line_rec* cur = on_line;
    if (cur && opens_inside_blok(below)) {
        bell();
        promptw(0, "Operation not allowed in a blok region");
        return;
    }
    int old_col = left_edge + sx;
    line_rec* nw = add_line(on_buf, !cur ? nullptr : below ? cur : cur->prev, "", 0, 0);
    if (!nw) return;
    if (cur) nw->form = cur->form & F_STYLE;
    // The cursor goes to the new line's row. Moving down onto it may scroll or
    // re-centre the window, which then shows it in place already.
    int old_top = scr_top;
    if (below && cur)
        scroll_down();
    else
        on_line = nw;
    if (scr_top == old_top) {
        goto_xy(0, sy);
        insert_row();
        rows_pushed_down();
    }
    if (nw->prev) {
        set_indent(on_buf, nw, nw->prev->indent);
        int old_left = left_edge;
        if (nw->indent < left_edge)
            page_left(old_col - nw->indent);
        else if (nw->indent > right_edge)
            shift_right();
        sx = nw->indent - left_edge;
        if (left_edge == old_left) out_line(0, sy);
    } else {
        sx = 0;
        out_line(0, sy);
    }
    insert_mode(0, {nw, nw->indent});
}

void delete_char(int count) {
    if (refused(on_buf, T_READ_ONLY)) return;
    on_buf->text_changed = 1;
    if (cursor_text_col() - on_line->indent >= on_line->len) return;
    cursor_to_char_start();
    int col = cursor_text_col();
    int p = col - on_line->indent;
    if (count > 1) {
        int end = columns_of_chars(on_line, col, count);
        on_line = xfer_chars(X_DELETE, on_buf, trash, on_line, col, end);
    } else if (p < 0) {
        set_indent(on_buf, on_line, on_line->indent - 1);
    } else {
        delete_one(on_line, p);
    }
    out_line(sx, sy);
}

namespace {

// The current line, or fold, goes to the trash can, and on_line to the line
// that takes its place; gone is what went, on_line itself when nothing did.
line_rec* move_current_line_to_trash() {
    on_buf->text_changed = 1;
    trash->text_changed = 1;
    line_rec* gone = on_line;
    on_line = (gone->flags & L_SNAP) ? xfer_snap(X_DELETE, on_buf, trash, gone)
                                     : xfer_line(X_DELETE, on_buf, trash, gone);
    return gone;
}

// The current line, or fold, goes to the trash can and the cursor to the
// line that takes its place.
void current_line_to_trash() {
    bool was_last = on_lnum >= on_buf->vis_cnt - 1;
    if (move_current_line_to_trash() == on_line) {
        // Out of memory: nothing moved, but a fold may have been opened.
        redraw_screen(0);
        return;
    }
    goto_xy(0, sy);
    delete_row();
    if (on_buf->line_cnt == 0) {
        sx = 0;
        first_screen_line = nullptr;
    } else if (was_last) {
        --on_lnum;
        if (sy > 0) {
            --sy;
        } else {
            // The last line left row 0: the window moves up to show the new one.
            --scr_top;
            redraw_screen(0);
        }
    }
    draw_row(plen);
    goto_xy(sx, sy);
}

// count lines, each fold line with its fold, go one after the other, in
// order, and the window is drawn once. It stops at the end of the text,
// before a line of the block region, and when the editor is told to end.
void lines_to_trash(int count) {
    for (int i = 0; i < count && on_buf->line_cnt > 0 && !ending_signal(); ++i) {
        if (i > 0 && refused(on_buf, T_IN_BLOK)) break;
        bool was_last = on_lnum >= on_buf->vis_cnt - 1;
        if (move_current_line_to_trash() == on_line) break;
        if (!was_last) continue;
        if (on_buf->line_cnt > 0) --on_lnum;
        break;
    }
    if (on_buf->line_cnt == 0) sx = 0;
    if (on_lnum < scr_top) scr_top = on_lnum;
    sy = on_lnum - scr_top;
    redraw_screen(0);
    if (on_buf->line_cnt > 0) return;
    first_screen_line = nullptr;
    for (int y = 0; y <= plen; ++y) draw_row(y);
}

}  // namespace

// A notice from the transfer waits until the cursor is off the lines that went.
void delete_line() {
    if (refused(on_buf, T_TEMP_OPEN | T_READ_ONLY | T_EMPTY | T_IN_BLOK)) return;
    hold_notices();
    if (do_cnt > 1)
        lines_to_trash(do_cnt);
    else
        current_line_to_trash();
    release_notices();
}

void yank_line() {
    if (refused(on_buf, T_READ_ONLY)) return;
    // While the trash can is current, its current line is on_line.
    const line_rec* src = on_buf == trash ? on_line : trash->saved.line;
    if (!src || !on_line) return;
    cursor_to_char_start();
    std::string piece(std::min<int>(src->indent, YANK_MAX), ' ');
    piece.append(src->text(), std::min<size_t>(src->len, YANK_MAX - piece.size()));
    line_rec* grown = stuff_chars_in_line(on_buf, on_line, cursor_text_col() - on_line->indent, piece.data(),
                                          static_cast<int>(piece.size()));
    if (grown) on_line = grown;
    on_buf->text_changed = 1;
    out_line(sx, sy);
}

void sub_char() {
    if (refused(on_buf, T_READ_ONLY | T_EMPTY)) return;
    int p = cursor_text_col() - on_line->indent;
    if (p < 0 || p >= on_line->len) return;
    user_msg(0, "Enter new char [ESC]: ");
    std::string typed = typed_char();
    clear_user_msg();
    if (typed.empty()) return;
    cursor_to_char_start();
    p = cursor_text_col() - on_line->indent;
    on_buf->text_changed = 1;
    int old_size = utf8_char_size(on_line->text(), on_line->len, p);
    if (static_cast<int>(typed.size()) == old_size) {
        replace_chars(on_buf, on_line, p, typed.data(), old_size);
    } else {
        // The new bytes go in first, so running out of memory loses nothing.
        int n = static_cast<int>(typed.size());
        line_rec* grown = stuff_chars_in_line(on_buf, on_line, p, typed.data(), n);
        if (grown) {
            on_line = grown;
            erase_chars(on_buf, on_line, p + n, old_size);
        }
    }
    out_line(sx, sy);
}
