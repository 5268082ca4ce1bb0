// The window. Draws rows straight from the line records (no screen image is
// kept): plain rows, fold lines, block regions and the "~" rows past the end,
// and builds the status line. Owns the editing position: every vertical and
// horizontal move, the one-row scrolls, paging and the two scrolling modes.
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "blok.h"
#include "input.h"
#include "journal.h"
#include "modify.h"
#include "records.h"
#include "relate.h"
#include "terminal.h"
#include "text_io.h"

output_state outp;
view_state view;

void install_window_hooks() {
    hooks.progress = [](const char* text) {
        put_str(text);
        term_flush();
    };
    hooks.replaced = [](const line_rec* old, line_rec* nw) {
        if (on_line == old) on_line = nw;
        if (first_screen_line == old) first_screen_line = nw;
        if (last_screen_line == old) last_screen_line = nw;
    };
    hooks.gone = [](const buf_rec* buf, const line_rec* line, line_rec* prev, line_rec* next) {
        if (buf != on_buf) return;
        if (first_screen_line == line) first_screen_line = next;
        if (last_screen_line == line) last_screen_line = prev;
    };
    hooks.here = []() { return place_rec{on_line, on_lnum, sx, sy, scr_top, left_edge, right_edge}; };
    hooks.go = [](const place_rec& p) {
        on_line = p.line;
        on_lnum = p.lnum;
        sx = p.sx;
        sy = p.sy;
        scr_top = p.scr_top;
        left_edge = p.left_edge;
        right_edge = p.right_edge;
    };
    hooks.folds_open = []() { return fold_flag == 0 ? 1 : 0; };
}

void goto_line(int n) {
    if (on_buf->vis_cnt == 0 || n <= 0) {
        on_lnum = 0;
        on_line = on_buf->first_line;
        return;
    }
    if (n >= on_buf->vis_cnt - 1) {
        on_lnum = on_buf->vis_cnt - 1;
        on_line = on_buf->last_line;
        return;
    }
    for (; on_lnum < n; ++on_lnum) on_line = on_line->next;
    for (; on_lnum > n; --on_lnum) on_line = on_line->prev;
}

int expand_tab(int col) { return (col / TAB_WIDTH + 1) * TAB_WIDTH; }

