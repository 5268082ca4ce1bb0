// The crash journal's writer and file format (part of the store): from the
// first change of a file's buffer since it was read or written, every undo
// step that changes it is appended to a journal file in the user's state
// directory (named from the file's absolute path; beside the file where that
// directory cannot be written), locked while the editor runs, as a
// checksummed binary entry that says what the step left (lines linked and
// unlinked, folds made and opened, the text, flags, block region, marks and
// relations it changed). Entries are built when a step closes and written
// and synced from the key wait, at most once a second. A change to part of a
// line journals that part. Past a bound the journal is rewritten as a fresh
// copy of the text. Here too a journal is read back onto a buffer; which
// journals are offered, and the questions, are recovery's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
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

// Where a line found in a layout was: lines are mostly looked up in the
// order they lie, and the next is then a few steps on from the last one
// found or the one before it (a move names each line and the one before).
struct laid_cursor {
    size_t run = SIZE_MAX;
    const char* at = nullptr;
    uint32_t index = 0;
};

// The lines a buffer had when its journal started, in text order (a line's
// place is its id; none where a line has gone), found by address: as the
// read laid them out, else listed.
struct base_index {
    read_layout laid;
    laid_cursor cursors[2];  // the last found first
    std::vector<const line_rec*> lines;
    std::vector<base_run> runs;                                  // by address, when they do not overlap
    std::vector<std::pair<const line_rec*, uint32_t>> sorted;    // else every line, by address
};

// The ids of lines linked since the journal's start, by address: open
// addressing over two arrays, 12 bytes a slot and no node per line. Lines
// moved back by undo keep the ids they had and are not here.
struct line_ids {
    std::vector<const line_rec*> keys;
    std::vector<uint32_t> ids;
    size_t used = 0;
    uint32_t find(const line_rec* line) const;  // UINT32_MAX: none
    void put(const line_rec* line, uint32_t id);
};

// Per id, the place + 1 of its line among the batch being built (0: none),
// in pages made as ids are met; emptied again after each batch.
struct id_slots {
    static constexpr uint32_t PAGE_IDS = 4096;
    std::vector<std::unique_ptr<uint32_t[]>> pages;
    uint32_t& at(uint32_t id);
};

// Entries not yet written: pieces of about PIECE_BYTES, so a step of
// millions of lines is never one string, nor copied whole.
constexpr size_t PIECE_BYTES = 1 << 20;
struct pending_bytes {
    std::deque<std::string> pieces;
    size_t size = 0;
    bool empty() const { return size == 0; }
    void add(std::string&& bytes);
};

