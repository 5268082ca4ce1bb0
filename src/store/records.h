// The records every module shares: buffers, lines, folds, marks, relations and
// block regions, the flag and mode constants, the file-name table and the core
// editing state. Each module keeps its own state in one aggregate with default
// member values; the names the rest of the code uses are references into it, so
// reset_store() (buffer_records) can put the store's back in one step.
#pragma once
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Line flag bits, held in the six-bit flags field of a line record. Four
// are the store's, which the history and the journal follow; the window's two
// (the line is on the screen, L_SHOWN; it is to be drawn again, L_REDRAW) ride
// in the same word, at no cost to a line's size, and change only through
// set_draw_flags.
constexpr uint16_t L_BLOK = 0x20;
constexpr uint16_t L_SNAP = 0x10;
constexpr uint16_t L_MARK = 0x08;
constexpr uint16_t L_REDRAW = 0x04;
constexpr uint16_t L_SHOWN = 0x02;
constexpr uint16_t L_RELATE = 0x01;
constexpr uint16_t L_DRAW_FLAGS = L_SHOWN | L_REDRAW;

// Transfer modes of the line store.
constexpr int X_MOVE = 1;
constexpr int X_COPY = 2;
constexpr int X_DELETE = 3;

struct snap_rec;
struct mark_rec;
struct lrelate_rec;
struct wrelate_rec;
struct blok_rec;

// What a buffer's file on disk was when read or last written, so a change
// made by another program is seen before it would be written over.
struct disk_stamp {
    int known = 0;   // 0: the buffer has no file to watch (scratch, clone, trash)
    int exists = 0;  // the file was there (a new file is watched for appearing)
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    int64_t mtime_sec = 0;
    long mtime_nsec = 0;
    bool operator==(const disk_stamp&) const = default;
};

// Line records are sized and placed in units of LINE_UNIT bytes.
constexpr size_t LINE_UNIT = 2;

// Line form bits: what the writer needs beside the text to give a line back
// as it was read. A line with neither indentation bit takes its buffer's.
constexpr uint32_t F_TABS = 0x1;    // indentation written as tabs, then fewer than 8 blanks
constexpr uint32_t F_BLANKS = 0x2;  // indentation written as blanks
constexpr uint32_t F_CRLF = 0x4;    // the line ends in CR LF
constexpr uint32_t F_STASH = 0x8;   // its bytes as read end the record (see line_stash)
constexpr uint32_t F_STYLE = F_TABS | F_BLANKS | F_CRLF;

struct line_rec;

// Every line record lies in one arena of reserved address space (the store
// reserves it), so a line is named in 32 bits by the number of its unit
// there; unit 0 is never a record and names none.
inline char* line_arena = nullptr;

inline uint32_t unit_of(const line_rec* l) {
    return l ? static_cast<uint32_t>((reinterpret_cast<const char*>(l) - line_arena) / LINE_UNIT) : 0;
}
inline line_rec* line_at_unit(uint32_t unit) {
    return unit ? reinterpret_cast<line_rec*>(line_arena + size_t{unit} * LINE_UNIT) : nullptr;
}

// A line record has one of two forms, told apart by its head's first bit.
// A full record: the head, the length and indentation in one word, the links
// to the next and the previous line, then the text, 16 bytes in. A packed
// record, which the reader makes for a short line: the head, the length and
// the indentation in a byte each, then the text, 6 bytes in. It holds no
// links: its neighbours are the records on either side of it in the arena,
// or none, as its head says. Once one of them cannot be said so (a line
// linked elsewhere, an indentation past a byte), the line is detached: the
// store keeps its links and indentation in a side table. So a line read
// costs its text and 6 bytes, and only lines whose neighbours change pay
// for links.
constexpr size_t FULL_HEADER = 16;
constexpr size_t PACKED_HEADER = 6;
constexpr size_t HEAD_BYTES = 4;

// The packed head's shape bits: its size and its previous record's, in
// units, and what its links are.
constexpr uint32_t PACKED_UNITS = 0x7F;
constexpr int PREV_UNITS_SHIFT = 7;
constexpr uint32_t PACKED_DETACHED = 1u << 14;
constexpr uint32_t PACKED_NO_NEXT = 1u << 15;
constexpr uint32_t PACKED_NO_PREV = 1u << 16;
constexpr size_t PACKED_MOST = PACKED_UNITS * LINE_UNIT;
constexpr int PACKED_INDENT_MOST = 0xFF;
static_assert(PACKED_MOST - PACKED_HEADER <= 0xFF, "a packed record's length fits its byte");

