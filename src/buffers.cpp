// STUB: placeholder bodies until the module is written.
#include "buffers.h"

// Calls that return a buffer give a null pointer, buf_number gives 0 for any argument, and the
// rest leave arguments and shared state untouched.
buf_rec* new_buf() { return {}; }
void goto_buf(int) {}
void setup_buf(int) {}
void add_buf() {}
void cycle_buf() {}
void toggle_buf(int) {}
void straight_to_buf() {}
buf_rec* select_a_buffer() { return {}; }
void clone_buf() {}
void kill_buf(buf_rec*) {}
void gen_name(char*, const char*) {}
buf_rec* buf_by_number(int) { return {}; }
int buf_number(const buf_rec*) { return {}; }
void release_all_buffers() {}