namespace {

const char WARNING_TEXT[] = "<--[Warning! This is a Plissed Line]";

void put_row(const std::string& row) {
    if (!row.empty()) put_text(row.data(), static_cast<int>(row.size()));
}

// Without a UTF-8 locale: appends what text column c of line shows, a blank
// of the indent, a byte, or a control character as a '^' pair (the second
// half only when the row has room for it). Each cell written uses one unit of
// room.
void append_column(std::string& row, const line_rec* line, int c, int& room) {
    if (c < line->indent) {
        row += ' ';
        --room;
        return;
    }
    unsigned char ch = static_cast<unsigned char>(line->text()[c - line->indent]);
    if (ch >= 32 && ch != 127) {
        row += static_cast<char>(ch);
        --room;
        return;
    }
    row += '^';
    --room;
    if (room <= 0) return;
    row += static_cast<char>((ch + 64) & 0xff);
    --room;
}

bool shows_blok(const line_rec* line) {
    const blok_rec* blok = on_buf->blok;
    return blok && blok->bloked && view.hilite_blok && (line->flags & L_BLOK);
}

// A row of a line outside any block: written in one piece, except that a fold
// line indented right of the drawing start gets its indent written plain and
// its text highlighted.
void draw_plain_columns(const line_rec* line, int c0, int end, int& room) {
    bool fold = line->flags & L_SNAP;
    std::string row;
    for (int c = c0; c < end && room > 0; ++c) {
        append_column(row, line, c, room);
        if (fold && c == line->indent - 1 && c + 1 < end && room > 0) {
            put_row(row);
            row.clear();
            bold_on();
        }
    }
    put_row(row);
}

// The highlight of column c of a line: the region's where it covers the
// column, else the fold line's on a fold line's text.
int column_highlight(const line_rec* line, int c, bool covered) {
    bool fold_text = (line->flags & L_SNAP) && c >= line->indent;
    if (covered) return fold_text ? HL_BLOK_FOLD : HL_BLOK;
    return fold_text ? HL_FOLD : HL_PLAIN;
}

int blok_highlight(const blok_rec* blok, const line_rec* line, int c) {
    return column_highlight(line, c, blok_covers(blok, line, c));
}

// A row of a line in a block region: the highlight follows the region's shape,
// switched only where it changes.
void draw_blok_columns(const line_rec* line, int c0, int end, int& room) {
    const blok_rec* blok = on_buf->blok;
    std::string run;
    for (int c = c0; c < end && room > 0; ++c) {
        int hl = blok_highlight(blok, line, c);
        if (hl != bold) {
            put_row(run);
            run.clear();
            set_highlight(hl);
        }
        append_column(run, line, c, room);
    }
    put_row(run);
    if (bold) bold_off();
}

// Row y shows no line: a tilde.
void draw_past_end(int y) {
    put_text("~", 1);
    clear_to_eol();
    if (y == 0)
        first_screen_line = nullptr;
    else if (y == plen)
        last_screen_line = nullptr;
    at_xy = 0;
}

// A fold line whose text lies wholly left of the window says so, cut to the row.
void draw_fold_warning(int& room) {
    int n = std::clamp(room, 0, static_cast<int>(sizeof WARNING_TEXT - 1));
    put_text(WARNING_TEXT, n);
    room -= n;
}

void clear_drawn_flags(line_rec* line) { set_draw_flags(line, 0, L_DRAW_FLAGS); }

void redraw_if(int pending_only, int row) {
    if (!pending_only || (on_line->flags & L_REDRAW)) out_line(0, row);
}

// Row sy and column sx back on a changed screen: the window moves down or
// right by what they stand past its edge, so the line on row sy and the text
// column left_edge + sx stay the same.
void fit_position(int& x, int& y, int& top, int& left, int& right) {
    if (y > plen) {
        top += y - plen;
        y = plen;
    }
    if (x > sc_width - 1) {
        left += x - (sc_width - 1);
        x = sc_width - 1;
    }
    right = left + sc_width - 1;
}

// Puts the window's right edge at right and the window there.
void set_right_edge(int right) {
    right_edge = right;
    left_edge = right_edge - (sc_width - 1);
    // A screen wider than the limit cannot start left of column 0.
    if (left_edge < 0) {
        left_edge = 0;
        right_edge = sc_width - 1;
    }
}

}  // namespace

// ---- display columns ----

namespace {

bool plain_byte(const line_rec* l, int p) {
    auto b = static_cast<unsigned char>(l->text()[p]);
    return b >= 32 && b < 127 && (p + 1 >= l->len || static_cast<unsigned char>(l->text()[p + 1]) < 0x80);
}

// The character at byte p of l's text, drawn from display column cell.
text_char char_in_line(const line_rec* l, int p, int cell) {
    if (plain_byte(l, p)) return {1, 1, CH_PLAIN};
    text_char ch = char_at(l->text(), l->len, p);
    if (ch.form == CH_TAB) ch.cells = expand_tab(cell) - cell;
    return ch;
}

// Where display column cell of l falls: the first cell of the character
// that holds it and that character's text column, found in one walk.
struct char_place {
    int cell;
    int col;
};

char_place place_of_cell(const line_rec* l, int cell) {
    if (!term.utf8 || cell <= l->indent) return {cell, cell};
    int p = 0, c = l->indent;
    while (p < l->len) {
        text_char ch = char_in_line(l, p, c);
        if (cell < c + ch.cells) return {c, l->indent + p};
        p += ch.size;
        c += ch.cells;
    }
    return {cell, l->indent + l->len + cell - c};
}

}  // namespace

int cell_of_col(const line_rec* l, int col) {
    if (!term.utf8 || col <= l->indent) return col;
    int target = col - l->indent;
    int p = 0, cell = l->indent;
    while (p < l->len && p < target) {
        text_char ch = char_in_line(l, p, cell);
        if (p + ch.size > target) return cell;
        p += ch.size;
        cell += ch.cells;
    }
    // Past the end each column is a cell; a column meaning "to the end" stays so.
    return target - p > INT_MAX - cell ? INT_MAX : cell + target - p;
}

int col_of_cell(const line_rec* l, int cell) { return place_of_cell(l, cell).col; }

int char_first_cell(const line_rec* l, int cell) { return place_of_cell(l, cell).cell; }

int cursor_text_col() { return on_line ? col_of_cell(on_line, left_edge + sx) : left_edge + sx; }

