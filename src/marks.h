// Marks named by a key, attached to lines.
#pragma once
#include "records.h"

void unlink_mark(buf_rec* buf, mark_rec* mark);
void release_marks(buf_rec* buf);
