// Folds: Ctrl-F, and folding by indentation and by braces, on the fold
// records.
#pragma once
#include "snap_records.h"

void temp_unsnap();
void toggle_folding(int show);
void indent_snap();
void block_snap();
int block_test(const line_rec* line);