bool show_cell(int cell) {
    int last = sc_width - 1;
    if (cell >= left_edge && cell <= right_edge) return false;
    if (cell > right_edge || cell > last) {
        right_edge = cell;
        left_edge = cell - last;
    } else {
        left_edge = 0;
        right_edge = last;
    }
    redraw_screen(0);
    return true;
}

void cursor_to_col(int col) {
    int cell = on_line ? cell_of_col(on_line, col) : col;
    show_cell(cell);
    sx = cell - left_edge;
    at_xy = 0;
}

int cells_of_chars(int n, bool left) {
    if (!term.utf8 || !on_line || n <= 0) return n;
    const line_rec* l = on_line;
    int cell = left_edge + sx;
    int end = l->indent + l->len;
    char_place at = place_of_cell(l, cell);
    int col = at.col;
    if (!left) {
        int c = at.cell;
        for (; n > 0 && col < end; --n) {
            text_char ch = col < l->indent ? text_char{1, 1, CH_PLAIN} : char_in_line(l, col - l->indent, c);
            col += ch.size;
            c += ch.cells;
        }
        return static_cast<int>(std::min<long long>(1LL * c + n - cell, FAR_AWAY));
    }
    for (; n > 0 && col > 0; --n)
        col = col <= l->indent || col > end
                  ? col - 1
                  : l->indent + utf8_char_start(l->text(), l->len, col - l->indent - 1);
    return cell - cell_of_col(l, col) + n;
}

void keep_cursor_on_char() {
    if (!term.utf8 || !on_line) return;
    int cell = left_edge + sx;
    int first = char_first_cell(on_line, cell);
    if (first == cell) return;
    show_cell(first);
    sx = first - left_edge;
    at_xy = 0;
}

namespace {

// A draw from screen column x that starts on a character's later cell
// starts at its first one, unless that lies left of the window.
int cell_draw_start(const line_rec* line, int x) {
    if (x == 0) return 0;
    return std::max(0, char_first_cell(line, left_edge + x) - left_edge);
}

// Under a UTF-8 locale, the cells of a character that fit in room: the
// character, its "^X" or its hex form; a wide character without room for
// both cells shows a marker.
void draw_char(std::string& run, const line_rec* line, int p, const text_char& ch, int& room) {
    const char* s = line->text() + p;
    int shown = std::min(ch.cells, room);
    room -= shown;
    switch (ch.form) {
        case CH_PLAIN:
            if (ch.size == 1) {
                run += *s;
                return;
            }
            put_row(run);
            run.clear();
            put_utf8_char(s, ch.size, 1);
            return;
        case CH_CONTROL:
            run += '^';
            if (shown > 1) run += static_cast<char>((static_cast<unsigned char>(*s) + 64) & 0x7f);
            return;
        case CH_TAB:
            run.append(shown, ' ');
            return;
        default:
            break;
    }
    put_row(run);
    run.clear();
    if (ch.form == CH_HEX)
        put_marked(hex_form(s, ch.size).substr(0, shown));
    else if (shown < ch.cells)
        put_marked(">");
    else
        put_utf8_char(s, ch.size, ch.cells);
}

// The cells of a character left of c0 cut off, what shows of the rest.
void draw_char_tail(std::string& run, const line_rec* line, int p, const text_char& ch, int skip, int& room) {
    const char* s = line->text() + p;
    int shown = std::min(ch.cells - skip, room);
    room -= shown;
    if (ch.form == CH_CONTROL) {
        run += static_cast<char>((static_cast<unsigned char>(*s) + 64) & 0x7f);
    } else if (ch.form == CH_TAB) {
        run.append(shown, ' ');
    } else {
        put_row(run);
        run.clear();
        put_marked(ch.form == CH_HEX ? hex_form(s, ch.size).substr(skip, shown) : std::string(shown, '<'));
    }
}

// The highlights of one row's characters. A box's cells are found once a
// row, not once a character.
struct row_highlight {
    const line_rec* line;
    bool blok;
    bool box;
    box_span span;

    explicit row_highlight(const line_rec* l)
        : line(l), blok(shows_blok(l)), box(blok && on_buf->blok->box), span(box ? box_cells(on_buf->blok) : box_span{}) {}

