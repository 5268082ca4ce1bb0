// STUB: placeholder bodies until the module is written.
#include "snap.h"

snap_state snp;

void add_snap(buf_rec*, line_rec*, line_rec*, int) {}
void unsnap(line_rec*) {}
line_rec* t_unsnap(buf_rec*, line_rec*, int) { return {}; }
line_rec* resnap(buf_rec*, line_rec*, line_rec*, int) { return {}; }
void temp_unsnap() {}
void toggle_folding(int) {}
void indent_snap() {}
void block_snap() {}
int block_test(const line_rec*) { return {}; }
void push_scratch(int, int) {}
snap_rec* find_snap(const buf_rec*, const line_rec*) { return {}; }
void move_fold_line(buf_rec*, line_rec*, line_rec*) {}
void release_snaps(buf_rec*) {}
