// The line store: every line that is made, removed or transferred goes through
// here, which keeps counts, fold linkage, block ends, screen references, marks
// and relations consistent; so does every change made to a line in place.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

// The links and indentation of detached packed lines, by unit (0: a free
// slot; UINT32_MAX: one whose entry was taken out); never more than 70% full.
struct detached_slot {
    uint32_t unit = 0;
    detached_line links;
};
struct detached_table {
    std::vector<detached_slot> slots;
    size_t count = 0;  // entries
    size_t gone = 0;   // slots of entries taken out
};

struct modify_state {
    char* carve = nullptr;             // next free byte of the newest block
    char* carve_end = nullptr;         // end of the newest block
    char* present_end = nullptr;       // its pages are present up to here
    std::vector<line_rec*> free_recs;  // freed records by size class, linked through their FREE_LINK_AT word
    std::map<char*, size_t> free_spans;  // big records' grains given back, by address
    int fail_record_at = 0;            // tests: the request of this number fails (0: none)
    int record_requests = 0;           // requests for a line, fold, mark or relation record so far
    detached_table detached;           // detached packed lines' links
};
extern modify_state modi;

line_rec* add_line(buf_rec* buf, line_rec* after, const char* text, int indent, int len);

// A line as the reader made it: its text, its form bits, and its bytes as
// read when its text and form do not give them back (else empty).
struct read_line {
    const char* text;
    int indent;
    int len;
    uint32_t form;
    std::string_view stash;
};
line_rec* add_read_line(buf_rec* buf, line_rec* after, const read_line& read);
// line's record, of a buffer whose changes are not recorded, replaced by one
// made from read with room for spare more characters, its flags kept; none
// when memory ran out (line then stays). Replaying a journal makes a line's
// bytes as read what the editor had.
line_rec* remake_line(buf_rec* buf, line_rec* line, const read_line& read, size_t spare);
// line's record replaced, as a step records it, by one made from read, its
// flags and every reference to it kept: a line read again whose bytes differ
// while it is still the same line. None when memory ran out (line then stays).
line_rec* reread_line(buf_rec* buf, line_rec* line, const read_line& read);
// Whether lines may be appended to buf by append_read_line: it records no
// history and has no block region and no folds.
bool appends_unrecorded(const buf_rec* buf);
// A line of a file being read, with its form, linked at the end of such a
// buffer; none when memory ran out (reported).
line_rec* append_read_line(buf_rec* buf, const char* text, int indent, int len, uint32_t form);
// The layout of a read: line, made after the ones before, noted; then the
// runs sorted by address once the read is done.
void lay_line(read_layout& lay, const line_rec* line);
void sort_layout(read_layout& lay);
// The number line had in reading order; UINT32_MAX for a record the
// layout does not hold.
uint32_t laid_index(const read_layout& lay, const line_rec* line);

line_rec* remove_line(buf_rec* buf, line_rec* line);
line_rec* xfer_line(int mode, buf_rec* from, buf_rec* to, line_rec* line);
line_rec* xfer_snap(int mode, buf_rec* from, buf_rec* to, line_rec* fold_line);

// How columns taken by xfer_chars arrive at the destination's saved line.
struct box_shape {
    int insert = 0;  // 0 as a line of their own, 1 into the lines at the saved column, 2 (set once
                     // the box reached the destination's last line) as lines indented to that column
    int width = 0;   // the box's width in cells: a row landing inside a line is padded to it
};
line_rec* xfer_chars(int mode, buf_rec* from, buf_rec* to, line_rec* line, int start, int end, box_shape& box);
// The same, the columns arriving as a line of their own.
line_rec* xfer_chars(int mode, buf_rec* from, buf_rec* to, line_rec* line, int start, int end);
// The column of the first byte of the character at column col of l.
int char_start_col(const line_rec* l, int col);

// Inserts n characters at text position p of line (negative: inside the
// indent); returns the line, or its larger replacement, or none when memory ran
// out. Every reference to a replaced record is moved to the new one.
line_rec* stuff_chars_in_line(buf_rec* buf, line_rec* line, int p, const char* s, int n);

