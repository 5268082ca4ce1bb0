// The history of changes, for undo and redo. While a step is open, every
// store primitive records here a plain description of what it changed,
// enough to put it back: lines linked and unlinked (the records themselves
// are kept, not copied), a line's text and flags before a change, records
// replaced, folds made and undone, and once per step a buffer's block
// region, marks, relations and insertion point as they were. A step is what
// one command changed, in every buffer it touched; undoing it records its
// own undoing, which is the step that redoes it.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "records.h"

enum change_kind : uint8_t {
    C_LINKED,       // line went onto the buffer's main list after other (none: first)
    C_RELINKED,     // as C_LINKED, by undo: line had left this list, and is as it was then
    C_UNLINKED,     // line left the buffer's main list; other was before it
    C_TEXT,         // line's indent was number, its text span.len bytes at span.at of texts
    C_FLAGS,        // the L_BLOK, L_SNAP, L_MARK, L_RELATE bits of span.len lines from line on were number
    C_REPLACED,     // record line took the place of record other
    C_FOLDED,       // a fold was made on line hiding number lines, down to other
    C_UNFOLDED,     // the fold on line down to other, as unfolds[number] tells, was undone
    C_FOLD_INDENT,  // the indent kept by the fold on line was number
    C_BIT,          // bit number of span.len lines from line on was set (span.at 1) or clear
    C_BLOK,         // the buffer's block region was bloks[number]
    C_MARKS,        // the buffer's marks were marks[number]
    C_RELATIONS,    // the buffer's relations were relations[number]
    C_PLACE,        // the buffer's saved cursor was places[number]
};

// Two numbers where a change names no second line.
struct change_span {
    uint32_t at, len;
};

// One change in 24 bytes, since a step of a million lines keeps millions:
// the buffer is named by its place among the step's touched buffers, and
// each kind uses the fields its comment above names.
struct change_rec {
    line_rec* line;
    union {
        line_rec* other;
        change_span span;
    };
    int number;
    change_kind kind;
    uint8_t touch_high;   // touched[touch_high << 16 | touch_low] is its buffer
    uint16_t touch_low;

    uint32_t touch() const { return uint32_t{touch_high} << 16 | touch_low; }
};
static_assert(sizeof(change_rec) == 24);

// A buffer a step may touch at most this many of; past it the step is too big to keep.
constexpr uint32_t TOUCH_LIMIT = 1u << 24;

// The changes of a step, in chunks twice as big as the one before (16
// records first): a step of millions costs a few allocations, never copies
// its records, and the pages of the last chunk not yet reached are never
// touched; a small step stays small.
class change_list {
   public:
    void push_back(const change_rec& c) {
        auto [chunk, at] = place(count);
        if (chunk == chunks.size()) chunks.push_back(std::make_unique_for_overwrite<change_rec[]>(size_t{FIRST} << chunk));
        chunks[chunk][at] = c;
        ++count;
    }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    change_rec& operator[](size_t i) {
        auto [chunk, at] = place(i);
        return chunks[chunk][at];
    }
    const change_rec& operator[](size_t i) const {
        auto [chunk, at] = place(i);
        return chunks[chunk][at];
    }
    change_rec& back() { return (*this)[count - 1]; }
    const change_rec& back() const { return (*this)[count - 1]; }

    template <typename List, typename Rec>
    struct walker {
        List* list;
        size_t i;
        Rec& operator*() const { return (*list)[i]; }
        walker& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const walker& o) const { return i != o.i; }
    };
    walker<const change_list, const change_rec> begin() const { return {this, 0}; }
    walker<const change_list, const change_rec> end() const { return {this, count}; }

   private:
    static constexpr size_t FIRST = 16;
    // Record i's chunk and its place there: chunk k starts at FIRST * (2^k - 1).
    static std::pair<size_t, size_t> place(size_t i) {
        size_t k = static_cast<size_t>(std::bit_width((i + FIRST) / FIRST)) - 1;
        return {k, i + FIRST - (FIRST << k)};
    }
    std::vector<std::unique_ptr<change_rec[]>> chunks;
    size_t count = 0;
};

// What undoing a fold needs beyond its lines: to make it again as it was.
struct unfold_rec {
    int count;   // lines it hid
    int indent;  // the indent it was made with
    int place;   // its place in the buffer's fold list
};

// A buffer's relations by value (a line relation's partner, a cache found
// again on use, is not kept).
struct relations_rec {
    std::vector<lrelate_rec> links;
    std::vector<wrelate_rec> words;
};

// What one step touched in one buffer.
struct touch_rec {
    buf_rec* buf;
    bool blok, marks, relations;  // kept once, before the first change
    bool text = false;            // lines, their text or indentation changed
    bool info = false;            // folds or relations changed
};

