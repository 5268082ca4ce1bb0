// The window's state: where the cursor stands on the screen, which part of
// the current buffer the window shows, and the screen's rows. The window
// (output) owns it; the terminal sets the rows when it learns the size. The
// store holds none of it: what a buffer, a mark or an undo step keeps of it
// is a place_rec, handed to the store as data.
#pragma once

struct line_rec;

struct view_state {
    int sx = 0;                             // cursor column on screen
    int sy = 0;                             // cursor row in the window
    int scr_top = 0;                        // visible line on row 0
    int left_edge = 0;                      // first text column shown
    int right_edge = 79;                    // last text column shown
    line_rec* first_screen_line = nullptr;  // line drawn on row 0
    line_rec* last_screen_line = nullptr;   // line drawn on row plen
    int plen = 22;                          // last text row
    int pbot = 23;                          // message line
    int pmid = 12;                          // middle text row
    int hilite_blok = 1;                    // highlight block regions
    int fold_flag = 1;                      // 0 while Ctrl-F shows the folds open
};
extern view_state view;

inline int& sx = view.sx;
inline int& sy = view.sy;
inline int& scr_top = view.scr_top;
inline int& left_edge = view.left_edge;
inline int& right_edge = view.right_edge;
inline line_rec*& first_screen_line = view.first_screen_line;
inline line_rec*& last_screen_line = view.last_screen_line;
inline int& plen = view.plen;
inline int& pbot = view.pbot;
inline int& pmid = view.pmid;
inline int& fold_flag = view.fold_flag;