// The changes made to a line in place: every one outside the store goes
// through these, so that one place sees every change to the text. buf is the
// buffer holding line.
void set_indent(buf_rec* buf, line_rec* line, int indent);
// Takes n characters out of the text at position p; the rest closes up.
void erase_chars(buf_rec* buf, line_rec* line, int p, int n);
// Writes n characters of s over the text from position p (p + n <= len).
void replace_chars(buf_rec* buf, line_rec* line, int p, const char* s, int n);
// The line's text becomes the n characters of s (n no more than it has room for).
void set_text(buf_rec* buf, line_rec* line, const char* s, int n);
// Sets (on) or clears one of the L_BLOK, L_SNAP, L_MARK, L_RELATE bits.
void set_flag(buf_rec* buf, line_rec* line, uint16_t bit, bool on);

// The changes a journal's replay makes, to a buffer whose changes are not
// recorded (as remake_line): the journal holds them, so nothing notes them.
// The store's bits of line among bits become those of flags.
void replay_flags(buf_rec* buf, line_rec* line, uint16_t bits, uint16_t flags);
// Bytes [from, from + erased) of the text become inserted; the record has room.
void replay_splice(buf_rec* buf, line_rec* line, size_t from, size_t erased, std::string_view inserted);
// The line's indent, and the style bits of its form, become indent and style.
void replay_shape(buf_rec* buf, line_rec* line, int indent, uint32_t style);
// The line's bytes as read are forgotten.
void replay_drop_stash(buf_rec* buf, line_rec* line);

// The same for lines of the main list met one after another (a block
// region's millions of lines): each neighbouring run that changes is one
// change, at the cost of the flag test alone per line. Nothing else may
// change the store between the first set and finish (or the end of life).
struct flag_run {
    buf_rec* buf;
    uint16_t bit;
    bool on;
    line_rec* first = nullptr;
    line_rec* last = nullptr;
    int count = 0;

    flag_run(buf_rec* b, uint16_t which, bool to) : buf(b), bit(which), on(to) {}
    flag_run(const flag_run&) = delete;
    flag_run& operator=(const flag_run&) = delete;
    ~flag_run() { finish(); }
    // True when line changed. Inline even unoptimized: it runs once a line.
    [[gnu::always_inline]] bool set(line_rec* line) {
        if (((line->flags & bit) != 0) == on) return false;
        if (count > 0 && last->next != line) finish();
        if (count == 0) first = line;
        line->flags = on ? (line->flags | bit) : (line->flags & ~bit);
        last = line;
        ++count;
        return true;
    }
    void finish();
};

// The test seam of every record allocation (lines, folds, marks, relations):
// true when this request is the one set to fail, as if memory had run out.
bool record_alloc_fails();

// The raw forms of linking, unlinking and replacing a line of the main list,
// for add_line, remove_line and undo: counts, ends, fold ends and the saved
// line follow; marks, relations, flags and the block region do not.
void link_line(buf_rec* buf, line_rec* line, line_rec* after);
void unlink_line(buf_rec* buf, line_rec* line);
// to takes from's place in the list and in every reference to it.
void swap_record(buf_rec* buf, line_rec* from, line_rec* to);

// A packed line's entry in the side table goes, when it has one.
void forget_detached(const line_rec* line);
// Whether the side table holds line's entry.
bool has_detached(const line_rec* line);
// Frees a line record that no list holds any more.
void free_line(line_rec* line);
// Gives back the memory of every line record; only when no line is left.
void release_line_store();
// Frees everything buf owns and leaves it empty.
void free_contents(buf_rec* buf);
// Frees every buffer, the history and the line store.
void release_buffers();

// The store's invariant check: empty when its records agree with each other
// (the file-name table, the buffer list, every buffer's lists, counts, folds,
// flags, block region, marks, relations and history), else what is wrong.
std::string check_store();
