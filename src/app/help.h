// The information screens: where the cursor is (=), the buffers (X) and
// the cheat sheet of the commands (?).
#pragma once

// The = position line, the X buffer list, the ? cheat sheet.
void do_info();
void buf_info();
void help();