// A detached packed line's links (units) and indentation.
struct detached_line {
    uint32_t next = 0;
    uint32_t prev = 0;
    int32_t indent = 0;
};
// The side table's entry of a detached line (the store's).
const detached_line& detached_of(const line_rec* l);
// A packed line's link set: said by its head, or by its entry.
void set_packed_next(line_rec* l, const line_rec* to);
void set_packed_prev(line_rec* l, const line_rec* to);

// A line's length and indentation, and its links, are read and set through
// members that find their record from their own address. A copy of one would
// lose its line, so none is made: one assigned from another takes its value.
struct line_field {
    line_field() = default;
    line_field(const line_field&) = delete;
    line_field(line_field&&) = default;
    const line_rec* rec() const { return reinterpret_cast<const line_rec*>(reinterpret_cast<const char*>(this) - HEAD_BYTES); }
    line_rec* rec() { return reinterpret_cast<line_rec*>(reinterpret_cast<char*>(this) - HEAD_BYTES); }
};

// A full record too big to be carved keeps the length in its last 4 bytes
// instead, and holds LEN_WIDE in the word's length; the indentation is at
// most INDENT_MAX columns, more than a file read ever gives.
constexpr uint32_t LEN_WIDE = 0xFFFF;
constexpr int INDENT_MAX = 0xFFFF;
constexpr size_t WIDE_LEN_BYTES = 4;

struct __attribute__((packed)) line_len : line_field {
    line_len& operator=(const line_len& o) { return *this = int(o); }
    operator int() const;
    line_len& operator=(int len);
    line_len& operator-=(int n) { return *this = int(*this) - n; }
    line_len& operator+=(int n) { return *this = int(*this) + n; }
};

struct __attribute__((packed)) line_indent : line_field {
    line_indent& operator=(const line_indent& o) { return *this = int(o); }
    operator int() const;
    line_indent& operator=(int indent);
};

// The links, used as the line_rec* they name.
struct __attribute__((packed)) line_next : line_field {
    line_next& operator=(const line_next& o) { return *this = static_cast<line_rec*>(o); }
    line_next& operator=(const line_rec* l);
    operator line_rec*() const;
    line_rec* operator->() const { return *this; }
};

struct __attribute__((packed)) line_prev : line_field {
    line_prev& operator=(const line_prev& o) { return *this = static_cast<line_rec*>(o); }
    line_prev& operator=(const line_rec* l);
    operator line_rec*() const;
    line_rec* operator->() const { return *this; }
};

// One text line. The head's word holds its form, its flags and its shape:
// a full record's size code, or a packed record's bits above.
struct __attribute__((packed, aligned(LINE_UNIT))) line_rec {
    uint32_t head : 22;  // the form bit and the shape, read through is_packed and shape_of
    uint32_t form : 4;   // F_* bits
    uint32_t flags : 6;  // L_* bits
    union __attribute__((packed)) {
        line_len len;        // characters in text
        line_indent indent;  // leading spaces, held as a count
        line_next next;      // next line (hidden runs keep their own links)
        line_prev prev;      // previous line
    };
    char* text();
    const char* text() const;
};
static_assert(offsetof(line_rec, len) == HEAD_BYTES);

// The raw fields of a record, at their offsets.
inline uint32_t record_word(const line_rec* l, size_t at) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(l) + at, sizeof v);
    return v;
}
inline void set_record_word(line_rec* l, size_t at, uint32_t v) { std::memcpy(reinterpret_cast<char*>(l) + at, &v, sizeof v); }
inline uint8_t record_byte(const line_rec* l, size_t at) { return static_cast<uint8_t>(reinterpret_cast<const char*>(l)[at]); }
inline void set_record_byte(line_rec* l, size_t at, int v) { reinterpret_cast<char*>(l)[at] = static_cast<char>(v); }
constexpr size_t SHAPE_AT = 4;  // a full record's length and indentation
constexpr size_t NEXT_AT = 8;
constexpr size_t PREV_AT = 12;
constexpr size_t PACKED_LEN_AT = 4;
constexpr size_t PACKED_INDENT_AT = 5;

