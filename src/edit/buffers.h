// The buffer list: making, switching, choosing, cloning and releasing buffers,
// each keeping its own cursor and window while another is current; and the
// file menu, the user's way in to reading and writing them.
#pragma once
#include <string>
#include "records.h"

// An empty, view-only buffer appended to the list (the first one becomes
// buf_head); none when memory ran out. Clears on_line.
buf_rec* new_buf();
// Makes buffer n current (a new one when n >= buf_cnt), drawing nothing but
// the notice that its file changed on disk, when it did.
void goto_buf(int n);
// goto_buf, then the window and the status line are drawn.
void setup_buf(int n);
void add_buf();
void cycle_buf();
void toggle_buf(int to_trash);
void straight_to_buf();
// The chooser on the message line; none when left with ESC.
buf_rec* select_a_buffer();
void clone_buf();
// Releases the current buffer; the trash can is only emptied.
void kill_buf(buf_rec* buf);

// The buffer with number n, or none; the number of a buffer, or -1.
buf_rec* buf_by_number(int n);
int buf_number(const buf_rec* buf);

// The file menu (':'): read, view or insert a file, write the buffer or its
// block, save all.
void colon_options();
