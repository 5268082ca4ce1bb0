// Recovery from the crash journals: which journals are offered, the
// questions, the buffers a journal's text is recovered into and the notices
// of what came of it. The journal's writer and format are the store's
// (journal.h).
#pragma once
#include <string>
#include <vector>

#include "records.h"

// A journal to offer as a scratch buffer once the files are read: of a
// buffer without a file (file empty), of a file that changed since, or of
// another run on the file's text when one was replayed onto it already.
struct scratch_offer {
    std::string journal, file;
    bool another_run = false;
};

struct recovery_state {
    std::vector<scratch_offer> offers;  // still to be asked about
};
extern recovery_state recovery;

// After buf was read from path: each journal of the file (the newest
// first) is offered for recovery, one question each; once one is replayed,
// the others' texts are offered as scratch buffers. A journal another
// running editor holds is named instead ("... is being edited by plissed").
void journal_offer(buf_rec* buf, const std::string& path);

// Start-up with -c or -r: the journals of scratch and clone buffers made in
// the current directory (and in the old places, the current and the home
// directory) are to be offered.
void journal_find_scratch();
// Shows the notices of buffers left unprotected, then asks about each
// journal to be offered as a scratch buffer; yes recovers it into a new
// one, which is journaled afresh, and the old journal goes.
void journal_recover_pending();
