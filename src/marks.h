// Marks named by a key, attached to lines. Mark records are made with new.
#pragma once
#include "records.h"

// Removes one mark of buf, clearing L_MARK when no other mark holds its line.
void unlink_mark(buf_rec* buf, mark_rec* mark);
// Frees every mark of buf (its lines still exist) and clears their L_MARK.
void release_marks(buf_rec* buf);
