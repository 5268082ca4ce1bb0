// STUB: placeholder bodies until the module is written.
#include "modify.h"

modify_state modi;

line_rec* add_line(buf_rec*, line_rec*, const char*, int, int) { return {}; }
line_rec* remove_line(buf_rec*, line_rec*) { return {}; }
line_rec* xfer_line(int, buf_rec*, buf_rec*, line_rec*) { return {}; }
line_rec* xfer_snap(int, buf_rec*, buf_rec*, line_rec*) { return {}; }
line_rec* xfer_chars(int, buf_rec*, buf_rec*, line_rec*, int, int) { return {}; }
void goto_line(int) {}
int expand_tab(int) { return {}; }
line_rec* stuff_chars_in_line(buf_rec*, line_rec*, int, const char*, int) { return {}; }
void free_line(line_rec*) {}