    // The character at text column c, its first cell at cell.
    int at(int c, int cell) const {
        if (!blok) return column_highlight(line, c, false);
        return column_highlight(line, c, box ? span.covers(cell) : blok_covers(on_buf->blok, line, c));
    }
};

// Under a UTF-8 locale: line's cells from display column c0 to end, each
// character whole, its highlight switched only where it changes.
void draw_cells(const line_rec* line, int c0, int end, int& room) {
    std::string run;
    const row_highlight shown(line);
    auto highlight = [&](int hl) {
        if (hl == bold) return;
        put_row(run);
        run.clear();
        set_highlight(hl);
    };
    int cell = c0;
    for (; cell < std::min<int>(line->indent, end) && room > 0; ++cell, --room) {
        highlight(shown.at(cell, cell));
        run += ' ';
    }
    int p = 0, c = line->indent;
    while (p < line->len) {
        text_char ch = char_in_line(line, p, c);
        if (cell < c + ch.cells) break;
        p += ch.size;
        c += ch.cells;
    }
    for (bool first = true; p < line->len && c < end && room > 0; first = false) {
        text_char ch = char_in_line(line, p, c);
        highlight(shown.at(line->indent + p, c));
        if (first && c < cell)
            draw_char_tail(run, line, p, ch, cell - c, room);
        else
            draw_char(run, line, p, ch, room);
        p += ch.size;
        c += ch.cells;
    }
    put_row(run);
}

}  // namespace

void out_line(int x, int y) {
    if (term.utf8 && on_buf->vis_cnt > scr_top + y) x = cell_draw_start(on_line, x);
    int room = sc_width - x;
    int c0 = left_edge + x;
    goto_xy(x, y);
    if (on_buf->vis_cnt <= scr_top + y) {
        draw_past_end(y);
        return;
    }
    line_rec* line = on_line;
    if (y == 0)
        first_screen_line = line;
    else if (y == plen)
        last_screen_line = line;
    set_draw_flags(line, L_SHOWN, L_REDRAW);

    bool fold = line->flags & L_SNAP;
    // The drawing of cells stops at the text's end by itself: only a fold
    // line needs to know where that is before it is drawn.
    int end = term.utf8 && !fold ? right_edge + 1 : cell_of_col(line, line->indent + line->len);
    if (fold && line->indent <= c0) {
        bold_on();
        if (end <= left_edge) draw_fold_warning(room);
    }
    end = std::min(end, right_edge + 1);
    if (term.utf8)
        draw_cells(line, c0, end, room);
    else if (shows_blok(line))
        draw_blok_columns(line, c0, end, room);
    else
        draw_plain_columns(line, c0, end, room);
    if (bold) bold_off();
    if (room > 0) clear_to_eol();
    at_xy = 0;
}

// Draws the window around the current line: every row, or (pending_only) just
// the rows whose line waits for a redraw. The current line keeps its row.
void redraw_screen(int pending_only) {
    if (noshow || !on_buf) return;
    if (!pending_only) {
        clear_screen();
        for (line_rec* l = first_screen_line; l; l = l->next) {
            clear_drawn_flags(l);
            if (l == last_screen_line) break;
        }
        // The old window is gone; an empty buffer draws no line to replace it.
        first_screen_line = last_screen_line = nullptr;
        outp.window_gen = term.screen_gen;
    }
    if (on_buf->vis_cnt > 0 && on_line) {
        line_rec* current = on_line;
        for (int row = sy; row >= 0 && on_line; --row) {
            redraw_if(pending_only, row);
            on_line = on_line->prev;
        }
        on_line = current;
        for (int row = sy + 1; row <= plen; ++row) {
            if (on_line->next) on_line = on_line->next;
            redraw_if(pending_only, row);
        }
        on_line = current;
    }
    at_xy = 0;
}

bool window_on_screen() { return outp.window_gen == term.screen_gen; }

void keep_cursor_on_text() {
    if (on_line || !on_buf || !on_buf->first_line) return;
    on_line = on_buf->first_line;
    on_lnum = 0;
}

void fit_window() {
    fit_position(sx, sy, scr_top, left_edge, right_edge);
    for (buf_rec* b = buf_head; b; b = b->next) {
        fit_position(b->saved.sx, b->saved.sy, b->saved.scr_top, b->saved.left_edge, b->saved.right_edge);
        for (mark_rec* m = b->first_mark; m; m = m->next)
            fit_position(m->sx, m->sy, m->scr_top, m->left_edge, m->right_edge);
    }
}

