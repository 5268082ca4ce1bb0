// Line and word relations: links between lines, followed and popped back.
// Relation records are made with new.
#pragma once
#include "records.h"

// Remove one record of buf, clearing L_RELATE when no other relation of buf
// still has its line.
void unlink_lrelate(buf_rec* buf, lrelate_rec* rel);
void unlink_wrelate(buf_rec* buf, wrelate_rec* rel);
// Frees every relation of buf (its lines still exist) and clears their L_RELATE.
void release_relates(buf_rec* buf);
