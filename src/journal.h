// The crash journal: from the first change of a file's buffer since it was
// read or written, every undo step that changes it is appended to a journal
// file in the user's state directory (named from the file's absolute path;
// beside the file where that directory cannot be written), locked while the
// editor runs, as a checksummed binary entry that says what
// the step left (lines linked and unlinked, folds made and opened, the text,
// flags, block region, marks and relations it changed). Entries are built
// when a step closes and written and synced from the key wait, at most once a
// second. A change to part of a line journals that part. Past a bound the
// journal is rewritten as a fresh copy of the text. Reading a file whose
// journal matches it offers to replay them; a journal another running
// editor holds is never offered or touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "records.h"

struct step_rec;

// An ascending run of the base lines' addresses: lines[begin, end).
struct base_run {
    const line_rec* first;
    uint32_t begin, end;
};

// The lines a buffer had when its journal started, in text order (a line's
// place is its id; none where a line has gone), found by address.
struct base_index {
    std::vector<const line_rec*> lines;
    std::vector<base_run> runs;                                  // by address, when they do not overlap
    std::vector<std::pair<const line_rec*, uint32_t>> sorted;    // else every line, by address
};

// One buffer's journal while it is being written.
struct journal_rec {
    std::string path;      // the journal file (of a buffer without a file: chosen when made)
    bool scratch = false;  // the buffer has no file: its journal begins with its whole text
    int fd = -1;           // open for appending; -1 until the first flush
    bool off = false;      // it could not be made: this buffer is not journaled (the status line says so)
    std::unordered_map<const line_rec*, uint32_t> ids;         // lines met since the start
    base_index base;       // the lines at the start
    uint32_t next_id = 0;  // the id the next linked line gets
    std::string pending;   // entries not yet written
    std::string header;    // its header as written
    int64_t size = 0;      // bytes written to the file
    int64_t limit = 0;     // past this size it is rewritten as a fresh starting copy (0: the floor)
};

// A journal to offer as a scratch buffer once the files are read: of a
// buffer without a file (file empty), of a file that changed since, or of
// another run on the file's text when one was replayed onto it already.
struct scratch_offer {
    std::string journal, file;
    bool another_run = false;
};

// A line whose flags change number `at` of the open step records.
using flagged_line = std::pair<size_t, line_rec*>;

// The line of the open step's last change, as a flush journaled it, when
// that change is to its text: typing on into it adds no change, so the next
// entry says what changed since from this.
struct retake_rec {
    size_t at = SIZE_MAX;  // the change's number, SIZE_MAX: none
    int indent = 0;
    std::string text;
};

// A journal is never rewritten below this size (tests lower it).
constexpr int64_t JOURNAL_FLOOR = int64_t{64} << 20;

struct journal_state {
    std::unordered_map<const buf_rec*, journal_rec> of;  // the journaled buffers
    size_t step_done = 0;     // changes of the open step already in entries
    bool open_changed = false;  // the open step changed something since
    bool unsynced = false;    // written since the last fsync
    long last_sync_ms = 0;    // when the journals were last synced
    std::vector<scratch_offer> offers;  // still to be asked about
    std::vector<std::string> told;      // notices of buffers left unprotected, still to be shown
    std::vector<flagged_line> flagged;  // the lines of the open step's flag changes, in order
    retake_rec retake;
    bool recopy = false;      // a change went unrecorded: every changed buffer's journal starts afresh
    int64_t floor = JOURNAL_FLOOR;
};
extern journal_state journals;

// buf has changes no journal keeps (none could be written, or it lost
// track): until it is saved.
bool journal_unprotected(const buf_rec* buf);

// A step is about to record a change in buf (after linking just_linked or
// making the fold on just_folded, which the journal's start leaves out):
// the journal starts here.
void journal_touch(buf_rec* buf, const line_rec* just_linked, const line_rec* just_folded = nullptr);
// A step closed (or an undo applied): its entries are made.
void journal_step(const step_rec& step);

// Change number at of the open step recorded line's flags: the lines of a
// run are kept as they come, since a fold made later in the step takes
// them off the main list.
void journal_flagged(size_t at, line_rec* line);

// A step too big to keep goes unrecorded: no journal can follow it, so at
// the next flush each changed buffer's journal starts afresh from its text.
void journal_lost();

// The key wait: how long it may wait before the journals are due (-1: for
// ever), and the flush once they are.
int journal_wait_ms();
void journal_flush();

// buf was saved whole, or is being killed: its journal is removed.
void journal_remove(const buf_rec* buf);
// The editor ends as the user asked: every journal left is removed.
void journal_remove_all();
// Closes the journals without removing them (a reset of the editing state).
void journal_close_all();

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