// The picture stays on the screen, but the window keeps no record of it:
// the answer may change the lines it showed (a recovery replays onto
// them), and the next redraw draws everything afresh.
void draw_before_question() {
    int keep = noshow;
    noshow = 0;
    redraw_screen(0);
    noshow = keep;
    for (line_rec* l = first_screen_line; l; l = l->next) {
        clear_drawn_flags(l);
        if (l == last_screen_line) break;
    }
    first_screen_line = last_screen_line = nullptr;
    outp.window_gen = -1;
}

std::string status_line() {
    if (!on_buf) return {};
    const char* name = get_file_name(on_buf->file_index);
    char status[160];
    int n = std::snprintf(status, sizeof status, " (%d) LINE:%-5d  FILE:%.50s", on_bnum, on_lnum + 1,
                          name ? name : "");
    status[0] = change_mark(on_buf);
    // Beside the change mark: no journal keeps these changes.
    if (journal_unprotected(on_buf)) status[1] = '!';
    std::string text(status, std::clamp(n, 0, int(sizeof status) - 1));
    int file_lnum = on_line ? file_line_of(on_buf, on_line) : on_lnum;
    if (file_lnum != on_lnum) text += "  FILE LINE:" + std::to_string(file_lnum + 1);
    return text + "  COL:" + std::to_string(left_edge + sx + 1);
}

void show_status_line() {
    if (on_buf) user_msg(0, status_line().c_str());
}

void show_standing_status() {
    if (on_buf && !too_small_to_draw()) standing_msg(status_line().c_str());
}

char change_mark(const buf_rec* buf) {
    if (buf->text_changed) return '*';
    if (buf->info_changed) return '+';
    if (!buf->editable) return 'R';
    return ' ';
}

// One row scroll of the text rows (the message line stays): 0 moves them up
// (the caller draws row plen), any other direction moves them down (the
// caller draws row 0).
void do_vertical(int direction) {
    if (direction == 0) {
        scroll_text_up();
    } else {
        goto_xy(0, 0);
        insert_row();
    }
    at_xy = 0;
}

void scroll_rows_up() {
    do_vertical(0);
    ++scr_top;
    // The row-0 line left the screen; its successor now stands there.
    if (first_screen_line) {
        clear_drawn_flags(first_screen_line);
        first_screen_line = first_screen_line->next;
    }
}

void scroll_down() {
    if (on_lnum >= on_buf->vis_cnt - 1) return;
    ++on_lnum;
    on_line = on_line->next;
    at_xy = 0;
    if (sy < plen) {
        ++sy;
        return;
    }
    if (page_it) {
        int vis_cnt = on_buf->vis_cnt;
        if (vis_cnt - on_lnum < pmid) {
            scr_top = vis_cnt - plen;
            sy = on_lnum - scr_top;
        } else {
            sy = pmid;
            scr_top = on_lnum - pmid;
        }
        redraw_screen(0);
        return;
    }
    scroll_rows_up();
    out_line(0, sy);
}

void scroll_up() {
    if (on_lnum <= 0) return;
    --on_lnum;
    on_line = on_line->prev;
    at_xy = 0;
    if (sy > 0) {
        --sy;
        return;
    }
    if (page_it) {
        if (on_lnum < pmid) {
            sy = on_lnum;
            scr_top = 0;
        } else {
            sy = pmid;
            scr_top = on_lnum - pmid;
        }
        redraw_screen(0);
        return;
    }
    do_vertical(1);
    scr_top = std::max(scr_top - 1, 0);
    // The bottom row's line left the screen; the row now shows its predecessor,
    // or, when it showed a tilde, possibly the buffer's last line.
    if (last_screen_line) {
        clear_drawn_flags(last_screen_line);
        last_screen_line = last_screen_line->prev;
    } else if (scr_top + plen < on_buf->vis_cnt) {
        last_screen_line = on_buf->last_line;
    }
    out_line(0, 0);
}

