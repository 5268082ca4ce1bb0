// Files on disk: reading text files into buffers (and later writing them, the
// fold-information files and the workspace file).
#pragma once

struct file_io_state {
    char buffer[16384] = {};  // one chunk of the file being read
    char fb[520] = {};        // the line being assembled
    int num_chars = 0;        // characters in fb
};
extern file_io_state fio;

int do_read(int bnum, const char* name);
