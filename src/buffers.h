// The buffer list: making, switching, choosing, cloning and releasing buffers,
// each keeping its own cursor and window while another is current.
#pragma once
#include "records.h"

buf_rec* new_buf();
void goto_buf(int n);
void setup_buf(int n);
void add_buf();
void cycle_buf();
void toggle_buf(int to_trash);
void straight_to_buf();
buf_rec* select_a_buffer();
void clone_buf();
void kill_buf(buf_rec* buf);
void gen_name(char* out, const char* path);

// The buffer with number n, or none; the number of a buffer, or -1.
buf_rec* buf_by_number(int n);
int buf_number(const buf_rec* buf);

// Frees every buffer and everything it owns (for a reset to the start state).
void release_all_buffers();
