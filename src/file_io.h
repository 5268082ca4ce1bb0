// Files on disk: reading text files into buffers (and later writing them, the
// fold-information files and the workspace file).
#pragma once

struct file_io_state {
    char buffer[16384] = {};  // one chunk of the file being read
    char fb[520] = {};        // the line being assembled
    int num_chars = 0;        // characters in fb
};
extern file_io_state fio;

// Reads the file name (asked for when empty) into a new buffer when bnum is not
// below buf_cnt, else after the current line of the current buffer. 1 when a
// file was read or a new empty buffer was made for it, 0 when nothing was.
int do_read(int bnum, const char* name);