// The head's form bit and shape, the low 22 bits of its word, read and set
// as one word: a record is aligned to 2 bytes only, so a member would be
// read a byte or two at a time.
constexpr uint32_t HEAD_PACKED = 1;
constexpr int HEAD_SHAPE_SHIFT = 1;
constexpr uint32_t HEAD_SHAPE_MASK = 0x1FFFFF;
inline bool is_packed(const line_rec* l) { return record_word(l, 0) & HEAD_PACKED; }
inline uint32_t shape_of(const line_rec* l) { return (record_word(l, 0) >> HEAD_SHAPE_SHIFT) & HEAD_SHAPE_MASK; }
inline void set_shape(line_rec* l, uint32_t shape) {
    uint32_t head = record_word(l, 0) & ~(HEAD_SHAPE_MASK << HEAD_SHAPE_SHIFT);
    set_record_word(l, 0, head | (shape & HEAD_SHAPE_MASK) << HEAD_SHAPE_SHIFT);
}

inline size_t header_bytes(const line_rec* l) { return is_packed(l) ? PACKED_HEADER : FULL_HEADER; }
inline char* line_rec::text() { return reinterpret_cast<char*>(this) + header_bytes(this); }
inline const char* line_rec::text() const { return reinterpret_cast<const char*>(this) + header_bytes(this); }

// The window's bits of line: those of on set, then those of off cleared (of
// L_DRAW_FLAGS only). Nothing records them.
inline void set_draw_flags(line_rec* line, uint16_t on, uint16_t off) {
    line->flags = (line->flags | (on & L_DRAW_FLAGS)) & ~(off & L_DRAW_FLAGS);
}

// Size codes from LINE_GRAIN_CODES on count LINE_GRAINs beyond it: the
// records too big to be carved, which take whole grains of the arena.
constexpr uint32_t LINE_SIZE_CODES = 1u << 21;
constexpr uint32_t LINE_GRAIN_CODES = 1u << 16;
constexpr size_t LINE_GRAIN = 64 << 10;

inline size_t record_bytes(const line_rec* l) {
    uint32_t code = shape_of(l);
    if (is_packed(l)) return size_t{code & PACKED_UNITS} * LINE_UNIT;
    if (code < LINE_GRAIN_CODES) return size_t{code} * LINE_UNIT;
    return size_t{code - LINE_GRAIN_CODES} * LINE_GRAIN;
}

// Whether l keeps its length at its record's end.
inline bool line_is_wide(const line_rec* l) { return !is_packed(l) && (record_word(l, SHAPE_AT) & 0xFFFF) == LEN_WIDE; }

// The bytes a record keeps at its very end: the length of a wide one.
inline size_t tail_bytes(const line_rec* l) { return line_is_wide(l) ? WIDE_LEN_BYTES : 0; }

inline const char* record_end(const line_rec* l) { return reinterpret_cast<const char*>(l) + record_bytes(l); }

inline line_len::operator int() const {
    const line_rec* l = rec();
    if (is_packed(l)) return record_byte(l, PACKED_LEN_AT);
    uint32_t v = record_word(l, SHAPE_AT) & 0xFFFF;
    if (v != LEN_WIDE) return static_cast<int>(v);
    int32_t n;
    std::memcpy(&n, record_end(l) - WIDE_LEN_BYTES, sizeof n);
    return n;
}

// A packed record's length fits its byte: its room is less than 256.
inline line_len& line_len::operator=(int len) {
    line_rec* l = rec();
    if (is_packed(l)) {
        set_record_byte(l, PACKED_LEN_AT, len);
        return *this;
    }
    uint32_t shape = record_word(l, SHAPE_AT);
    if ((shape & 0xFFFF) != LEN_WIDE) {
        set_record_word(l, SHAPE_AT, (shape & 0xFFFF0000) | static_cast<uint32_t>(len));
        return *this;
    }
    auto* end = const_cast<char*>(record_end(l));
    int32_t n = len;
    std::memcpy(end - WIDE_LEN_BYTES, &n, sizeof n);
    return *this;
}

inline line_indent::operator int() const {
    const line_rec* l = rec();
    if (!is_packed(l)) return static_cast<int>(record_word(l, SHAPE_AT) >> 16);
    if (shape_of(l) & PACKED_DETACHED) return detached_of(l).indent;
    return record_byte(l, PACKED_INDENT_AT);
}

