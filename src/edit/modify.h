// Editing: insert mode, deleting characters and lines into the trash can,
// putting them back, replacing one character, splitting and joining lines,
// all through the line store.
#pragma once
#include "store.h"

// The insert mode's option, which ^P turns on and off.
struct edit_options {
    int auto_indent = 1;  // a line split by Enter gets the indentation of the line above
};
extern edit_options opts;


// The editing commands on the current line. insert_chars(1) inserts behind the
// character under the cursor; insert_line(1) opens a line below, (0) above.
void insert_chars(int append);
void insert_line(int below);
void delete_char(int count);
void delete_line();
void yank_line();
void sub_char();
