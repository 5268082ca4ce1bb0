// Line and word relations: links between lines, followed and popped back.
#pragma once
#include "records.h"

void unlink_lrelate(buf_rec* buf, lrelate_rec* rel);
void unlink_wrelate(buf_rec* buf, wrelate_rec* rel);
void release_relates(buf_rec* buf);