// A packed line's link that its head can say is set there at once; the
// rest go by the side table.
inline line_next& line_next::operator=(const line_rec* to) {
    line_rec* l = rec();
    if (!is_packed(l)) {
        set_record_word(l, NEXT_AT, unit_of(to));
        return *this;
    }
    uint32_t shape = shape_of(l);
    const char* beside = reinterpret_cast<const char*>(l) + size_t{shape & PACKED_UNITS} * LINE_UNIT;
    if ((shape & PACKED_DETACHED) || (to && reinterpret_cast<const char*>(to) != beside)) {
        set_packed_next(l, to);
        return *this;
    }
    set_shape(l, to ? shape & ~PACKED_NO_NEXT : shape | PACKED_NO_NEXT);
    return *this;
}

inline line_prev& line_prev::operator=(const line_rec* to) {
    line_rec* l = rec();
    if (!is_packed(l)) {
        set_record_word(l, PREV_AT, unit_of(to));
        return *this;
    }
    uint32_t shape = shape_of(l);
    if (shape & PACKED_DETACHED) {
        set_packed_prev(l, to);
        return *this;
    }
    if (!to) {
        set_shape(l, shape | PACKED_NO_PREV);
        return *this;
    }
    size_t back = static_cast<size_t>(reinterpret_cast<const char*>(l) - reinterpret_cast<const char*>(to));
    if (back > PACKED_MOST || back != record_bytes(to)) {
        set_packed_prev(l, to);
        return *this;
    }
    shape &= ~(PACKED_NO_PREV | (PACKED_UNITS << PREV_UNITS_SHIFT));
    set_shape(l, shape | static_cast<uint32_t>(back / LINE_UNIT) << PREV_UNITS_SHIFT);
    return *this;
}

inline line_next::operator line_rec*() const {
    const line_rec* l = rec();
    if (!is_packed(l)) return line_at_unit(record_word(l, NEXT_AT));
    uint32_t shape = shape_of(l);
    if (!(shape & (PACKED_DETACHED | PACKED_NO_NEXT)))
        return reinterpret_cast<line_rec*>(const_cast<char*>(reinterpret_cast<const char*>(l)) + size_t{shape & PACKED_UNITS} * LINE_UNIT);
    return (shape & PACKED_DETACHED) ? line_at_unit(detached_of(l).next) : nullptr;
}

inline line_prev::operator line_rec*() const {
    const line_rec* l = rec();
    if (!is_packed(l)) return line_at_unit(record_word(l, PREV_AT));
    uint32_t shape = shape_of(l);
    if (!(shape & (PACKED_DETACHED | PACKED_NO_PREV))) {
        size_t back = size_t{(shape >> PREV_UNITS_SHIFT) & PACKED_UNITS} * LINE_UNIT;
        return reinterpret_cast<line_rec*>(const_cast<char*>(reinterpret_cast<const char*>(l)) - back);
    }
    return (shape & PACKED_DETACHED) ? line_at_unit(detached_of(l).prev) : nullptr;
}

// A line whose bytes as read differ from what its text and form give back
// keeps them at the end of its record, before its tail: the bytes, then
// their count in 4 bytes. Editing never touches them; the writer uses them
// only while they still read as the line's text.
constexpr size_t STASH_COUNT_BYTES = 4;

inline uint32_t stash_size(const line_rec* l) {
    if (!(l->form & F_STASH)) return 0;
    uint32_t n;
    std::memcpy(&n, record_end(l) - tail_bytes(l) - STASH_COUNT_BYTES, sizeof n);
    return n;
}

inline std::string_view line_stash(const line_rec* l) {
    size_t n = stash_size(l);
    const char* end = record_end(l) - tail_bytes(l) - STASH_COUNT_BYTES;
    return {end - n, n};
}

// Characters of text the record has room for.
inline size_t line_room(const line_rec* l) {
    size_t stash = (l->form & F_STASH) ? stash_size(l) + STASH_COUNT_BYTES : 0;
    return record_bytes(l) - header_bytes(l) - tail_bytes(l) - stash;
}

// Where a read left a new buffer's lines, so the crash journal can number
// them as read without walking them all: runs of records that lie one
// after another, and each line's record size in units (0 for a record too
// big to say so, which is a run of its own). Runs are sorted by address.
struct layout_run {
    const char* first;  // the run's first record
    const char* end;    // just past its last
    uint32_t index;     // the first's number in reading order
};
struct read_layout {
    std::vector<layout_run> runs;
    std::vector<uint8_t> units;
    bool empty() const { return units.empty(); }
};

