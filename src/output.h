// The window: drawing lines, folds and block regions, the status line, and the
// editing position with every vertical and horizontal movement and scroll.
#pragma once

struct output_state {
    int noshow = 0;   // while set, redraw_screen draws nothing
    int page_it = 0;  // 0 line scrolling, 1 half-page jumping
};
extern output_state outp;

inline int& noshow = outp.noshow;
inline int& page_it = outp.page_it;

void out_line(int x, int y);
void redraw_screen(int pending_only);
void show_status_line();

void scroll_down();
void scroll_up();
void do_vertical(int direction);
void page_vertical(int n);
void page_right(int n);
void page_left(int n);
void shift_left();
void shift_right();
void toggle_pmode();

// Home and End: a distance that reaches either end of any buffer.
constexpr int FAR_AWAY = 1 << 30;