// Moves the current line by n visible lines. Within the window only the
// cursor moves; otherwise the window moves by n as well, held inside the
// buffer. Sums are formed wide so that FAR_AWAY reaches either end.
void page_vertical(int n) {
    long long vis_cnt = on_buf->vis_cnt;
    if (vis_cnt == 0) return;
    long long row = static_cast<long long>(sy) + n;
    if ((n >= 0 && row <= plen) || (n < 0 && row >= 1)) {
        // Rows past the buffer's end hold no line: stop on the last one.
        int target = static_cast<int>(std::min(scr_top + row, vis_cnt - 1));
        goto_line(target);
        on_lnum = target;
        sy = target - scr_top;
        at_xy = 0;
        return;
    }
    long long target = static_cast<long long>(on_lnum) + n;
    long long top = static_cast<long long>(scr_top) + n;
    top = std::max(std::min(top, vis_cnt - plen - 1), 0LL);
    target = std::clamp(target, 0LL, vis_cnt - 1);
    int old_top = scr_top;
    sy = static_cast<int>(target - top);
    goto_line(static_cast<int>(target));
    on_lnum = static_cast<int>(target);
    scr_top = static_cast<int>(top);
    if (scr_top != old_top) redraw_screen(0);
    goto_xy(sx, sy);
}

void page_right(int n) {
    int last_col = sc_width - 1;
    if (n <= 0 || (right_edge > RIGHT_LIMIT && sx == last_col)) return;
    long long col = static_cast<long long>(sx) + n;
    if (col > last_col) {
        long long right = std::min<long long>(static_cast<long long>(right_edge) + n, RIGHT_LIMIT);
        set_right_edge(static_cast<int>(right));
        redraw_screen(0);
    }
    sx = static_cast<int>(std::min<long long>(col, last_col));
    at_xy = 0;
}

void page_left(int n) {
    if (n <= 0 || (left_edge == 0 && sx == 0)) return;
    long long col = static_cast<long long>(sx) - n;
    if (col < 0) {
        left_edge = static_cast<int>(std::max<long long>(left_edge - static_cast<long long>(n), 0));
        right_edge = left_edge + sc_width - 1;
        redraw_screen(0);
    }
    sx = static_cast<int>(std::max<long long>(col, 0));
    at_xy = 0;
}

void shift_left() {
    sx = 0;
    if (left_edge > 0) {
        left_edge = 0;
        right_edge = sc_width - 1;
        redraw_screen(0);
    }
    at_xy = 0;
}

// Cursor just behind the current line's last character, moving the window
// when that column is off it.
void shift_right() {
    int last_col = sc_width - 1;
    int e = cell_of_col(on_line, on_line->indent + on_line->len);
    if (e > right_edge || (e < left_edge && e > last_col)) {
        right_edge = e;
        left_edge = e - last_col;
        redraw_screen(0);
        sx = last_col;
    } else if (e < left_edge) {
        left_edge = 0;
        right_edge = last_col;
        redraw_screen(0);
        sx = e;
    } else {
        sx = e - left_edge;
    }
    at_xy = 0;
}

void toggle_pmode() {
    page_it = 1 - page_it;
    user_msg(0, page_it ? "half-page jump ahead set" : "page scrolling set");
}

namespace {

bool on_a_main_list(const line_rec* line) {
    for (const buf_rec* b = buf_head; b; b = b->next)
        for (const line_rec* l = b->first_line; l; l = l->next)
            if (l == line) return true;
    return false;
}

const char* cursor_fault() {
    if (!on_buf) return nullptr;
    if (on_buf->line_cnt == 0) return on_line ? "on_line set in an empty buffer" : nullptr;
    if (on_lnum != scr_top + sy) return "on_lnum != scr_top + sy";
    if (right_edge != left_edge + sc_width - 1) return "right_edge != left_edge + sc_width - 1";
    if (scr_top < 0 || sy < 0 || sy > plen || sx < 0 || sx >= sc_width) return "cursor off the window";
    if (on_lnum < 0 || on_lnum >= on_buf->vis_cnt) return "on_lnum outside the buffer";
    const line_rec* l = on_buf->first_line;
    for (int i = 0; i < on_lnum && l; ++i) l = l->next;
    if (l != on_line) return "on_line is not visible line on_lnum";
    bool first_cell = char_first_cell(on_line, left_edge + sx) == left_edge + sx;
    return first_cell ? nullptr : "the cursor on a character's later cell";
}

}  // namespace

std::string check_window() {
    if (const char* fault = cursor_fault()) return fault;
    for (const line_rec* l : {first_screen_line, last_screen_line})
        if (l && !on_a_main_list(l)) return "a screen line is not on any main list";
    return {};
}