// Where the cursor stood in a buffer: its line, and the window around it as
// the editor showed it. A buffer not current keeps one, so does a mark and an
// undo step. The store follows line and lnum as lines come and go; the rest
// it keeps as the editor handed it.
struct place_rec {
    line_rec* line = nullptr;  // the cursor's line
    int lnum = 0;              // its visible line number
    int sx = 0;                // cursor column on screen
    int sy = 0;                // cursor row in the window
    int scr_top = 0;           // visible line on the window's first row
    int left_edge = 0;         // first text column shown
    int right_edge = 0;        // last text column shown
};

// One buffer: a file, a scratch text, a clone or the trash can.
struct buf_rec {
    buf_rec* next;              // next buffer in the list
    buf_rec* prev;              // previous buffer
    snap_rec* first_snap;       // head of the fold list
    line_rec* first_line;       // first line of the main list
    line_rec* last_line;        // last line of the main list
    blok_rec* blok;             // block descriptor, made on first use
    mark_rec* first_mark;       // head of the mark list
    lrelate_rec* first_lrelate; // head of the line-relation list
    wrelate_rec* first_wrelate; // head of the word-relation list
    int file_index;             // name in the file-name table
    place_rec saved;            // its cursor while not current; its line is where transfers insert
    int line_cnt;               // lines held, hidden ones included
    int vis_cnt;                // lines on the main list
    int snap_cnt;               // length of the fold list
    int mark_cnt;               // length of the mark list
    int text_changed;           // text changed since last written
    int info_changed;           // folds or relations changed since last written
    int editable;               // 1 editable, 0 view only
    int backed_up;              // a backup was made in this run
    int lrelate_cnt;            // length of the line-relation list
    int wrelate_cnt;            // length of the word-relation list
    int crlf;                   // the file read ended its first line with CR LF
    int tabbed;                 // most indented lines read were indented by tabs
    int unended;                // the file read had no line feed after its last line
    snap_rec* last_snap;        // tail of the fold list, for appends
    disk_stamp disk;            // its file as read or last written
    disk_stamp disk_told;       // the changed file last reported, so it is told once
    disk_stamp hashed_disk;     // disk as the reader hashed the file's bytes ({}: not hashed)
    uint64_t read_hash = 0;     // that hash, good while disk is still hashed_disk
    read_layout laid;           // its lines as the read left them, until the first change
    std::string side_moved_from;  // side file read where older versions kept it, moved at the next save
    long saved_text_state = -1;   // the undo history's state of its text when last unchanged, -1 unknown
    long saved_info_state = -1;   // the same for its folds and relations
};

// One fold: the hidden run hangs off fold_line, linked in text order.
struct snap_rec {
    snap_rec* next;          // next fold of the buffer
    line_rec* fold_line;     // the visible line heading the fold
    line_rec* last_hidden;   // last line of the hidden run
    line_rec* first_hidden;  // first line of the hidden run
    int hidden_cnt;          // lines in the run, a fold line inside counting once
    int indent;              // fold line's indent when the fold was made
    snap_rec* prev;          // previous fold of the buffer, for unlinking
};

// One mark, named by a key: the place the cursor had when it was set.
struct mark_rec : place_rec {
    mark_rec* next = nullptr;
    int tag = 0;
};

// One half of a line relation.
struct lrelate_rec {
    lrelate_rec* next;
    line_rec* line;         // the line carrying the relation
    line_rec* target_line;  // the partner line, none until found
    int target_file;        // file-name index of the partner's buffer
    int target_lnum;        // partner's line number when made
    int lnum;               // text-order number of line, for the side file
    int link_id;            // shared by both halves
};

// One word relation: a word that leads to a line.
struct wrelate_rec {
    wrelate_rec* next;
    line_rec* line;       // the line the word leads to
    int target_lnum;      // fallback line number
    int lnum;             // text-order number of line, for the side file
    std::string word;
};

// The block region of a buffer.
struct blok_rec {
    line_rec* first_line;
    line_rec* last_line;
    int first_col;
    int last_col;
    int bloked;  // the region's lines carry L_BLOK
    int box;     // a column range rather than whole lines
};

