// STUB: placeholder bodies until the module is written.
#include "output.h"

output_state outp;

void out_line(int, int) {}
void redraw_screen(int) {}
void show_status_line() {}
void scroll_down() {}
void scroll_up() {}
void do_vertical(int) {}
void page_vertical(int) {}
void page_right(int) {}
void page_left(int) {}
void shift_left() {}
void shift_right() {}
void toggle_pmode() {}
