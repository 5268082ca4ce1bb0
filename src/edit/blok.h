// The block menu, folding a region, the cursor check used after regions and
// buffers change, and moving, copying and killing a region.
#pragma once
#include "blok_records.h"
#include "store.h"

// The block commands' state.
struct blok_state {
    box_shape box;  // how the Move or Copy under way delivers a box; plain outside one
};
extern blok_state bloks;

void blok_options();
void fold_bloked();
void verify_lnum(int n);

// Move, Copy (asking for the destination) or Kill of the current buffer's region.
void mc_bloked(int mode);
// Transfers the region of from (the current buffer) to the saved line of to;
// what arrives becomes to's region.
void xfer_bloked(int mode, buf_rec* from, buf_rec* to);