// The core editing state.
struct core_state {
    buf_rec* buf_head = nullptr;          // first buffer: the trash can
    int buf_cnt = 0;                      // buffers in the list
    buf_rec* on_buf = nullptr;            // current buffer
    int on_bnum = 1;                      // its number
    int last_bnum = 1;                    // buffer current before the last switch
    buf_rec* trash = nullptr;             // the trash can
    buf_rec* tagged_buf = nullptr;        // destination of block transfers
    line_rec* on_line = nullptr;          // current line
    int on_lnum = 0;                      // its visible line number
    std::deque<std::string> fname;        // file-name table; entries never move
    int fname_cnt = 0;                    // entries in use
    std::unordered_map<std::string, int> fname_lookup;  // each name's index, so finding one costs no walk
};
extern core_state core;

inline buf_rec*& buf_head = core.buf_head;
inline int& buf_cnt = core.buf_cnt;
inline buf_rec*& on_buf = core.on_buf;
inline int& on_bnum = core.on_bnum;
inline buf_rec*& trash = core.trash;
inline buf_rec*& tagged_buf = core.tagged_buf;
inline line_rec*& on_line = core.on_line;
inline int& on_lnum = core.on_lnum;

// How the store, which draws nothing and asks nothing, reaches the editor
// around it. The message line installs failure at start-up: a failure's text
// is shown, and with wait the notice waits for a key; it returns nonzero when
// that key asked for no more notices of the kind (a long read's warnings).
// The window installs replaced and gone, since it holds references to lines:
// a record took another's place (replaced), or a line left buf (gone, with
// the lines that were before and after it). It shows the progress of a long
// read (text, written where the cursor is), and gives undo the cursor's place
// as it stands (here), puts the cursor at a place kept (go), and tells whether
// the folds are shown open for a while (folds_open). The terminal tells
// whether the editor was told to end (ending, so a long read stops), where
// the characters of a text begin, how many bytes they take and how many cells
// a text takes, which depend on its locale; the window maps a line's columns
// to screen cells and back. Unset hooks do nothing (every byte is a character
// and a cell, the place is the current line alone, the folds are never open),
// so the store runs
// alone under its own tests.
struct store_hooks {
    int (*failure)(const char* text, int wait) = nullptr;
    void (*progress)(const char* text) = nullptr;
    void (*replaced)(const line_rec* old, line_rec* nw) = nullptr;
    void (*gone)(const buf_rec* buf, const line_rec* line, line_rec* prev, line_rec* next) = nullptr;
    place_rec (*here)() = nullptr;
    void (*go)(const place_rec& place) = nullptr;
    int (*folds_open)() = nullptr;
    int (*ending)() = nullptr;
    int (*char_start)(const char* text, int len, int p) = nullptr;
    int (*char_size)(const char* text, int len, int p) = nullptr;
    int (*col_of_cell)(const line_rec* l, int cell) = nullptr;
    int (*cell_of_col)(const line_rec* l, int col) = nullptr;
    int (*width)(const char* text, int len) = nullptr;
};
extern store_hooks hooks;

// A failure the store met, through the failure hook; nonzero when the user
// dismissed a waiting notice asking for no more of its kind.
int report_failure(const char* text, int wait);
// The cursor's place, and the cursor put at a place, through the window's
// hooks (alone: the current line and its number).
place_rec cursor_here();
void cursor_to(const place_rec& place);
// Nonzero while the folds are shown open for a while, through the window.
int folds_shown_open();
// Progress of a long read, through the progress hook.
void report_progress(const char* text);
// Nonzero once the editor was told to end, through the ending hook.
int ending_requested();
// The first byte of the character byte p of text lies in, and the bytes of
// the character that starts at p (at least 1), through the character hooks.
int text_char_start(const char* text, int len, int p);
int text_char_size(const char* text, int len, int p);
// The column of l's text at screen cell `cell`, through the window's hook
// (alone: a column is a cell).
int text_col_of_cell(const line_rec* l, int cell);
// The first screen cell of the character text column col of l lies in,
// through the window's hook (alone: a cell is a column).
int text_cell_of_col(const line_rec* l, int col);
// The cells a text takes on the message line, through the terminal's hook
// (alone: a byte is a cell).
int text_width(const std::string& text);

// The file-name table: append-only, so an index names one string for the run.
int get_file_index(const char* name);
// The decimal number at the start of s (an optional sign, then digits),
// clamped to the range of int instead of overflowing; 0 when there is none.
int clamped_number(const char* s);
const char* get_file_name(int index);
