// The line store: making, removing and transferring lines, folds and column
// ranges. Every change to the set of lines of a buffer passes through here, so
// this is where counts, fold linkage, block ends, screen references, marks and
// relations are kept consistent with each other. The editing commands built
// on it are in modify.
#include "store.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mark_records.h"
#include "prefault.h"
#include "relate_records.h"
#include "snap_records.h"
#include "undo.h"

modify_state modi;

namespace {

// A layout's run is at most this long, so a line is found in it in few steps.
constexpr uint32_t LAYOUT_RUN_LINES = 1024;

// A change made to buf's lines that no step records leaves them other than
// the read laid them.
void unlay(buf_rec* buf) {
    if (!buf->laid.empty() && !recording(buf)) buf->laid = read_layout{};
}

// A freed record names the next of its size class here, in any form.
constexpr size_t FREE_LINK_AT = 2;

bool both_trash_delete(int mode, const buf_rec* from, const buf_rec* to) {
    return mode == X_DELETE && from == trash && to == trash;
}

// Line records are carved from blocks of one arena of reserved address
// space instead of one malloc each: a big file then pays no malloc header
// or rounding per line, and a link to a line takes 32 bits. Freed records
// are kept by size for the next line of that size. Records too big for that
// take whole grains of the arena, given back to the system when freed and
// kept by address for the next big one.
//
// No huge pages are asked for: a fault of one may stall (compaction, or a
// host taking back free memory under a virtual machine) for far longer than
// it saves. Instead a block's pages are made present a piece at a time ahead
// of the carving, one call for many pages (during a read, by a helper
// thread beside it); the first block of all faults page by page, so a small
// file stays small.
constexpr size_t BLOCK_BYTES = 4 << 20;
constexpr size_t PRESENT_BYTES = 512 << 10;
constexpr size_t LARGEST_CARVED = 64 << 10;
static_assert(LARGEST_CARVED <= PRESENT_BYTES && BLOCK_BYTES % PRESENT_BYTES == 0);
static_assert(LARGEST_CARVED / LINE_UNIT < LINE_GRAIN_CODES && LARGEST_CARVED - FULL_HEADER < LEN_WIDE);
static_assert(BLOCK_BYTES % LINE_GRAIN == 0);
// As far as a 32-bit unit number reaches; less under an address-space limit.
constexpr size_t ARENA_MOST = (size_t{1} << 32) * LINE_UNIT;
constexpr size_t ARENA_LEAST = 4 * BLOCK_BYTES;

// The arena is the run's, reserved once and kept when the store is reset.
struct arena_state {
    char* end = nullptr;  // end of the reservation
    char* top = nullptr;  // taken up to here
};
arena_state arena;

// The bytes of a record with room characters of text, rounded as its size
// code can say it; 0 when no size code reaches that far.
size_t bytes_for_room(size_t room) {
    size_t bytes = FULL_HEADER + room;
    if (bytes <= LARGEST_CARVED) return (bytes + LINE_UNIT - 1) & ~(LINE_UNIT - 1);
    size_t grains = (bytes + WIDE_LEN_BYTES + LINE_GRAIN - 1) / LINE_GRAIN;
    if (grains >= LINE_SIZE_CODES - LINE_GRAIN_CODES) return 0;
    return grains * LINE_GRAIN;
}

uint32_t size_code(size_t bytes) {
    if (bytes <= LARGEST_CARVED) return static_cast<uint32_t>(bytes / LINE_UNIT);
    return static_cast<uint32_t>(LINE_GRAIN_CODES + bytes / LINE_GRAIN);
}

size_t size_class(size_t bytes) { return bytes / LINE_UNIT; }

// The address space this process may still take, as its limit leaves it.
size_t address_space_left() {
    rlimit lim{};
    if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm && std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    if (statm) std::fclose(statm);
    size_t used = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return lim.rlim_cur > used ? lim.rlim_cur - used : 0;
}

// Reserves the arena once for the run: as much as links reach, or a quarter
// of what an address-space limit leaves, so the rest of the editor keeps
// room. Nothing is committed until a block is taken.
bool reserve_arena() {
    if (line_arena) return true;
    size_t want = std::min(ARENA_MOST, address_space_left() / 4) & ~(BLOCK_BYTES - 1);
    for (; want >= ARENA_LEAST; want /= 2) {
        void* at = mmap(nullptr, want, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) continue;
        line_arena = static_cast<char*>(at);
        arena.end = line_arena + want;
        // Unit 0 names no line, so the first grain is never handed out.
        arena.top = line_arena + LINE_GRAIN;
        return true;
    }
    return false;
}

// The next bytes of the arena, made writable; none when it is full or the
// system refuses.
char* take_from_top(size_t bytes) {
    if (!reserve_arena() || static_cast<size_t>(arena.end - arena.top) < bytes) return nullptr;
    if (mprotect(arena.top, bytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
    char* at = arena.top;
    arena.top += bytes;
    return at;
}

bool new_block() {
    char* block = take_from_top(BLOCK_BYTES);
    if (!block) return false;
    ASAN_POISON_MEMORY_REGION(block, BLOCK_BYTES);
    modi.present_end = modi.carve ? block : block + BLOCK_BYTES;
    modi.carve = block;
    modi.carve_end = block + BLOCK_BYTES;
    return true;
}

// The next piece of the block is made present before records are carved
// from it (a record is smaller than a piece, and pieces divide the block).
// Only a hint: a kernel without it faults the pages one by one as before.
// During a read a helper thread does it, a piece ahead.
void make_present() {
    prefault_piece(modi.present_end, PRESENT_BYTES, modi.carve_end);
    modi.present_end += PRESENT_BYTES;
}

[[gnu::noinline]] void* carve_with_room(size_t bytes) {
    if (static_cast<size_t>(modi.carve_end - modi.carve) < bytes && !new_block()) return nullptr;
    if (modi.carve + bytes > modi.present_end) make_present();
    void* fresh = modi.carve;
    modi.carve += bytes;
    ASAN_UNPOISON_MEMORY_REGION(fresh, bytes);
    return fresh;
}

// The next bytes of the newest block; inline while its present pages have
// room, which is all but once in a piece.
void* carve_fresh(size_t bytes) {
    char* fresh = modi.carve;
    if (!fresh || fresh + bytes > modi.present_end || fresh + bytes > modi.carve_end) return carve_with_room(bytes);
    modi.carve = fresh + bytes;
    ASAN_UNPOISON_MEMORY_REGION(fresh, bytes);
    return fresh;
}

void* carve_record(size_t bytes) {
    size_t cls = size_class(bytes);
    if (cls < modi.free_recs.size() && modi.free_recs[cls]) {
        line_rec* reused = modi.free_recs[cls];
        ASAN_UNPOISON_MEMORY_REGION(reused, bytes);
        modi.free_recs[cls] = line_at_unit(record_word(reused, FREE_LINK_AT));
        return reused;
    }
    return carve_fresh(bytes);
}

// Grains for a big record: the first span given back that is large enough
// (what is left of it stays), else fresh ones from the top.
void* take_span(size_t bytes) {
    for (auto span = modi.free_spans.begin(); span != modi.free_spans.end(); ++span) {
        if (span->second < bytes) continue;
        char* at = span->first;
        size_t left = span->second - bytes;
        modi.free_spans.erase(span);
        if (left > 0) modi.free_spans.emplace(at + bytes, left);
        ASAN_UNPOISON_MEMORY_REGION(at, bytes);
        return at;
    }
    return take_from_top(bytes);
}

// A big record's grains go back to the system and join their free
// neighbours. Should the note of them fail, only the address space is lost.
void give_back_span(char* at, size_t bytes) {
    madvise(at, bytes, MADV_DONTNEED);
    ASAN_POISON_MEMORY_REGION(at, bytes);
    try {
        auto next = modi.free_spans.lower_bound(at);
        if (next != modi.free_spans.end() && at + bytes == next->first) {
            bytes += next->second;
            next = modi.free_spans.erase(next);
        }
        if (next != modi.free_spans.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == at) {
                prev->second += bytes;
                return;
            }
        }
        modi.free_spans.emplace(at, bytes);
    } catch (const std::bad_alloc&) {
    }
}

// One record with room for at least room characters of text; none when memory
// runs out. A big one keeps its length at its end.
line_rec* alloc_record(size_t room) {
    size_t bytes = bytes_for_room(room);
    if (bytes == 0 || record_alloc_fails()) return nullptr;
    bool big = bytes > LARGEST_CARVED;
    void* mem = big ? take_span(bytes) : carve_record(bytes);
    if (!mem) return nullptr;
    auto* line = static_cast<line_rec*>(mem);
    set_record_word(line, 0, size_code(bytes) << HEAD_SHAPE_SHIFT);
    set_record_word(line, SHAPE_AT, big ? LEN_WIDE : 0);
    return line;
}

// A line's header holds an indentation of at most INDENT_MAX columns: one
// asked for beyond it is cut there, and the user told.
void warn_if_indent_cut(int indent) {
    if (indent > INDENT_MAX) report_failure("Warning. Limiting line to 65535 leading spaces", 0);
}

// Room for a line of len characters and, when it keeps one, its stash.
size_t room_with_stash(int len, std::string_view stash) {
    return static_cast<size_t>(len) + (stash.empty() ? 0 : stash.size() + STASH_COUNT_BYTES);
}

// Stores the bytes as read at the record's end, before its tail, where
// growth of the text never reaches them.
void put_stash(line_rec* line, std::string_view stash) {
    if (stash.empty()) return;
    char* end = reinterpret_cast<char*>(line) + record_bytes(line) - tail_bytes(line) - STASH_COUNT_BYTES;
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

// A hidden line's record was replaced: the fold whose run it begins or ends
// holds the new one.
void relink_run_ends(buf_rec* buf, const line_rec* from, line_rec* to) {
    for (snap_rec* s = buf->first_snap; s; s = s->next) {
        if (s->first_hidden == from) s->first_hidden = to;
        if (s->last_hidden == from) s->last_hidden = to;
    }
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
    if (buf->saved.line == old) buf->saved.line = nw;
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
// Whether move_blok_ends changes b when line goes: a region of a million
// lines is not noted for each of its inner lines.
bool ends_move(const blok_rec* b, const line_rec* line) {
    return b->first_line == line || b->last_line == line || (!b->first_line && !b->last_line && (b->bloked || b->box));
}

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
    if (len > 0) std::memcpy(line->text(), text, len);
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
    fill_line(grown, line->text(), line->indent, line->len);
    grown->form = line->form & ~F_STASH;
    grown->flags = line->flags;
    replace_record(buf, line, grown);
    return grown;
}

// The two parts of a line split by a column range, indent counted as columns.
struct split_line {
    int taken_indent = 0;
    int kept_indent = 0;
    std::string taken;
    std::string kept;
    int taken_cells = 0;  // the screen cells the taken columns spanned
};

}  // namespace

int char_start_col(const line_rec* l, int col) {
    int p = col - l->indent;
    return p > 0 ? l->indent + text_char_start(l->text(), l->len, p) : col;
}

namespace {

// A column range whose ends fall inside characters takes them whole.
void whole_characters(const line_rec* l, int& start, int& end) {
    start = char_start_col(l, start);
    int p = end - l->indent;
    if (p <= 0 || p >= l->len) return;
    int lead = text_char_start(l->text(), l->len, p);
    if (lead != p) end = l->indent + lead + text_char_size(l->text(), l->len, lead);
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
        (inside ? part.taken : part.kept) += line->text()[col - line->indent];
    }
    int taken_end = std::min(end, width);
    if (start < taken_end) part.taken_cells = text_cell_of_col(line, taken_end) - text_cell_of_col(line, start);
    return part;
}

void advance_saved_lnum(buf_rec* to) {
    if (to->line_cnt > 1) ++to->saved.lnum;
}

// Inserts the taken columns into the destination's saved line at the saved
// cursor column; returns the line that received them, or none when memory ran out.
line_rec* insert_box_row(buf_rec* to, const split_line& part, box_shape& box) {
    line_rec* dest = to->saved.line;
    // The saved cursor stands on a screen cell; each row of the box goes in
    // at the text that cell shows on its own line.
    int k = char_start_col(dest, text_col_of_cell(dest, to->saved.sx + to->saved.left_edge));
    std::string piece(part.taken_indent, ' ');
    piece += part.taken;
    bool pad = k < dest->indent + dest->len;
    if (pad && part.taken_cells < box.width) piece.append(box.width - part.taken_cells, ' ');
    line_rec* grown =
        stuff_chars_in_line(to, dest, k - dest->indent, piece.data(), static_cast<int>(piece.size()));
    if (!grown) return nullptr;
    if (grown == to->last_line) {
        to->saved.line = grown;
        box.insert = 2;
        return grown;
    }
    to->saved.line = grown->next;
    advance_saved_lnum(to);
    return grown;
}

// Delivers the taken columns to the destination; returns the line that
// received them, or none (and the destination's saved line as it was) when
// memory ran out.
line_rec* deliver_columns(buf_rec* to, const split_line& part, box_shape& box) {
    line_rec* before = to->saved.line;
    if (box.insert && !to->saved.line) box.insert = 2;
    line_rec* received = nullptr;
    if (box.insert == 1) {
        received = insert_box_row(to, part, box);
    } else {
        int indent = box.insert ? to->saved.sx + to->saved.left_edge : part.taken_indent;
        received = add_line(to, before, part.taken.data(), indent, static_cast<int>(part.taken.size()));
        if (received) {
            to->saved.line = received;
            advance_saved_lnum(to);
        }
    }
    if (!received) to->saved.line = before;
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
line_rec* insert_into_itself(int mode, buf_rec* buf, line_rec* line, const split_line& part, box_shape& box) {
    if (mode != X_COPY) {
        line_rec* nw = rebuild_source(buf, line, part);
        if (!nw) return line;
        line = nw;
    }
    line_rec* received = deliver_columns(buf, part, box);
    return received ? received : line;
}

}  // namespace

bool record_alloc_fails() {
    ++modi.record_requests;
    return modi.fail_record_at > 0 && modi.record_requests == modi.fail_record_at;
}

void free_line(line_rec* line) {
    forget_line(line);
    forget_detached(line);
    size_t bytes = record_bytes(line);
    if (bytes > LARGEST_CARVED) {
        give_back_span(reinterpret_cast<char*>(line), bytes);
        return;
    }
    size_t cls = size_class(bytes);
    if (cls >= modi.free_recs.size()) modi.free_recs.resize(cls + 1, nullptr);
    set_record_word(line, FREE_LINK_AT, unit_of(modi.free_recs[cls]));
    modi.free_recs[cls] = line;
    ASAN_POISON_MEMORY_REGION(line, bytes);
}

// The arena stays reserved for the run; what was taken of it goes back to
// the system.
void release_line_store() {
    modi.free_recs.clear();
    modi.free_spans.clear();
    modi.detached = detached_table{};
    modi.carve = modi.carve_end = modi.present_end = nullptr;
    if (!line_arena) return;
    char* first = line_arena + LINE_GRAIN;
    size_t taken = static_cast<size_t>(arena.top - first);
    if (taken > 0) {
        ASAN_UNPOISON_MEMORY_REGION(first, taken);
        mmap(first, taken, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    }
    arena.top = first;
}

namespace {

// Frees the lines of one chain: the main list, or a fold's own hidden run
// (the folds inside it own their runs).
void free_chain(line_rec* first, const line_rec* last, int count) {
    line_rec* line = first;
    for (int i = 0; i < count && line; ++i) {
        line_rec* next = line->next;
        bool was_last = line == last;
        free_line(line);
        if (was_last) return;
        line = next;
    }
}

}  // namespace

// Frees everything buf owns and leaves it empty. Every line lies on exactly
// one chain, so this is linear whatever the folds.
void free_contents(buf_rec* buf) {
    release_marks(buf);
    release_relates(buf);
    free_chain(buf->first_line, buf->last_line, buf->vis_cnt);
    for (snap_rec* s = buf->first_snap; s; s = s->next)
        free_chain(s->first_hidden, s->last_hidden, s->hidden_cnt);
    release_snaps(buf);
    delete buf->blok;
    buf->first_snap = buf->last_snap = nullptr;
    buf->first_line = buf->last_line = buf->saved.line = nullptr;
    buf->blok = nullptr;
    buf->line_cnt = buf->vis_cnt = buf->snap_cnt = 0;
    buf->laid = read_layout{};
}

void release_buffers() {
    clear_history();
    for (buf_rec* buf = buf_head; buf;) {
        buf_rec* next = buf->next;
        free_contents(buf);
        delete buf;
        buf = next;
    }
    buf_head = trash = on_buf = tagged_buf = nullptr;
    buf_cnt = 0;
    release_line_store();
}

namespace {

// Takes line off buf's list with its block end, relations and marks, and
// the references elsewhere to it; the line that takes its place, if any.
line_rec* detach_line(buf_rec* buf, line_rec* line) {
    line_rec* prev = line->prev;
    line_rec* next = line->next;
    if (buf->blok && ends_move(buf->blok, line)) {
        note_blok(buf);
        move_blok_ends(buf, line, prev, next);
    }
    if (line->flags & L_RELATE) drop_relations(buf, line);
    if (line->flags & L_MARK) drop_marks(buf, line);
    note_unlinked(buf, line, prev);
    unlink_line(buf, line);
    forget_line(line);
    if (buf->line_cnt > 0) return next ? next : prev;
    return nullptr;
}

}  // namespace

line_rec* remove_line(buf_rec* buf, line_rec* line) {
    bool kept = recording(buf);
    line_rec* rest = detach_line(buf, line);
    // The history keeps the record to put back.
    if (!kept) free_line(line);
    return rest;
}

void unlink_line(buf_rec* buf, line_rec* line) {
    unlay(buf);
    line_rec* prev = line->prev;
    line_rec* next = line->next;
    if (prev && (prev->flags & L_SNAP)) relink_fold_ends(buf, line, next);
    if (buf->first_line == line) buf->first_line = next;
    if (buf->last_line == line) buf->last_line = prev;
    if (buf->saved.line == line) buf->saved.line = next ? next : prev;
    if (hooks.gone) hooks.gone(buf, line, prev, next);
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    --buf->line_cnt;
    --buf->vis_cnt;
    if (buf->line_cnt == 0) buf->first_line = buf->last_line = buf->saved.line = nullptr;
}

// Each link is set once: a packed line's may cost a look in the side table.
void link_line(buf_rec* buf, line_rec* line, line_rec* after) {
    unlay(buf);
    line_rec* prev = buf->line_cnt > 0 ? after : nullptr;
    line_rec* next = buf->line_cnt == 0 ? nullptr : after ? static_cast<line_rec*>(after->next) : buf->first_line;
    line->prev = prev;
    line->next = next;
    if (prev) prev->next = line;
    if (next) next->prev = line;
    if (!next) buf->last_line = line;
    if (!prev)
        buf->first_line = line;
    else if (prev->flags & L_SNAP)
        relink_fold_ends(buf, next, line);
    ++buf->line_cnt;
    ++buf->vis_cnt;
}

// A hidden run's first line is not what its fold line leads to, nor its last
// line what its successor leads back to: those links stay, and the fold record
// takes the new record instead.
void swap_record(buf_rec* buf, line_rec* from, line_rec* to) {
    unlay(buf);
    to->prev = from->prev;
    to->next = from->next;
    bool heads_run = to->prev && to->prev->next != from;
    bool ends_run = to->next ? to->next->prev != from : buf->last_line != from;
    if (to->prev && !heads_run) to->prev->next = to;
    if (to->next && !ends_run) to->next->prev = to;
    if (heads_run || ends_run) relink_run_ends(buf, from, to);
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
    fill_line(line, model->text(), model->indent, model->len);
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
    warn_if_indent_cut(indent);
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

namespace {

// A new record holding read, with room for spare characters more, flagged
// as line is.
line_rec* record_like(const line_rec* line, const read_line& read, size_t spare) {
    line_rec* nw = new_line_record(room_with_stash(read.len, read.stash) + spare);
    if (!nw) return nullptr;
    put_stash(nw, read.stash);
    fill_line(nw, read.text, read.indent, read.len);
    nw->form |= read.form;
    nw->flags = line->flags;
    return nw;
}

}  // namespace

line_rec* remake_line(buf_rec* buf, line_rec* line, const read_line& read, size_t spare) {
    line_rec* nw = record_like(line, read, spare);
    if (!nw) return nullptr;
    swap_record(buf, line, nw);
    free_line(line);
    return nw;
}

line_rec* reread_line(buf_rec* buf, line_rec* line, const read_line& read) {
    line_rec* nw = record_like(line, read, 0);
    if (!nw) return nullptr;
    replace_record(buf, line, nw);
    return nw;
}

void lay_line(read_layout& lay, const line_rec* line) {
    const char* at = reinterpret_cast<const char*>(line);
    size_t bytes = record_bytes(line);
    size_t units = bytes / LINE_UNIT;
    auto index = static_cast<uint32_t>(lay.units.size());
    bool joins = !lay.runs.empty() && lay.runs.back().end == at && units <= UINT8_MAX && lay.units.back() != 0 &&
                 index - lay.runs.back().index < LAYOUT_RUN_LINES;
    if (!joins) lay.runs.push_back({at, at, index});
    lay.runs.back().end = at + bytes;
    lay.units.push_back(units <= UINT8_MAX ? static_cast<uint8_t>(units) : 0);
}

void sort_layout(read_layout& lay) {
    std::sort(lay.runs.begin(), lay.runs.end(), [](const layout_run& a, const layout_run& b) { return a.first < b.first; });
}

uint32_t laid_index(const read_layout& lay, const line_rec* line) {
    const char* at = reinterpret_cast<const char*>(line);
    auto r = std::upper_bound(lay.runs.begin(), lay.runs.end(), at,
                              [](const char* a, const layout_run& run) { return a < run.first; });
    if (r == lay.runs.begin()) return UINT32_MAX;
    --r;
    if (at >= r->end) return UINT32_MAX;
    const char* p = r->first;
    uint32_t i = r->index;
    for (; p < at; ++i) p = lay.units[i] ? p + size_t{lay.units[i]} * LINE_UNIT : r->end;
    return p == at ? i : UINT32_MAX;
}

namespace {

// line, its own links set, becomes buf's last line.
void end_with(buf_rec* buf, line_rec* line) {
    if (buf->last_line)
        buf->last_line->next = line;
    else
        buf->first_line = line;
    buf->last_line = line;
    ++buf->line_cnt;
    ++buf->vis_cnt;
}

// The bytes of a packed record for a line read after last, carved where
// last ends; 0 when the line would not fit one or the carving cannot go on
// there, and a full record is made instead.
size_t packed_bytes(const line_rec* last, int indent, int len, uint32_t form) {
    size_t bytes = (PACKED_HEADER + static_cast<size_t>(len) + LINE_UNIT - 1) & ~(LINE_UNIT - 1);
    if (bytes > PACKED_MOST || indent > PACKED_INDENT_MOST || (form & F_STASH)) return 0;
    if (last && (record_end(last) != modi.carve || record_bytes(last) > PACKED_MOST)) return 0;
    return static_cast<size_t>(modi.carve_end - modi.carve) < bytes ? 0 : bytes;
}

// A line read, in a packed record of bytes carved where the buffer's last
// line ends, linked after it; none with the failure reported. Its links are
// said by its head alone, and so is the last line's when it is packed too.
line_rec* append_packed(buf_rec* buf, size_t bytes, const char* text, int indent, int len, uint32_t form) {
    if (record_alloc_fails()) {
        report_failure("Error alloc'ing memory for a line.", 1);
        return nullptr;
    }
    auto* line = static_cast<line_rec*>(carve_fresh(bytes));
    line_rec* last = buf->last_line;
    auto shape = static_cast<uint32_t>(bytes / LINE_UNIT) | PACKED_NO_NEXT;
    shape |= last ? static_cast<uint32_t>(record_bytes(last) / LINE_UNIT) << PREV_UNITS_SHIFT : PACKED_NO_PREV;
    set_record_word(line, 0, HEAD_PACKED | shape << HEAD_SHAPE_SHIFT);
    line->form = form;
    set_record_byte(line, PACKED_LEN_AT, len);
    set_record_byte(line, PACKED_INDENT_AT, indent);
    std::memcpy(reinterpret_cast<char*>(line) + PACKED_HEADER, text, static_cast<size_t>(len));
    end_with(buf, line);
    return line;
}

}  // namespace

bool appends_unrecorded(const buf_rec* buf) { return !recording(buf) && !buf->blok && !buf->first_snap; }

// No history to tell, no region to join, no fold end to move: the record is
// filled and linked at the end, and that is all.
line_rec* append_read_line(buf_rec* buf, const char* text, int indent, int len, uint32_t form) {
    size_t packed = packed_bytes(buf->last_line, indent, len, form);
    if (packed) return append_packed(buf, packed, text, indent, len, form);
    line_rec* line = new_line_record(static_cast<size_t>(len));
    if (!line) return nullptr;
    fill_line(line, text, indent, len);
    line->form = form;
    line->next = nullptr;
    line->prev = buf->last_line;
    end_with(buf, line);
    return line;
}

namespace {

// A line moved within its buffer while the history records: the record
// itself goes to the insertion point, so nothing is copied and the journal
// names it by its id. It keeps its flags: the block walk takes the lines
// that arrived out of the region in one run.
line_rec* move_within(buf_rec* buf, line_rec* line) {
    line_rec* after = buf->saved.line == line ? line->prev : buf->saved.line;
    line_rec* rest = detach_line(buf, line);
    set_draw_flags(line, 0, L_DRAW_FLAGS);
    link_line(buf, line, after);
    note_relinked(buf, line);
    if (inside_blok(buf, line->prev)) set_flag(buf, line, L_BLOK, true);
    buf->saved.line = line;
    advance_saved_lnum(buf);
    return rest;
}

// A line deleted into the trash can while the history records: the record
// itself goes there, out of any block region, so nothing is copied; undo
// puts the same record back.
line_rec* move_to_trash(buf_rec* from, line_rec* line) {
    line_rec* rest = detach_line(from, line);
    set_draw_flags(line, 0, L_DRAW_FLAGS);
    link_line(trash, line, trash->saved.line);
    note_linked_again(trash, line);
    if (line->flags & L_BLOK) set_flag(trash, line, L_BLOK, false);
    if (inside_blok(trash, line->prev)) set_flag(trash, line, L_BLOK, true);
    trash->saved.line = line;
    advance_saved_lnum(trash);
    return rest;
}

}  // namespace

line_rec* xfer_line(int mode, buf_rec* from, buf_rec* to, line_rec* line) {
    if (from->line_cnt == 0) return line;
    if (mode == X_MOVE && from == to && recording(from)) return move_within(from, line);
    if (mode == X_DELETE && to == trash && from != trash && recording(from)) return move_to_trash(from, line);
    if (!both_trash_delete(mode, from, to)) {
        line_rec* copy = copy_line(to, to->saved.line, line);
        to->saved.line = copy;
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
    line_rec* start = to->saved.line == fold_line && mode == X_MOVE ? fold_line->prev : to->saved.line;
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
        int lnum = to->saved.lnum;
        result = xfer_line(mode, from, to, c);
        to->saved.lnum = lnum;
        if (!discard) {
            if (!to->saved.line) {
                // Out of memory: what arrived stays, unfolded, in order.
                to->saved.line = last_arrived;
                scnt = 0;
                return result;
            }
            last_arrived = to->saved.line;
            if (!stop && from == to && !to->saved.line->next) stop = to->saved.line;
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
    line_rec* top = resnap(to, to->saved.line, start, p);
    if (in_blok) flag_blok(to, start->next, p - (before - to->vis_cnt), true);
    if (top) to->saved.line = top;
    if (to->vis_cnt > 1) ++to->saved.lnum;
    return result;
}

line_rec* xfer_chars(int mode, buf_rec* from, buf_rec* to, line_rec* line, int start, int end, box_shape& box) {
    whole_characters(line, start, end);
    split_line part = split_columns(line, start, end);
    bool deliver = !both_trash_delete(mode, from, to);
    if (deliver && box.insert == 1 && from == to && to->saved.line == line)
        return insert_into_itself(mode, from, line, part, box);
    if (deliver && !deliver_columns(to, part, box)) return line;
    if (mode == X_COPY) return line;
    line_rec* nw = rebuild_source(from, line, part);
    return nw ? nw : line;
}

line_rec* xfer_chars(int mode, buf_rec* from, buf_rec* to, line_rec* line, int start, int end) {
    box_shape plain;
    return xfer_chars(mode, from, to, line, start, end, plain);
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
    long long wanted = static_cast<long long>(std::max<int>(p, line->len)) + count;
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
        std::memset(line->text() + line->len, ' ', p - line->len);
    else
        std::memmove(line->text() + p + count, line->text() + p, line->len - p);
    std::memcpy(line->text() + p, piece.data(), count);
    line->len = new_len;
    return line;
}

void set_indent(buf_rec* buf, line_rec* line, int indent) {
    note_text(buf, line);
    warn_if_indent_cut(indent);
    line->indent = indent;
}

void erase_chars(buf_rec* buf, line_rec* line, int p, int n) {
    note_text(buf, line);
    std::memmove(line->text() + p, line->text() + p + n, line->len - p - n);
    line->len -= n;
}

void replace_chars(buf_rec* buf, line_rec* line, int p, const char* s, int n) {
    note_text(buf, line);
    std::memcpy(line->text() + p, s, n);
}

void set_text(buf_rec* buf, line_rec* line, const char* s, int n) {
    note_text(buf, line);
    std::memcpy(line->text(), s, n);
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

void replay_flags(buf_rec*, line_rec* line, uint16_t bits, uint16_t flags) {
    bits &= ~L_DRAW_FLAGS;
    line->flags = (line->flags & ~bits) | (flags & bits);
}

void replay_splice(buf_rec*, line_rec* line, size_t from, size_t erased, std::string_view inserted) {
    size_t len = static_cast<size_t>(line->len);
    std::memmove(line->text() + from + inserted.size(), line->text() + from + erased, len - from - erased);
    std::memcpy(line->text() + from, inserted.data(), inserted.size());
    line->len = static_cast<int>(len - erased + inserted.size());
}

void replay_shape(buf_rec*, line_rec* line, int indent, uint32_t style) {
    line->indent = indent;
    line->form = (line->form & ~F_STYLE) | (style & F_STYLE);
}

void replay_drop_stash(buf_rec*, line_rec* line) { line->form &= ~F_STASH; }
