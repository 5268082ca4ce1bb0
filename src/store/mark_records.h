// Mark records: marks named by a key, attached to lines.
#pragma once
#include <string>
#include <unordered_map>

#include "records.h"

// The first mark of buf with that tag, or none.
mark_rec* find_mark(const buf_rec* buf, int tag);
// A mark with that tag on line of buf, its window place left for the caller
// to fill in; none when memory ran out.
mark_rec* add_mark(buf_rec* buf, line_rec* line, int tag);
// Removes one mark of buf, clearing L_MARK when no other mark holds its line.
void unlink_mark(buf_rec* buf, mark_rec* mark);
// Frees every mark of buf (its lines still exist) and clears their L_MARK.
void release_marks(buf_rec* buf);

// The invariant check's part: every mark's line is a line of its buffer.
std::string check_marks(const std::unordered_map<const line_rec*, const buf_rec*>& owner);
