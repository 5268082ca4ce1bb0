// Making a big read's line records present ahead of it. While a read is on,
// a helper thread asks the system for the pages of the record arena a piece
// ahead of the carving, so the reader's own thread meets them present
// instead of stopping for the zeroing of each. Only a hint: a page the
// reader gets to first is faulted as any other.
#pragma once

#include <cstddef>

// The read starts and ends; at its end the helper has finished every piece
// asked of it and is gone.
void prefault_begin();
void prefault_end();
// A read's span, ended however the read ends.
struct prefault_scope {
    prefault_scope() { prefault_begin(); }
    ~prefault_scope() { prefault_end(); }
    prefault_scope(const prefault_scope&) = delete;
    prefault_scope& operator=(const prefault_scope&) = delete;
};
// The bytes at at are about to be carved: they are made present, at once
// when no read is on or no helper can run; else the helper makes them and
// as many after them present, up to the block's end.
void prefault_piece(char* at, size_t bytes, const char* block_end);
