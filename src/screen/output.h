// The window: drawing lines, folds and block regions, the status line, and the
// editing position with every vertical and horizontal movement and scroll.
#pragma once
#include <string>

#include "view.h"

struct output_state {
    int noshow = 0;       // while set, redraw_screen draws nothing
    int page_it = 0;      // 0 line scrolling, 1 half-page jumping
    int window_gen = -1;  // the screen's clear count when the window was last drawn whole
};
extern output_state outp;

inline int& noshow = outp.noshow;
inline int& page_it = outp.page_it;

// Lets the store tell the window about the lines it references (the cursor's
// and the rows' ends): a replaced record, or a line gone from a buffer; and
// show the progress of a long read.
void install_window_hooks();

// The current line becomes visible line n of the current buffer (the nearest
// end beyond it).
void goto_line(int n);
// The tab stop after column col.
int expand_tab(int col);

// Display columns. A text column of a line is its indentation plus a byte
// offset into its text; a display column counts the cells the window shows.
// They differ only under a UTF-8 locale, where a character takes the cells
// the terminal gives it. Past the text each column is one cell. The window
// (sx, left_edge, right_edge) works in display columns, the store in text
// columns; these are where the two meet.
struct line_rec;
// The first cell of the character text column col lies in.
int cell_of_col(const line_rec* l, int col);
// The text column of the character whose cells hold display column cell.
int col_of_cell(const line_rec* l, int cell);
// The first cell of the character that holds display column cell.
int char_first_cell(const line_rec* l, int cell);
// The text column the cursor stands on.
int cursor_text_col();
// The cursor to the first cell of text column col, the window moved (and
// redrawn) just far enough to show it.
void cursor_to_col(int col);
// Moves the window, when display column cell is off it, just far enough to
// show it; true when it moved and was redrawn.
bool show_cell(int cell);
// The cells n characters span from the cursor, rightwards or leftwards (past
// the text each column is a character).
int cells_of_chars(int n, bool left);
// A cursor left on a character's later cell (after a move to another line)
// goes to its first.
void keep_cursor_on_char();

// Draws on_line on row y from screen column x to the row's end; row y must be
// the line's own row (scr_top + y is its visible line number).
void out_line(int x, int y);
// Redraws the window around on_line: all rows (0) or only pending ones (1).
void redraw_screen(int pending_only);
// The window drawn whole even while start-up draws nothing, so that a
// question about the file just read is asked over its text.
void draw_before_question();
// True while the screen shows the window, not a screen drawn over it.
bool window_on_screen();
// After the screen changed size: every editing position (the current one,
// each buffer's saved one, each mark's) keeps its line and text column, its
// window moved as little as needed to show them.
void fit_window();
// A notice of a read under way waits for a key, and the window may be drawn
// meanwhile: the cursor goes on the buffer's first line until the reader's
// caller places it.
void keep_cursor_on_text();
// The current buffer's status: " (n) LINE:l  FILE:name", the change mark
// first, then "  FILE LINE:f" when the line's number in the file differs from
// its visible one, and "  COL:c".
std::string status_line();
// The status line as a message, until the next key.
void show_status_line();
// The status line on the message line while no message is there, redrawn
// where it changed.
void show_standing_status();

// One visible line down or up, scrolling or re-centring at the window's edge.
void scroll_down();
void scroll_up();
// Scrolls the whole screen one row: 0 up (caller draws row plen), else down
// (caller draws row 0).
void do_vertical(int direction);
// The window moves down one line by scrolling the screen up a row: the row-0
// line leaves it and the caller draws row plen.
void scroll_rows_up();
// "*" text changed, "+" only folds or relations, "R" view only, else a blank.
struct buf_rec;
char change_mark(const buf_rec* buf);
// Moves the current line by n visible lines, the window along when needed.
void page_vertical(int n);
// Moves the cursor n columns, shifting the window when it would leave it.
void page_right(int n);
void page_left(int n);
// Cursor to text column 0, or just behind the current line's last character.
void shift_left();
void shift_right();
// Switches between line scrolling and half-page jumping.
void toggle_pmode();

// The window's part of the invariant check: the cursor on the current
// buffer's lines and the window, the screen lines on a main list. Empty when
// all hold, else what is wrong.
std::string check_window();

// Text column past which a move right does not take the window.
constexpr int RIGHT_LIMIT = 200;

// Home and End: a distance that reaches either end of any buffer.
constexpr int FAR_AWAY = 1 << 30;
