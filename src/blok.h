// The block menu, folding a region, the cursor check used after regions and
// buffers change, and moving, copying and killing a region.
#pragma once
#include "blok_records.h"

void blok_options();
void fold_bloked();
void verify_lnum(int n);

// Move, Copy (asking for the destination) or Kill of the current buffer's region.
void mc_bloked(int mode);
// Transfers the region of from (the current buffer) to the saved line of to;
// what arrives becomes to's region.
void xfer_bloked(int mode, buf_rec* from, buf_rec* to);
