// Reading a buffer's file again in place once another program changed it:
// the question, then the new text brought in as one undo step that changes
// only the lines that differ, so that folds, marks, relations, the block
// region and the cursor stay on their lines.
#pragma once
#include <string>

#include "records.h"

// Asks whether buf's file name, changed on disk, is to be read again (yes by
// default, no when buf holds unsaved changes), and reads it on yes.
void offer_reread(buf_rec* buf, const std::string& name);

// What reading again did to the folds and relations.
struct reread_result {
    bool read = false;  // the buffer holds the file's text now
    int folds_kept = 0, folds_dropped = 0;
    int relations_lost = 0;
};

// Reads name again into buf in place, as one undo step; buf is then
// unchanged since its file was read, its journal starts afresh. On failure
// (told) buf stays as it was.
reread_result reread_buffer(buf_rec* buf, const std::string& name);