// One buffer's journal while it is being written.
struct journal_rec {
    std::string path;      // the journal file (of a buffer without a file: chosen when made)
    bool scratch = false;  // the buffer has no file: its journal begins with its whole text
    int fd = -1;           // open for appending; -1 until the first flush
    bool off = false;      // it could not be made: this buffer is not journaled (the status line says so)
    line_ids ids;          // lines linked since the start
    base_index base;       // the lines at the start
    id_slots slots;        // the batch being built, by id
    uint32_t next_id = 0;  // the id the next linked line gets
    pending_bytes pending; // entries not yet written
    std::string header;    // its header as written
    int64_t size = 0;      // bytes written to the file
    int64_t limit = 0;     // past this size it is rewritten as a fresh starting copy (0: the floor)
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
    const buf_rec* last_touched = nullptr;               // one of them, the last a change was made in
    size_t step_done = 0;     // changes of the open step already in entries
    bool open_changed = false;  // the open step changed something since
    bool unsynced = false;    // written since the last fsync
    long last_sync_ms = 0;    // when the journals were last synced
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
// Closes the journals without removing them (a reset of the store).
void journal_close_all();

// The hash a journal's header gives a file's bytes: FNV-1a over 8-byte
// words, then the bytes left. Hashing a file in pieces whose sizes are
// multiples of 8 gives the hash of the whole.
constexpr uint64_t CONTENT_HASH_START = 14695981039346656037ull;
uint64_t content_hash(const char* p, size_t n, uint64_t h = CONTENT_HASH_START);
// The word steps alone, inline, so the reader can take them line by line
// between its own work; four a round, which spends fewer instructions on
// the loop than on the chain of multiplies itself.
inline uint64_t content_hash_word(uint64_t h, const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return (h ^ w) * 1099511628211ull;
}

inline uint64_t content_hash_words(const char* p, size_t words, uint64_t h) {
    size_t i = 0;
    for (; i + 4 <= words; i += 4) {
        h = content_hash_word(h, p + i * 8);
        h = content_hash_word(h, p + i * 8 + 8);
        h = content_hash_word(h, p + i * 8 + 16);
        h = content_hash_word(h, p + i * 8 + 24);
    }
    for (; i < words; ++i) h = content_hash_word(h, p + i * 8);
    return h;
}

// ---- reading journals back, for recovery ----

// A journal file's name ends so.
constexpr char JOURNAL_SUFFIX[] = ".plj";

// What an entry's operation is, the first byte of each in an entry.
enum op_kind : uint8_t {
    OP_LINK = 1,     // id, after (ref), indent, text, flags, form, bytes as read
    OP_UNLINK,       // id
    OP_FOLD,         // id, last, count, indent
    OP_UNFOLD,       // id
    OP_FOLD_INDENT,  // id, indent
    OP_TEXT,         // id, indent, from, erased, inserted: the text's bytes [from, from + erased) became
                     // inserted; then style, stash: 0 kept, else its size + 1 and its bytes
    OP_FLAGS,        // id, flags
    OP_BLOK,         // has, first (ref), last (ref), first_col, last_col, bloked, box
    OP_MARKS,        // count, then tag, line (ref), sx, sy, lnum, scr_top, left_edge, right_edge
    OP_RELATIONS,    // links: count, line (ref), file name, target_lnum, lnum, link_id; words: count, line (ref), target_lnum, lnum, word
    OP_BIT,          // id, bit << 1 | on, count: the bit of count lines from id on, as a block region sets it
    OP_BASE,         // (nothing): this entry builds the text at the start from nothing
    OP_COPY,         // (nothing): this entry builds a later text from nothing, in place of the file's
    OP_RELINK,       // id, after (ref): the line, unlinked before and unchanged since, linked again
    OP_MOVE,         // id, after (ref): the line unlinked, then linked again after after
};

// A journal's header: the file (or the buffer without one) and the text it
// started from.
struct header_rec {
    std::string name;  // the file's full name, or a buffer's name without a file
    int scratch = 0;   // the buffer has no file (a scratch or clone buffer)
    int exists = 0;    // the text started from the file (else from nothing)
    int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
    uint64_t hash = 0;
    bool operator==(const header_rec&) const = default;
};

// What the file at path is now, as a header would name it.
header_rec header_of_file(const std::string& path);
// The header of the journal at path, read without waiting; false when it
// is not one.
bool peek_header(const std::string& path, header_rec& h);
// A buffer's name as the journal's notices give it ("scratch" for none).
std::string journal_buffer_name(const buf_rec* buf);
// A journal's name on disk as the user is shown it.
std::string shown_name(const header_rec& h);
// A notice about the journal jp: a long path loses its start, so what is
// said of it stays in sight.
std::string journal_said(const std::string& jp, const std::string& what);
// The directory the editor runs in, as an absolute name.
std::string current_dir();
// Every journal of the file at path, the newest first.
std::vector<std::string> journals_of_file(const std::string& path);
// Whether this editor writes the journal at path.
bool is_ours(const std::string& path);
// The lock a running editor holds on each journal it writes: false when
// another holds it; holder_pid is that editor's pid, 0 when unknown.
bool lock_journal(int fd);
long holder_pid(int fd);

// A journal file open for writing and locked, handed to the buffer that
// takes it over.
struct journal_file {
    std::string path;
    int fd = -1;
};

// What a journal holds, found by reading it through once without keeping
// its entries: its header, what its first entry builds, how far its
// entries are whole, and whether each fits in the memory there is.
struct journal_scan {
    header_rec h;
    std::string header;          // as written
    bool header_ok = false;
    op_kind starts = OP_LINK;    // OP_BASE or OP_COPY: the first entry builds a text from nothing
    int64_t first = 0;           // the first entry's offset
    int64_t after_first = 0;     // and its end
    int64_t good = 0;            // the end of the last whole entry
    bool torn = false;           // something follows it
    bool too_big = false;        // an entry needs more memory than there is
    bool whole_text() const { return starts == OP_BASE || starts == OP_COPY; }
};

journal_scan scan_journal(int fd, int64_t size);

// What came of replaying a journal onto a buffer.
struct replay_result {
    int steps = 0;             // entries replayed
    bool torn = false;         // a damaged or torn tail was dropped
    bool no_memory = false;    // memory ran out: the rest could not be replayed
    int64_t good_bytes = 0;    // the journal up to the end of the last entry replayed
};

// Replays the journal open and locked on file, read through as scan, onto
// buf, just read from the file its header names; a fresh starting copy builds
// the text in place of the file's. Unless memory ran out, buf takes the
// journal over (file.fd is then its own, set to -1 here).
replay_result replay_onto_read(buf_rec* buf, journal_file& file, const journal_scan& scan);
// The journal's text from its first entry on, replayed into buf (new, empty).
replay_result replay_into(buf_rec* buf, int fd, const journal_scan& scan);
// buf, just recovered, gets a journal of its own at once, written and
// synced; false when it could not be made.
bool journal_at_once(buf_rec* buf);
