// The line store: making, removing and transferring lines, folds and column
// ranges. Every change to the set of lines of a buffer passes through here, so
// this is where counts, fold linkage, block ends, screen references, marks and
// relations are kept consistent with each other. Below the store, in a section
// of its own, the editing commands built on it.
#include "modify.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "input.h"
#include "marks.h"
#include "output.h"
#include "relate.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"
#include "undo.h"

modify_state modi;

namespace {

constexpr size_t HEADER_BYTES = offsetof(line_rec, text);

bool both_trash_delete(int mode, const buf_rec* from, const buf_rec* to) {
    return mode == X_DELETE && from == trash && to == trash;
}

// Line records are carved from large blocks instead of one malloc each: a big
// file then pays no malloc header or rounding per line, and far fewer page
// faults. Freed records are kept by size for the next line of that size.
// Records too big for that are malloc'd one by one.
constexpr size_t BLOCK_BYTES = 4 << 20;
constexpr size_t HUGE_PAGE_BYTES = 2 << 20;
constexpr size_t LARGEST_CARVED = 64 << 10;
constexpr size_t LARGEST_IN_UNITS = (LINE_MIB_CODES - 1) * LINE_UNIT;
constexpr size_t MIB = 1 << 20;

// The bytes of a record with room characters of text, rounded as its size
// code can say it; 0 when no size code reaches that far.
size_t bytes_for_room(size_t room) {
    size_t bytes = HEADER_BYTES + room;
    if (bytes <= LARGEST_IN_UNITS) return (bytes + LINE_UNIT - 1) & ~(LINE_UNIT - 1);
    size_t mib = (bytes + MIB - 1) / MIB;
    if (mib - LINE_MIB_BASE >= LINE_SIZE_CODES - LINE_MIB_CODES) return 0;
    return mib * MIB;
}

uint32_t size_code(size_t bytes) {
    if (bytes <= LARGEST_IN_UNITS) return static_cast<uint32_t>(bytes / LINE_UNIT);
    return static_cast<uint32_t>(LINE_MIB_CODES + bytes / MIB - LINE_MIB_BASE);
}

size_t size_class(size_t bytes) { return bytes / LINE_UNIT; }

bool new_block() {
    void* block = std::aligned_alloc(HUGE_PAGE_BYTES, BLOCK_BYTES);
    if (!block) return false;
    try {
        modi.chunks.push_back(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return false;
    }
    madvise(block, BLOCK_BYTES, MADV_HUGEPAGE);
    ASAN_POISON_MEMORY_REGION(block, BLOCK_BYTES);
    modi.carve = static_cast<char*>(block);
    modi.carve_end = modi.carve + BLOCK_BYTES;
    return true;
}

void* carve_record(size_t bytes) {
    size_t cls = size_class(bytes);
    if (cls < modi.free_recs.size() && modi.free_recs[cls]) {
        line_rec* reused = modi.free_recs[cls];
        ASAN_UNPOISON_MEMORY_REGION(reused, bytes);
        modi.free_recs[cls] = reused->next;
        return reused;
    }
    if (static_cast<size_t>(modi.carve_end - modi.carve) < bytes && !new_block()) return nullptr;
    void* fresh = modi.carve;
    modi.carve += bytes;
    ASAN_UNPOISON_MEMORY_REGION(fresh, bytes);
    return fresh;
}

// One record with room for at least room characters of text; none when memory
// runs out.
line_rec* alloc_record(size_t room) {
    size_t bytes = bytes_for_room(room);
    if (bytes == 0 || record_alloc_fails()) return nullptr;
    void* mem = bytes <= LARGEST_CARVED ? carve_record(bytes) : std::malloc(bytes);
    if (!mem) return nullptr;
    auto* line = static_cast<line_rec*>(mem);
    line->alloc_size = size_code(bytes);
    line->form = 0;
    line->flags = 0;
    return line;
}

// Room for a line of len characters and, when it keeps one, its stash.
size_t room_with_stash(int len, std::string_view stash) {
    return static_cast<size_t>(len) + (stash.empty() ? 0 : stash.size() + STASH_COUNT_BYTES);
}

// Stores the bytes as read at the record's very end, where growth of the
// text never reaches them.
void put_stash(line_rec* line, std::string_view stash) {
    if (stash.empty()) return;
    char* end = reinterpret_cast<char*>(line) + record_bytes(line) - STASH_COUNT_BYTES;
    auto n = static_cast<uint32_t>(stash.size());
    std::memcpy(end - n, stash.data(), n);
    std::memcpy(end, &n, sizeof n);
    line->form |= F_STASH;
}

// A line linked after a line of the block region other than its last lies
// inside the region, so it belongs to it.
bool inside_blok(const buf_rec* buf, const line_rec* after) {
    const blok_rec* b = buf->blok;
    return b && b->bloked && after && (after->flags & L_BLOK) && after != b->last_line;
}

// Sets or clears L_BLOK on count lines of the main list from first.
void flag_blok(buf_rec* buf, line_rec* first, int count, bool on) {
    for (line_rec* l = first; l && count > 0; l = l->next, --count) set_flag(buf, l, L_BLOK, on);
}

// Folds whose hidden run points forward at old_next are made to point at
// new_next; needed only when the line before the change is a fold line.
void relink_fold_ends(buf_rec* buf, const line_rec* old_next, line_rec* new_next) {
    for (snap_rec* s = buf->first_snap; s; s = s->next)
        if (s->last_hidden && s->last_hidden->next == old_next) s->last_hidden->next = new_next;
}

void carry_relations(buf_rec* buf, const line_rec* old, line_rec* nw) {
    for (wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (w->line == old) w->line = nw;
    for (lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (r->line == old) r->line = nw;
}

void carry_marks(buf_rec* buf, const line_rec* old, line_rec* nw) {
    for (mark_rec* m = buf->first_mark; m; m = m->next)
        if (m->line == old) m->line = nw;
}

void drop_marks(buf_rec* buf, const line_rec* line) {
    for (mark_rec* m = buf->first_mark; m;) {
        mark_rec* next = m->next;
        if (m->line == line) unlink_mark(buf, m);
        m = next;
    }
}

void drop_relations(buf_rec* buf, const line_rec* line) {
    for (wrelate_rec* w = buf->first_wrelate; w;) {
        wrelate_rec* next = w->next;
        if (w->line == line) unlink_wrelate(buf, w);
        w = next;
    }
    for (lrelate_rec* r = buf->first_lrelate; r;) {
        lrelate_rec* next = r->next;
        if (r->line == line) unlink_lrelate(buf, r);
        r = next;
    }
}

// Everything outside the neighbours' links that may name a line record moves
// to its replacement.
void carry_references(buf_rec* buf, line_rec* old, line_rec* nw) {
    line_replaced(old, nw);
    if (hooks.replaced) hooks.replaced(old, nw);
    if (buf->first_line == old) buf->first_line = nw;
    if (buf->last_line == old) buf->last_line = nw;
    if (buf->saved_line == old) buf->saved_line = nw;
    if (buf->blok) {
        if (buf->blok->first_line == old) buf->blok->first_line = nw;
        if (buf->blok->last_line == old) buf->blok->last_line = nw;
    }
    if (old->flags & L_SNAP) move_fold_line(buf, old, nw);
    if (old->flags & L_RELATE) carry_relations(buf, old, nw);
    if (old->flags & L_MARK) carry_marks(buf, old, nw);
}

// The region's ends move outward off a line that goes; a one-line region
// moves as a whole. The line an end moves onto joins the region.
void move_blok_ends(buf_rec* buf, const line_rec* line, line_rec* prev, line_rec* next) {
    blok_rec* b = buf->blok;
    bool was_first = b->first_line == line;
    bool was_last = b->last_line == line;
    if (was_first) b->first_line = prev ? prev : next;
    if (was_last) b->last_line = was_first ? b->first_line : (next ? next : prev);
    // The buffer's last line went: no region is left.
    if (!b->first_line && !b->last_line) b->bloked = b->box = 0;
    if (!b->bloked) return;
    if (was_first && b->first_line) set_flag(buf, b->first_line, L_BLOK, true);
    if (was_last && b->last_line) set_flag(buf, b->last_line, L_BLOK, true);
}

// The end line of a fold: its last hidden line, or, when that is a fold line
// itself, that fold's end line, and so on down.
line_rec* fold_end(const buf_rec* buf, line_rec* fold_line) {
    line_rec* end = fold_line;
    while (end->flags & L_SNAP) {
        snap_rec* s = find_snap(buf, end);
        if (!s) break;
        end = s->last_hidden;
    }
    return end;
}

// A new record, or none with the failure reported.
line_rec* new_line_record(size_t room) {
    line_rec* line = alloc_record(room);
    if (!line) report_failure("Error alloc'ing memory for a line.", 1);
    return line;
}

void fill_line(line_rec* line, const char* text, int indent, int len) {
    line->indent = indent;
    line->len = len;
    if (len > 0) std::memcpy(line->text, text, len);
}

// nw takes old's place everywhere; the history keeps old to put back.
void replace_record(buf_rec* buf, line_rec* old, line_rec* nw) {
    swap_record(buf, old, nw);
    note_replaced(buf, nw, old);
    if (!recording(buf)) free_line(old);
}

// A copy of line in a record with room for new_len characters and some to
// spare for the next growth (a little for short lines, an eighth for long ones
// so that typing along a long line does not copy it at every key), that takes
// the old record's place everywhere; none when it cannot be made.
line_rec* move_to_larger_record(buf_rec* buf, line_rec* line, int new_len) {
    size_t len = static_cast<size_t>(new_len);
    line_rec* grown = alloc_record(len + 3 + len / 8);
    if (!grown) return nullptr;
    uint32_t size = grown->alloc_size;
    std::memcpy(grown, line, HEADER_BYTES + line->len);
    grown->alloc_size = size;
    grown->form &= ~F_STASH;
    replace_record(buf, line, grown);
    return grown;
}

// The two parts of a line split by a column range, indent counted as columns.
struct split_line {
    int taken_indent = 0;
    int kept_indent = 0;
    std::string taken;
    std::string kept;
};

// The column of the first byte of the character at column col.
int char_start_col(const line_rec* l, int col) {
    int p = col - l->indent;
    return p > 0 ? l->indent + utf8_char_start(l->text, l->len, p) : col;
}

// A column range whose ends fall inside characters takes them whole.
void whole_characters(const line_rec* l, int& start, int& end) {
    start = char_start_col(l, start);
    int p = end - l->indent;
    if (p <= 0 || p >= l->len) return;
    int lead = utf8_char_start(l->text, l->len, p);
    if (lead != p) end = l->indent + lead + utf8_char_size(l->text, l->len, lead);
}

split_line split_columns(const line_rec* line, int start, int end) {
    split_line part;
    int width = line->indent + line->len;
    for (int col = 0; col < width; ++col) {
        bool inside = col >= start && col < end;
        if (col < line->indent) {
            ++(inside ? part.taken_indent : part.kept_indent);
            continue;
        }
        (inside ? part.taken : part.kept) += line->text[col - line->indent];
    }
    return part;
}

void advance_saved_lnum(buf_rec* to) {
    if (to->line_cnt > 1) ++to->saved_lnum;
}

// Inserts the taken columns into the destination's saved line at the saved
// cursor column; returns the line that received them, or none when memory ran out.
line_rec* insert_box_row(buf_rec* to, const split_line& part) {
    line_rec* dest = to->saved_line;
    int k = char_start_col(dest, to->saved_sx + to->saved_left_edge);
    std::string piece(part.taken_indent, ' ');
    piece += part.taken;
    bool pad = k < dest->indent + dest->len;
    if (pad && static_cast<int>(piece.size()) < box_width) piece.resize(box_width, ' ');
    line_rec* grown =
        stuff_chars_in_line(to, dest, k - dest->indent, piece.data(), static_cast<int>(piece.size()));
    if (!grown) return nullptr;
    if (grown == to->last_line) {
        to->saved_line = grown;
        box_insert = 2;
        return grown;
    }
    to->saved_line = grown->next;
    advance_saved_lnum(to);
    return grown;
}

// Delivers the taken columns to the destination; returns the line that
// received them, or none (and the destination's saved line as it was) when
// memory ran out.
line_rec* deliver_columns(buf_rec* to, const split_line& part) {
    line_rec* before = to->saved_line;
    if (box_insert && !to->saved_line) box_insert = 2;
    line_rec* received = nullptr;
    if (box_insert == 1) {
        received = insert_box_row(to, part);
    } else {
        int indent = box_insert ? to->saved_sx + to->saved_left_edge : part.taken_indent;
        received = add_line(to, before, part.taken.data(), indent, static_cast<int>(part.taken.size()));
        if (received) {
            to->saved_line = received;
            advance_saved_lnum(to);
        }
    }
    if (!received) to->saved_line = before;
    return received;
}

// The source line is rebuilt from its kept columns in a new record that takes
// its place; none when memory ran out (the line is then unchanged).
line_rec* rebuild_source(buf_rec* from, line_rec* line, const split_line& part) {
    int kept = static_cast<int>(part.kept.size());
    line_rec* nw = new_line_record(static_cast<size_t>(kept));
    if (!nw) return nullptr;
    fill_line(nw, part.kept.data(), part.kept_indent, kept);
    if (line->flags & L_MARK) drop_marks(from, line);
    nw->flags = line->flags;
    nw->form = line->form & F_STYLE;
    replace_record(from, line, nw);
    return nw;
}

// A box row inserted into the very line it is taken from: the source is
// rebuilt first, so the insertion lands in the record that stays.
line_rec* insert_into_itself(int mode, buf_rec* buf, line_rec* line, const split_line& part) {
    if (mode != X_COPY) {
        line_rec* nw = rebuild_source(buf, line, part);
        if (!nw) return line;
        line = nw;
    }
    line_rec* received = deliver_columns(buf, part);
    return received ? received : line;
}

}  // namespace

bool record_alloc_fails() {
    ++modi.record_requests;
    return modi.fail_record_at > 0 && modi.record_requests == modi.fail_record_at;
}

void free_line(line_rec* line) {
    forget_line(line);
    size_t bytes = record_bytes(line);
    if (bytes > LARGEST_CARVED) {
        std::free(line);
        return;
    }
    size_t cls = size_class(bytes);
    if (cls >= modi.free_recs.size()) modi.free_recs.resize(cls + 1, nullptr);
    line->next = modi.free_recs[cls];
    modi.free_recs[cls] = line;
    ASAN_POISON_MEMORY_REGION(line, bytes);
}

void release_line_store() {
    for (void* block : modi.chunks) std::free(block);
    modi.chunks.clear();
    modi.free_recs.clear();
    modi.carve = modi.carve_end = nullptr;
}

line_rec* remove_line(buf_rec* buf, line_rec* line) {
    line_rec* prev = line->prev;
    line_rec* next = line->next;
    if (buf->blok) {
        note_blok(buf);
        move_blok_ends(buf, line, prev, next);
    }
    if (line->flags & L_RELATE) drop_relations(buf, line);
    if (line->flags & L_MARK) drop_marks(buf, line);
    note_unlinked(buf, line, prev);
    unlink_line(buf, line);
    // The history keeps the record to put back; references elsewhere go.
    if (recording(buf))
        forget_line(line);
    else
        free_line(line);
    if (buf->line_cnt > 0) return next ? next : prev;
    return nullptr;
}

void unlink_line(buf_rec* buf, line_rec* line) {
    line_rec* prev = line->prev;
    line_rec* next = line->next;
    if (prev && (prev->flags & L_SNAP)) relink_fold_ends(buf, line, next);
    if (buf->first_line == line) buf->first_line = next;
    if (buf->last_line == line) buf->last_line = prev;
    if (buf->saved_line == line) buf->saved_line = next ? next : prev;
    if (hooks.gone) hooks.gone(buf, line, prev, next);
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    --buf->line_cnt;
    --buf->vis_cnt;
    if (buf->line_cnt == 0) buf->first_line = buf->last_line = buf->saved_line = nullptr;
}

void link_line(buf_rec* buf, line_rec* line, line_rec* after) {
    line->prev = nullptr;
    line->next = nullptr;
    if (buf->line_cnt > 0) {
        line->prev = after;
        line->next = after ? after->next : buf->first_line;
        if (after) after->next = line;
        if (line->next) line->next->prev = line;
    }
    if (!line->next) buf->last_line = line;
    if (!line->prev)
        buf->first_line = line;
    else if (line->prev->flags & L_SNAP)
        relink_fold_ends(buf, line->next, line);
    ++buf->line_cnt;
    ++buf->vis_cnt;
}

void swap_record(buf_rec* buf, line_rec* from, line_rec* to) {
    to->prev = from->prev;
    to->next = from->next;
    if (to->prev) to->prev->next = to;
    if (to->next) to->next->prev = to;
    if (to->prev && (to->prev->flags & L_SNAP)) relink_fold_ends(buf, from, to);
    carry_references(buf, from, to);
}

namespace {

// Links a filled record into buf after after (none: at the start) as a line
// of the step; one inside the block region joins it.
line_rec* place_line(buf_rec* buf, line_rec* after, line_rec* line) {
    link_line(buf, line, after);
    note_linked(buf, line);
    if (inside_blok(buf, line->prev)) set_flag(buf, line, L_BLOK, true);
    return line;
}

// A copy of model after after, with its form and its bytes as read.
line_rec* copy_line(buf_rec* to, line_rec* after, const line_rec* model) {
    std::string_view stash = line_stash(model);
    line_rec* line = new_line_record(room_with_stash(model->len, stash));
    if (!line) return nullptr;
    put_stash(line, stash);
    fill_line(line, model->text, model->indent, model->len);
    line->form = (model->form & ~F_STASH) | (line->form & F_STASH);
    return place_line(to, after, line);
}

// A new line takes the style of the line it follows (or precedes, at the
// start); the only line of a buffer takes the buffer's line end.
uint32_t neighbour_style(const buf_rec* buf, const line_rec* line) {
    const line_rec* model = line->prev ? line->prev : line->next;
    if (model) return model->form & F_STYLE;
    return buf->crlf ? F_CRLF : 0;
}

}  // namespace

line_rec* add_line(buf_rec* buf, line_rec* after, const char* text, int indent, int len) {
    line_rec* line = new_line_record(static_cast<size_t>(len));
    if (!line) return nullptr;
    fill_line(line, text, indent, len);
    place_line(buf, after, line);
    line->form = neighbour_style(buf, line);
    return line;
}

line_rec* add_read_line(buf_rec* buf, line_rec* after, const read_line& read) {
    line_rec* line = new_line_record(room_with_stash(read.len, read.stash));
    if (!line) return nullptr;
    put_stash(line, read.stash);
    fill_line(line, read.text, read.indent, read.len);
    place_line(buf, after, line);
    line->form |= read.form;
    return line;
}

line_rec* xfer_line(int mode, buf_rec* from, buf_rec* to, line_rec* line) {
    if (from->line_cnt == 0) return line;
    if (!both_trash_delete(mode, from, to)) {
        line_rec* copy = copy_line(to, to->saved_line, line);
        to->saved_line = copy;
        if (!copy) return line;
        advance_saved_lnum(to);
    }
    if (mode == X_COPY) return line;
    return remove_line(from, line);
}

line_rec* xfer_snap(int mode, buf_rec* from, buf_rec* to, line_rec* fold_line) {
    bool discard = both_trash_delete(mode, from, to);
    // A fold moved onto its own line arrives after the line before it, since
    // the fold line itself goes.
    line_rec* start = to->saved_line == fold_line && mode == X_MOVE ? fold_line->prev : to->saved_line;
    line_rec* stop = fold_line->next;
    line_rec* end = fold_end(from, fold_line);
    line_rec* result = fold_line;
    line_rec* last_arrived = start;
    scnt = 0;
    int p = 0;
    for (line_rec* c = fold_line; c != stop;) {
        line_rec* next = c->next;
        if (c->flags & L_SNAP) {
            snap_rec* s = find_snap(from, c);
            push_scratch(p, s ? s->hidden_cnt : 0);
            set_flag(from, c, L_BLOK, false);
            if (mode == X_COPY) {
                next = s ? s->first_hidden : c->next;
            } else {
                unsnap(from, c);
                next = c->next;
            }
        }
        int lnum = to->saved_lnum;
        result = xfer_line(mode, from, to, c);
        to->saved_lnum = lnum;
        if (!discard) {
            if (!to->saved_line) {
                // Out of memory: what arrived stays, unfolded, in order.
                to->saved_line = last_arrived;
                scnt = 0;
                return result;
            }
            last_arrived = to->saved_line;
            if (!stop && from == to && !to->saved_line->next) stop = to->saved_line;
        }
        ++p;
        if (c == end) break;
        c = next;
    }
    if (discard) return result;
    // A fold arriving inside the destination's block region: the lines it
    // hides leave the region, the fold line stays in it.
    bool in_blok = inside_blok(to, start);
    if (in_blok) flag_blok(to, start->next, p, false);
    int before = to->vis_cnt;
    line_rec* top = resnap(to, to->saved_line, start, p);
    if (in_blok) flag_blok(to, start->next, p - (before - to->vis_cnt), true);
    if (top) to->saved_line = top;
    if (to->vis_cnt > 1) ++to->saved_lnum;
    return result;
}

line_rec* xfer_chars(int mode, buf_rec* from, buf_rec* to, line_rec* line, int start, int end) {
    whole_characters(line, start, end);
    split_line part = split_columns(line, start, end);
    bool deliver = !both_trash_delete(mode, from, to);
    if (deliver && box_insert == 1 && from == to && to->saved_line == line)
        return insert_into_itself(mode, from, line, part);
    if (deliver && !deliver_columns(to, part)) return line;
    if (mode == X_COPY) return line;
    line_rec* nw = rebuild_source(from, line, part);
    return nw ? nw : line;
}

line_rec* stuff_chars_in_line(buf_rec* buf, line_rec* line, int p, const char* s, int n) {
    std::string piece(s, n);
    int indent = line->indent;
    if (p < -indent) p = -indent;
    if (p < 0) {
        indent += p;
        piece.append(-p, ' ');
        p = 0;
    }
    int count = static_cast<int>(piece.size());
    long long wanted = static_cast<long long>(std::max(p, line->len)) + count;
    if (wanted > INT_MAX) {
        report_failure("out of memory", 1);
        return nullptr;
    }
    int new_len = static_cast<int>(wanted);
    if (line_room(line) < static_cast<size_t>(new_len)) {
        line = move_to_larger_record(buf, line, new_len);
        if (!line) {
            report_failure("out of memory", 1);
            return nullptr;
        }
    }
    note_text(buf, line);
    line->indent = indent;
    if (p > line->len)
        std::memset(line->text + line->len, ' ', p - line->len);
    else
        std::memmove(line->text + p + count, line->text + p, line->len - p);
    std::memcpy(line->text + p, piece.data(), count);
    line->len = new_len;
    return line;
}

void set_indent(buf_rec* buf, line_rec* line, int indent) {
    note_text(buf, line);
    line->indent = indent;
}

void erase_chars(buf_rec* buf, line_rec* line, int p, int n) {
    note_text(buf, line);
    std::memmove(line->text + p, line->text + p + n, line->len - p - n);
    line->len -= n;
}

void replace_chars(buf_rec* buf, line_rec* line, int p, const char* s, int n) {
    note_text(buf, line);
    std::memcpy(line->text + p, s, n);
}

void set_text(buf_rec* buf, line_rec* line, const char* s, int n) {
    note_text(buf, line);
    std::memcpy(line->text, s, n);
    line->len = n;
}

void flag_run::finish() {
    if (count > 0) note_flag_run(buf, first, last, count, bit, !on);
    count = 0;
}

void set_flag(buf_rec* buf, line_rec* line, uint16_t bit, bool on) {
    if (((line->flags & bit) != 0) == on) return;
    note_flags(buf, line);
    if (on)
        line->flags |= bit;
    else
        line->flags &= ~bit;
}

void goto_line(int n) {
    if (on_buf->vis_cnt == 0 || n <= 0) {
        on_lnum = 0;
        on_line = on_buf->first_line;
        return;
    }
    if (n >= on_buf->vis_cnt - 1) {
        on_lnum = on_buf->vis_cnt - 1;
        on_line = on_buf->last_line;
        return;
    }
    for (; on_lnum < n; ++on_lnum) on_line = on_line->next;
    for (; on_lnum > n; --on_lnum) on_line = on_line->prev;
}

int expand_tab(int col) { return (col / 8 + 1) * 8; }

// ---------------------------------------------------------------------------
// Editing: insert mode, deleting characters and lines into the trash can,
// putting text back, replacing one character, splitting and joining lines.
// Every command works on the current line and draws only what it changed.

namespace {

constexpr int K_LINE_FEED = 10;
constexpr int K_BACKSPACE = 8;
constexpr int K_TAB = 9;
constexpr int K_ENTER = 13;
constexpr int K_CTRL_O = 15;
constexpr int K_CTRL_P = 16;
constexpr int K_ESC = 27;
constexpr int YANK_MAX = 200;    // characters y puts back at most
constexpr int WINDOW_STEP = 30;  // columns the window moves while typing or backspacing

// On a screen narrower than two steps the window moves by half its width, so
// the cursor still lands on it.
int window_step() { return std::max(1, std::min(WINDOW_STEP, sc_width / 2)); }

int cursor_col() { return left_edge + sx; }
int line_end(const line_rec* l) { return l->indent + l->len; }
bool is_arrow(int k) { return k == K_UP || k == K_DOWN || k == K_LEFT || k == K_RIGHT; }
bool is_enter(int k) { return k == K_ENTER || k == K_LINE_FEED; }
// Fold, marked and block lines are neither split nor joined.
bool pinned(const line_rec* l) { return l->flags & (L_SNAP | L_MARK | L_BLOK); }

void forget_drawn(line_rec* l) { l->flags &= ~(L_SHOWN | L_REDRAW); }

// The line shown on row y (at or below the cursor's row), or none past the end.
line_rec* line_on_row(int y) {
    if (on_buf->vis_cnt <= scr_top + y) return nullptr;
    line_rec* l = on_line;
    for (int r = sy; r < y && l; ++r) l = l->next;
    return l;
}

// Draws row y (at or below the cursor's row): its line, or a tilde.
void draw_row(int y) {
    line_rec* current = on_line;
    if (line_rec* l = line_on_row(y)) on_line = l;
    out_line(0, y);
    on_line = current;
}

// A row was inserted at the cursor: the bottom row's line was pushed off.
void rows_pushed_down() {
    if (last_screen_line) forget_drawn(last_screen_line);
    last_screen_line = line_on_row(plen);
}

// Moves the window, when text column col is off it, just far enough to show
// it (as the end-of-line move does); true when it moved and was redrawn.
bool show_column(int col) {
    int last = sc_width - 1;
    if (col >= left_edge && col <= right_edge) return false;
    if (col > right_edge || col > last) {
        right_edge = col;
        left_edge = col - last;
    } else {
        left_edge = 0;
        right_edge = last;
    }
    redraw_screen(0);
    return true;
}

// The cursor on a character's later byte moves onto its first one, so
// nothing typed or put there cuts the character in two.
void cursor_to_char_start() {
    int col = char_start_col(on_line, cursor_col());
    if (col == cursor_col()) return;
    show_column(col);
    sx = col - left_edge;
    goto_xy(sx, sy);
}

// The columns count characters span from column col, as far as the line goes.
int columns_of_chars(const line_rec* l, int col, int count) {
    int end = line_end(l);
    for (; count > 0 && col < end; --count)
        col += col < l->indent ? 1 : utf8_char_size(l->text, l->len, col - l->indent);
    return col;
}

void display_insert_mode() {
    user_msg(0, "Insert mode (^p-toggle auto indent). <ESC> when done.");
    goto_xy(sx, sy);
}

// Typing past the window moves it 30 columns right. page_right holds its right
// edge at column 200; beyond that the window goes on in the same steps, so
// what is typed is always seen. sx is the cursor's column relative to the old
// window here.
void window_follows(int col) {
    if (col <= RIGHT_LIMIT) {
        page_right(window_step());
        return;
    }
    left_edge += window_step();
    right_edge += window_step();
    redraw_screen(0);
}

// a: one column right. Where page_right holds the window at column 200 the
// window moves on as for typing, so the text still goes behind the cursor.
void cursor_right_one() {
    int col = cursor_col() + 1;
    page_right(1);
    if (cursor_col() == col) return;
    sx = col - left_edge;
    window_follows(col);
    sx = col - left_edge;
}

// After n columns were inserted at the cursor: the line is drawn from the
// cursor on and the cursor moves behind what was inserted.
void ins_right(int n) {
    out_line(sx, sy);
    int col = cursor_col() + n;
    sx += n;
    // A step narrower than a tab's blanks takes more than one.
    while (col > right_edge) window_follows(col);
    sx = col - left_edge;
    goto_xy(sx, sy);
}

// Inserts piece into the text at the cursor (a cursor in the indentation
// splits it, one behind the end pads with blanks) and moves behind it.
void insert_at_cursor(const std::string& piece) {
    cursor_to_char_start();
    int n = static_cast<int>(piece.size());
    line_rec* grown = stuff_chars_in_line(on_buf, on_line, cursor_col() - on_line->indent, piece.data(), n);
    if (!grown) {
        display_insert_mode();
        return;
    }
    on_line = grown;
    ins_right(n);
}

int tab_width(int col) { return expand_tab(col) - col; }

// Space and Tab in front of the text grow the indentation.
void blanks_key(int k) {
    int col = cursor_col();
    int n = k == K_TAB ? tab_width(col) : 1;
    if (col <= on_line->indent || on_line->len == 0) {
        set_indent(on_buf, on_line, on_line->indent + n);
        ins_right(n);
        return;
    }
    insert_at_cursor(std::string(n, ' '));
}

void toggle_auto_indent() {
    auto_indent = 1 - auto_indent;
    user_msg(0, auto_indent ? "Auto-indent turned on...still in insert mode"
                            : "Auto-indent turned off...still in insert mode");
    goto_xy(sx, sy);
}

void overstrike_notice() {
    promptw(0, "Warning...haven't implemented overstrike yet!");
    display_insert_mode();
}

// An arrow leaves insert mode and comes back through the recording, so the
// cursor moves first. While training it is refused; the arrow and the key that
// dismissed the notice leave the recording, which would otherwise type that
// key into the text on replay. False when insert mode ends.
bool arrow_key(int k) {
    if (!key_teaching) {
        clear_user_msg();
        replay_arrow(k);
        return false;
    }
    drop_recorded_key();
    promptw(0, "Can't use arrow keys while training");
    drop_recorded_key();
    display_insert_mode();
    return true;
}

// The new line's cursor: the end of its indentation, the window moving left by
// the distance travelled plus 2 when that lies left of it, and in any case far
// enough to show it.
void cursor_to_new_indent(int old_col) {
    int indent = on_line->indent;
    int old_left = left_edge;
    if (left_edge > 0 && indent < left_edge) page_left(old_col - indent + 2);
    show_column(indent);
    sx = indent - left_edge;
    if (left_edge == old_left) out_line(0, sy);
}

// Enter: the text right of the cursor goes to a new line below.
void split_current_line() {
    cursor_to_char_start();
    line_rec* line = on_line;
    int c = cursor_col();
    int new_indent = c < line->indent ? line->indent - c : 0;
    int pos = std::min(c < line->indent ? 0 : c - line->indent, line->len);
    line_rec* nw = add_line(on_buf, line, line->text + pos, new_indent, line->len - pos);
    if (!nw) return;
    erase_chars(on_buf, line, pos, line->len - pos);
    set_indent(on_buf, line, line->indent - new_indent);
    out_line(0, sy);
    on_line = nw;
    ++on_lnum;
    if (sy < plen) {
        ++sy;
        goto_xy(0, sy);
        Insertln();
        rows_pushed_down();
    } else {
        scroll_rows_up();
    }
    if (auto_indent) set_indent(on_buf, nw, line->indent);
    cursor_to_new_indent(c);
    goto_xy(sx, sy);
}

// Appends the line after upper (its indentation as blanks, then its text) to
// upper's text and removes it; none, with both lines kept, when upper cannot
// grow.
line_rec* join_line(line_rec* upper) {
    line_rec* lower = upper->next;
    std::string piece(lower->indent, ' ');
    piece.append(lower->text, lower->len);
    line_rec* joined =
        stuff_chars_in_line(on_buf, upper, upper->len, piece.data(), static_cast<int>(piece.size()));
    if (!joined) return nullptr;
    remove_line(on_buf, joined->next);
    return joined;
}

void enter_key() {
    if (pinned(on_line)) {
        user_msg(0, "Sorry, can't split a plissed, marked, or blocked line.");
        goto_xy(sx, sy);
        return;
    }
    if (!is_true(on_buf, T_TEMP_OPEN)) split_current_line();
    display_insert_mode();
}

// Backspace at the window's first column of text column 0: the line joins the
// one above. Refused while Ctrl-F has the folds open, since the restore
// rebuilds them from line numbers that a join changes.
void backspace_join() {
    line_rec* lower = on_line;
    if (on_lnum == 0 || !lower->prev) return;
    if (pinned(lower) || pinned(lower->prev)) {
        promptw(0, "Oops, can't join plissed, marked, or block lines");
        display_insert_mode();
        return;
    }
    if (is_true(on_buf, T_TEMP_OPEN)) {
        display_insert_mode();
        return;
    }
    int old_lnum = on_lnum, old_sy = sy, old_top = scr_top;
    goto_xy(0, sy);
    Deleteln();
    on_buf->saved_sx = sx;
    on_buf->saved_left_edge = left_edge;
    on_buf->saved_right_edge = right_edge;
    int col = line_end(lower->prev);
    sx = col;
    if (col >= sc_width) {
        sx = sc_width - 1;
        left_edge = col - sx;
        right_edge = left_edge + sc_width - 1;
    }
    scroll_up();
    if (!join_line(on_line)) {
        on_line = lower;
        on_lnum = old_lnum;
        sy = old_sy;
        scr_top = old_top;
        sx = on_buf->saved_sx;
        left_edge = on_buf->saved_left_edge;
        right_edge = on_buf->saved_right_edge;
        redraw_screen(0);
    } else if (left_edge != 0 || scr_top != old_top) {
        // The window moved (a long upper line, or a scroll that drew the
        // rows before the join): draw it all.
        redraw_screen(0);
    } else {
        out_line(0, sy);
        draw_row(plen);
    }
    display_insert_mode();
}

// Backspace elsewhere: the column left of the cursor goes, indentation or text.
void backspace_key() {
    if (sx == 0 && left_edge == 0) {
        backspace_join();
        return;
    }
    int col = cursor_col();
    int p = col - on_line->indent;
    bool in_text = p > 0 && p <= on_line->len;
    int k = in_text ? p - utf8_char_start(on_line->text, on_line->len, p - 1) : 1;
    if (col - k < left_edge) page_left(std::max(window_step(), left_edge - (col - k)));
    if (p <= 0)
        set_indent(on_buf, on_line, on_line->indent - 1);
    else if (in_text)
        erase_chars(on_buf, on_line, p - k, k);
    sx = col - k - left_edge;
    out_line(sx, sy);
    goto_xy(sx, sy);
}

// The first key with the cursor behind the end of a line with text. Ctrl+P,
// Ctrl+O and Backspace act and keep the gap for the next key (Backspace only
// moves left over it); Enter splits at the end of the text; anything else is
// typed at the cursor, the gap filled with blanks. False when insert mode ends.
bool key_after_gap(int k, int& gap) {
    if (k == K_CTRL_P) {
        toggle_auto_indent();
        return true;
    }
    if (k == K_CTRL_O) {
        overstrike_notice();
        return true;
    }
    if (k == K_BACKSPACE) {
        int col = cursor_col();
        if (sx == 0) page_left(window_step());
        sx = col - 1 - left_edge;
        --gap;
        goto_xy(sx, sy);
        return true;
    }
    gap = 0;
    if (is_enter(k)) {
        if (is_true(on_buf, T_TEMP_OPEN)) return false;
        shift_right();
        split_current_line();
        display_insert_mode();
        return true;
    }
    int col = cursor_col();
    insert_at_cursor(k == K_TAB ? std::string(tab_width(col), ' ')
                                : std::string(1, static_cast<char>(k & 0xff)));
    return true;
}

// The blanks and tabs that begin a pasted line, as indentation when the
// cursor stands in front of the text (as typed blanks would be); the rest of
// what they stand for.
std::string paste_leading_blanks(const std::string& part, size_t& used) {
    used = part.find_first_not_of(" \t");
    if (used == std::string::npos) used = part.size();
    int col = cursor_col();
    int n = 0;
    for (size_t i = 0; i < used; ++i) n += part[i] == '\t' ? tab_width(col + n) : 1;
    if (n == 0) return "";
    if (col <= on_line->indent || on_line->len == 0) {
        set_indent(on_buf, on_line, on_line->indent + n);
        ins_right(n);
        return "";
    }
    return std::string(n, ' ');
}

// One line's worth of a paste, tabs turned into their blanks, in one insertion.
void paste_part(const std::string& part) {
    size_t used = 0;
    std::string piece = paste_leading_blanks(part, used);
    int col = cursor_col() + static_cast<int>(piece.size());
    for (size_t i = used; i < part.size(); ++i) {
        int n = part[i] == '\t' ? tab_width(col) : 1;
        piece.append(n, part[i] == '\t' ? ' ' : part[i]);
        col += n;
    }
    if (!piece.empty()) insert_at_cursor(piece);
}

// A paste goes in as it was copied: its line ends split the line without
// auto-indent, its tabs become blanks, and none of its bytes acts as a key.
void insert_pasted(const std::string& text, int& gap) {
    if (gap > 0 && on_line->len == 0) set_indent(on_buf, on_line, cursor_col());
    gap = 0;
    int kept_auto_indent = auto_indent;
    auto_indent = 0;
    for (size_t i = 0; i <= text.size();) {
        size_t end = std::min(text.find_first_of("\r\n", i), text.size());
        paste_part(text.substr(i, end - i));
        if (end == text.size()) break;
        i = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (pinned(on_line) || fold_flag == 0)
            enter_key();
        else
            split_current_line();
    }
    auto_indent = kept_auto_indent;
    display_insert_mode();
}

// A key for the insert loop, which alone takes pastes.
int insert_mode_key() {
    inp.paste_wanted = 1;
    int k = get_key();
    inp.paste_wanted = 0;
    return k;
}

// One key of the insert loop; false when insert mode ends.
bool insert_key(int k, int& gap) {
    if (k == K_PASTE) {
        insert_pasted(take_paste(), gap);
        return true;
    }
    if (is_arrow(k)) return arrow_key(k);
    if (gap > 0) {
        if (on_line->len > 0) return key_after_gap(k, gap);
        // A line without text starts its indentation at the cursor.
        gap = 0;
        if ((on_line->flags & L_SNAP) && on_line->indent == 0) {
            goto_xy(0, sy);
            Clrtoeol();
        }
        set_indent(on_buf, on_line, cursor_col());
    }
    switch (k) {
        case K_CTRL_P:
            toggle_auto_indent();
            break;
        case K_CTRL_O:
            overstrike_notice();
            break;
        case K_ENTER:
        case K_LINE_FEED:
            enter_key();
            break;
        case K_BACKSPACE:
            backspace_key();
            break;
        case ' ':
        case K_TAB:
            blanks_key(k);
            break;
        default:
            insert_at_cursor(std::string(1, static_cast<char>(k & 0xff)));
            break;
    }
    return true;
}

// A line opened with A or I between two lines of the block region would lie
// inside it without belonging to it.
bool opens_inside_blok(int below) {
    const blok_rec* b = on_buf->blok;
    if (!b || !(on_line->flags & L_BLOK)) return false;
    return below ? on_line != b->last_line : on_line != b->first_line;
}

// Deleting the character at p of the text; the first one takes the blanks
// after it along into the indentation, so the text starts with a non-blank
// again.
void delete_one(line_rec* l, int p) {
    int size = utf8_char_size(l->text, l->len, p);
    int k = size;
    if (p == 0)
        while (k < l->len && l->text[k] == ' ') ++k;
    erase_chars(on_buf, l, p, k);
    set_indent(on_buf, l, l->indent + k - size);
}

// The character typed for s, its bytes; empty for Escape or Enter. A UTF-8
// character arrives byte by byte, all of them read here.
std::string typed_char() {
    int k = get_key();
    if (k == K_ESC || is_enter(k)) return {};
    std::string bytes(1, static_cast<char>(k & 0xff));
    if (k < K_UTF8) return bytes;
    int lead = k - K_UTF8;
    int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    for (int i = 0; i < more; ++i) bytes += static_cast<char>(get_key() & 0xff);
    return bytes;
}

}  // namespace

void insert_chars(int append) {
    if (!on_line || is_true(on_buf, T_READ_ONLY | T_IN_BLOK)) return;
    if (append) cursor_right_one();
    on_buf->text_changed = 1;
    display_insert_mode();
    int gap = std::max(0, cursor_col() - line_end(on_line));
    for (int k = insert_mode_key(); k != K_ESC; k = insert_mode_key())
        if (!insert_key(k, gap)) return;
    clear_user_msg();
}

void insert_line(int below) {
    if (is_true(on_buf, T_TEMP_OPEN | T_READ_ONLY)) return;
    line_rec* cur = on_line;
    if (cur && opens_inside_blok(below)) {
        bell();
        promptw(0, "Operation not allowed in a blok region");
        return;
    }
    int old_col = cursor_col();
    line_rec* nw = add_line(on_buf, !cur ? nullptr : below ? cur : cur->prev, "", 0, 0);
    if (!nw) return;
    if (cur) nw->form = cur->form & F_STYLE;
    // The cursor goes to the new line's row. Moving down onto it may scroll or
    // re-centre the window, which then shows it in place already.
    int old_top = scr_top;
    if (below && cur)
        scroll_down();
    else
        on_line = nw;
    if (scr_top == old_top) {
        goto_xy(0, sy);
        Insertln();
        rows_pushed_down();
    }
    if (nw->prev) {
        set_indent(on_buf, nw, nw->prev->indent);
        int old_left = left_edge;
        if (nw->indent < left_edge)
            page_left(old_col - nw->indent);
        else if (nw->indent > right_edge)
            shift_right();
        sx = nw->indent - left_edge;
        if (left_edge == old_left) out_line(0, sy);
    } else {
        sx = 0;
        out_line(0, sy);
    }
    insert_chars(0);
}

void delete_char(int count) {
    if (is_true(on_buf, T_READ_ONLY)) return;
    on_buf->text_changed = 1;
    if (cursor_col() - on_line->indent >= on_line->len) return;
    cursor_to_char_start();
    int col = cursor_col();
    int p = col - on_line->indent;
    if (count > 1) {
        box_insert = 0;
        int end = columns_of_chars(on_line, col, count);
        on_line = xfer_chars(X_DELETE, on_buf, trash, on_line, col, end);
    } else if (p < 0) {
        set_indent(on_buf, on_line, on_line->indent - 1);
    } else {
        delete_one(on_line, p);
    }
    out_line(sx, sy);
}

namespace {

// The current line, or fold, goes to the trash can, and on_line to the line
// that takes its place; gone is what went, on_line itself when nothing did.
line_rec* move_current_line_to_trash() {
    on_buf->text_changed = 1;
    trash->text_changed = 1;
    line_rec* gone = on_line;
    on_line = (gone->flags & L_SNAP) ? xfer_snap(X_DELETE, on_buf, trash, gone)
                                     : xfer_line(X_DELETE, on_buf, trash, gone);
    return gone;
}

// The current line, or fold, goes to the trash can and the cursor to the
// line that takes its place.
void current_line_to_trash() {
    bool was_last = on_lnum >= on_buf->vis_cnt - 1;
    if (move_current_line_to_trash() == on_line) {
        // Out of memory: nothing moved, but a fold may have been opened.
        redraw_screen(0);
        return;
    }
    goto_xy(0, sy);
    Deleteln();
    if (on_buf->line_cnt == 0) {
        sx = 0;
        first_screen_line = nullptr;
    } else if (was_last) {
        --on_lnum;
        if (sy > 0) {
            --sy;
        } else {
            // The last line left row 0: the window moves up to show the new one.
            --scr_top;
            redraw_screen(0);
        }
    }
    draw_row(plen);
    goto_xy(sx, sy);
}

// count lines, each fold line with its fold, go one after the other, in
// order, and the window is drawn once. It stops at the end of the text,
// before a line of the block region, and when the editor is told to end.
void lines_to_trash(int count) {
    for (int i = 0; i < count && on_buf->line_cnt > 0 && !ending_signal(); ++i) {
        if (i > 0 && is_true(on_buf, T_IN_BLOK)) break;
        bool was_last = on_lnum >= on_buf->vis_cnt - 1;
        if (move_current_line_to_trash() == on_line) break;
        if (!was_last) continue;
        if (on_buf->line_cnt > 0) --on_lnum;
        break;
    }
    if (on_buf->line_cnt == 0) sx = 0;
    if (on_lnum < scr_top) scr_top = on_lnum;
    sy = on_lnum - scr_top;
    redraw_screen(0);
    if (on_buf->line_cnt > 0) return;
    first_screen_line = nullptr;
    for (int y = 0; y <= plen; ++y) draw_row(y);
}

}  // namespace

// A notice from the transfer waits until the cursor is off the lines that went.
void delete_line() {
    if (is_true(on_buf, T_TEMP_OPEN | T_READ_ONLY | T_EMPTY | T_IN_BLOK)) return;
    hold_notices();
    if (do_cnt > 1)
        lines_to_trash(do_cnt);
    else
        current_line_to_trash();
    release_notices();
}

void yank_line() {
    if (is_true(on_buf, T_READ_ONLY)) return;
    // While the trash can is current, its current line is on_line.
    const line_rec* src = on_buf == trash ? on_line : trash->saved_line;
    if (!src || !on_line) return;
    cursor_to_char_start();
    std::string piece(std::min(src->indent, YANK_MAX), ' ');
    piece.append(src->text, std::min<size_t>(src->len, YANK_MAX - piece.size()));
    line_rec* grown = stuff_chars_in_line(on_buf, on_line, cursor_col() - on_line->indent, piece.data(),
                                          static_cast<int>(piece.size()));
    if (grown) on_line = grown;
    on_buf->text_changed = 1;
    out_line(sx, sy);
}

void sub_char() {
    if (is_true(on_buf, T_READ_ONLY | T_EMPTY)) return;
    int p = cursor_col() - on_line->indent;
    if (p < 0 || p >= on_line->len) return;
    user_msg(0, "Enter new char [ESC]: ");
    std::string typed = typed_char();
    clear_user_msg();
    if (typed.empty()) return;
    cursor_to_char_start();
    p = cursor_col() - on_line->indent;
    on_buf->text_changed = 1;
    int old_size = utf8_char_size(on_line->text, on_line->len, p);
    if (static_cast<int>(typed.size()) == old_size) {
        replace_chars(on_buf, on_line, p, typed.data(), old_size);
    } else {
        // The new bytes go in first, so running out of memory loses nothing.
        int n = static_cast<int>(typed.size());
        line_rec* grown = stuff_chars_in_line(on_buf, on_line, p, typed.data(), n);
        if (grown) {
            on_line = grown;
            erase_chars(on_buf, on_line, p + n, old_size);
        }
    }
    out_line(sx, sy);
}