struct step_rec {
    long seq = 0;             // when it was made, among every step kept
    long origin = 0;          // the change it makes: a redo keeps the seq of the step it redoes
    buf_rec* home = nullptr;  // the buffer whose U undoes it
    place_rec cursor{};       // home's cursor when it began
    std::vector<touch_rec> touched;
    change_list changes;
    std::string texts;               // the before-images of C_TEXT
    std::vector<blok_rec> bloks;
    std::vector<std::vector<mark_rec>> marks;
    std::vector<relations_rec> relations;
    std::vector<place_rec> places;
    std::vector<unfold_rec> unfolds;
    line_rec* flag_run_end = nullptr;  // the last line of the newest change, when it is C_FLAGS
    bool relinks = false;              // a record it unlinked was linked again (C_RELINKED, or note_linked_again)
    size_t bytes = 0;  // memory it keeps, held records included
};

// The buffer change c of step s was made in.
inline buf_rec* change_buf(const step_rec& s, const change_rec& c) { return s.touched[c.touch()].buf; }

// History bounds: the oldest steps are dropped beyond them.
constexpr size_t UNDO_STEPS = 1000;
constexpr size_t UNDO_BYTES = size_t{256} << 20;

struct undo_state {
    std::vector<step_rec> done;    // oldest first
    std::vector<step_rec> undone;  // the steps that redo, oldest first
    step_rec current;              // the step being recorded
    bool open = false;             // primitives record into current
    bool too_big = false;          // current outgrew the bounds and was dropped
    long next_seq = 1;
    std::vector<const buf_rec*> fresh;  // buffers made during this step: not recorded
    long temp_open_seq = 0;             // first step made since Ctrl-F opened the folds, 0 none
    size_t bytes = 0;                   // of done and undone together
    size_t step_limit = UNDO_STEPS;     // the bounds, which tests lower
    size_t byte_limit = UNDO_BYTES;
};
extern undo_state undo;

// What follows the history as it is recorded: the crash journal, which the
// editor installs (the store alone has none). touched: a step is about to
// record buf's first change of the step (just after linking just_linked or
// making the fold on just_folded); flagged: change number at recorded line's
// flags; step: a step closed or an undo applied; lost: a step too big to
// keep goes unrecorded.
struct history_follower {
    void (*touched)(buf_rec* buf, const line_rec* just_linked, const line_rec* just_folded) = nullptr;
    void (*flagged)(size_t at, line_rec* line) = nullptr;
    void (*step)(const step_rec& step) = nullptr;
    void (*lost)() = nullptr;
};
extern history_follower follower;

// The key loop opens a step before each command and closes it after.
void begin_step();
void end_step();
// Forgets every step, the one being recorded too, freeing the records they
// keep; nothing more is recorded until the next step begins.
void clear_history();
// A buffer made during the current step is not recorded.
void fresh_buffer(const buf_rec* buf);

// Recording, called by the primitives before (text, flags, snapshots) or
// after (links, replacements, folds) they change anything.
bool recording(const buf_rec* buf);
void note_linked(buf_rec* buf, line_rec* line);
void note_relinked(buf_rec* buf, line_rec* line);
// As note_linked, for a record the step unlinked from another buffer.
void note_linked_again(buf_rec* buf, line_rec* line);
void note_unlinked(buf_rec* buf, line_rec* line, line_rec* prev);
void note_text(buf_rec* buf, line_rec* line);
void note_flags(buf_rec* buf, line_rec* line);
// A flag bit was changed on count neighbouring lines, first to last; it was
// was_on before.
void note_flag_run(buf_rec* buf, line_rec* first, line_rec* last, int count, uint16_t bit, bool was_on);
void note_replaced(buf_rec* buf, line_rec* nw, line_rec* old);
void note_folded(buf_rec* buf, line_rec* fold_line, line_rec* last, int count);
void note_unfolded(buf_rec* buf, const snap_rec* rec);
void note_fold_indent(buf_rec* buf, const snap_rec* rec);
void note_blok(buf_rec* buf);
void note_marks(buf_rec* buf);
void note_relations(buf_rec* buf);

// A buffer's block region, marks and relations put back to values kept.
void put_blok(buf_rec* buf, const blok_rec& value);
void put_marks(buf_rec* buf, const std::vector<mark_rec>& value);
void put_relations(buf_rec* buf, const relations_rec& value);

// Empty when every step kept names buffers of the list, and the records the
// newest step keeps are on no buffer's lines (owner maps every line to its
// buffer); else what is wrong.
std::string check_history(const std::unordered_map<const line_rec*, const buf_rec*>& owner);

// Undoes (redoes) up to count steps of buf, the steps made in buf and those
// that changed its text (the trash can's: only its own); the steps done, or
// -1 with why set when the next one cannot be (a later change in another
// buffer needs it). A view-only buffer's text is not changed: the count stops
// before a step that would.
int undo_steps(buf_rec* buf, int count, bool redo, std::string* why);
// Whether the step U (Ctrl-Y) would take next in buf changes buf's text.
bool next_step_changes_text(const buf_rec* buf, bool redo);
