// The buffer list's records: the store makes, links and frees buffers, and
// puts all of its own state back to the start in one step. Switching buffers,
// their windows and their names as the user sees them are the editor's.
#pragma once
#include "records.h"

// An empty, view-only buffer appended to the list and counted (the first one
// made becomes buf_head); none when memory ran out. Its cursor waits at the
// start, its name is unset.
buf_rec* append_buffer();
// Frees buf and everything it owns, and takes it out of the list.
void free_buffer(buf_rec* buf);
// Frees every buffer and puts every part of the store (records, line store,
// folds, relations, history, file state, journals and hooks) back to its
// start values; the journals are closed, not removed.
void reset_store();
