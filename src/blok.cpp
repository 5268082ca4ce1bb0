// STUB: placeholder bodies until the module is written.
#include "blok.h"

void blok_options() {}
void mark_blok(int, buf_rec*, line_rec*, int, int) {}
void blok_lines(buf_rec*) {}
void unblok_lines(buf_rec*) {}
void null_bblok(buf_rec*) {}
void fold_bloked() {}
void verify_lnum(int) {}
