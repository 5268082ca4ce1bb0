// The store's invariant check: the file-name table, the buffer list, counts
// against list lengths, fold linkage, the block, mark and relation flags
// against their records, the marks', relations' and history's references.
#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "mark_records.h"
#include "relate_records.h"
#include "snap_records.h"
#include "store.h"
#include "undo.h"

namespace {

// A buffer's layout of its read names its lines, in text order, hidden ones
// included.
bool laid_as_read(const buf_rec* b) {
    // There is one units entry per text line. The runs are sorted through pointers because their
    // order in the layout isn't relied on, and the layout itself stays untouched.
    const read_layout& lay = b->laid;
    if (lay.units.size() != static_cast<size_t>(b->line_cnt)) return false;
    std::vector<const layout_run*> order;
    for (const layout_run& r : lay.runs) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const layout_run* x, const layout_run* y) { return x->index < y->index; });
    size_t next_run = 0;
    const char* at = nullptr;
    uint32_t i = 0;
    for (const line_rec* l = b->first_line; l; ++i) {
        if (i >= lay.units.size()) return false;
        // A run starting at this text index resets the expected address. Each run is used once, so
        // a second run with the same index is never consumed and fails the final test.
        if (next_run < order.size() && order[next_run]->index == i) at = order[next_run++]->first;
        // A nonzero unit fixes the record's size: an entry of 3 demands exactly 3 * LINE_UNIT
        // bytes. A zero entry leaves the size unchecked.
        if (reinterpret_cast<const char*>(l) != at || (lay.units[i] && record_bytes(l) != size_t{lay.units[i]} * LINE_UNIT))
            return false;
        // After a zero entry the next address can't be worked out, so the following line, if there
        // is one, must start a run of its own or it fails against null.
        at = lay.units[i] ? at + record_bytes(l) : nullptr;
        // A fold line is followed by its hidden lines. The last of them links on to the line after
        // the fold, which fold_list has checked by the time buffer() calls this.
        const snap_rec* rec = (l->flags & L_SNAP) ? find_snap(b, l) : nullptr;
        l = rec ? rec->first_hidden : l->next;
    }
    return i == lay.units.size() && next_run == order.size();
}

struct checker {
    // Empty as long as nothing has failed; callers read it as the result.
    std::string fault;
    std::unordered_map<const line_rec*, const buf_rec*> owner;  // every line, hidden ones too

    // Returns false so that a check can end in "condition || fail(...)". The first message is
    // kept, as later faults often follow from it.
    bool fail(const std::string& what) {
        if (fault.empty()) fault = what;
        return false;
    }

    bool buffer_list() {
        if (!buf_head) return buf_cnt == 0 || fail("buffers counted but no list");
        if (buf_head != trash) return fail("the first buffer is not the trash can");
        if (buf_head->prev) return fail("the first buffer has a predecessor");
        int n = 0;
        bool current_seen = false;
        // Numbers run from 0, so the trash can is buffer 0 and on_bnum is a position in this list.
        for (const buf_rec* b = buf_head; b; b = b->next, ++n) {
            if (b->next && b->next->prev != b) return fail("buffer list back link broken");
            if (b == on_buf) {
                current_seen = true;
                if (n != on_bnum) return fail("on_bnum is not the current buffer's number");
            }
            // Ends the walk on a list that loops. With buf_cnt 2, a fourth buffer is reached at n
            // = 3, the loop breaks, and the mismatch below reports it.
            if (n > buf_cnt) break;
        }
        if (n != buf_cnt) return fail("buf_cnt " + std::to_string(buf_cnt) + " but " + std::to_string(n) + " buffers");
        return current_seen || fail("the current buffer is not in the list");
    }

    // Fills folds, keyed by fold line, for text_walk to descend through.
    bool fold_list(const buf_rec* b, std::unordered_map<const line_rec*, const snap_rec*>& folds) {
        int n = 0;
        const snap_rec* prev = nullptr;
        for (const snap_rec* s = b->first_snap; s; s = s->next, ++n) {
            if (n > b->snap_cnt) return fail("fold list longer than snap_cnt");
            if (s->prev != prev) return fail("fold list back link broken");
            if (!s->fold_line || !(s->fold_line->flags & L_SNAP)) return fail("fold line without L_SNAP");
            if (!folds.emplace(s->fold_line, s).second) return fail("a line heads two folds");
            if (s->first_hidden->prev != s->fold_line) return fail("first hidden line does not lead back to its fold line");
            // This link lets a text-order walk run through the hidden lines and come back out
            // without a stack, even from a fold inside a fold.
            if (s->last_hidden->next != s->fold_line->next) return fail("last hidden line does not lead to the line after the fold");
            int run = 1;
            const line_rec* l = s->first_hidden;
            // Steps by next alone, so a fold line inside the run counts as one and its own hidden
            // lines are left out. The limit stops a looping run: with line_cnt 10 it gives up at
            // 11.
            for (; l != s->last_hidden && run <= b->line_cnt; l = l->next) ++run;
            if (run != s->hidden_cnt) return fail("hidden_cnt " + std::to_string(s->hidden_cnt) + " but the run holds " + std::to_string(run));
            prev = s;
        }
        if (n != b->snap_cnt) return fail("snap_cnt does not match the fold list");
        // With no folds prev is still null, so last_snap must be null too.
        return b->last_snap == prev || fail("last_snap is not the tail of the fold list");
    }

    // A record's size, length, stash and form agree with each other.
    bool record_shape(const line_rec* l) {
        if (is_packed(l)) {
            if (record_bytes(l) < PACKED_HEADER || record_bytes(l) > PACKED_MOST) return fail("packed record of a size it cannot have");
            if (l->form & F_STASH) return fail("packed record keeping bytes as read");
            if ((shape_of(l) & PACKED_DETACHED) && !has_detached(l)) return fail("detached line without its links");
            return true;
        }
        // After the full header, the record must hold the stash, its count bytes and the tail
        // together.
        if ((l->form & F_STASH) && stash_size(l) + STASH_COUNT_BYTES + tail_bytes(l) > record_bytes(l) - FULL_HEADER) return fail("stash larger than its record");
        // Two truths are compared, so it fails either way round: a wide line with a small shape
        // code, or a line that isn't wide with a code from LINE_GRAIN_CODES up.
        return line_is_wide(l) == (shape_of(l) >= LINE_GRAIN_CODES) || fail("a line keeps its length where its record's size does not say");
    }

    // Follows next from the first line, which passes over hidden lines, and collects the visible
    // ones in mine. Later checks use that set to tell visible from hidden.
    bool main_list(const buf_rec* b, std::unordered_set<const line_rec*>& mine) {
        int n = 0;
        const line_rec* last = nullptr;
        for (const line_rec* l = b->first_line; l; l = l->next, ++n) {
            if (n > b->vis_cnt) return fail("main list longer than vis_cnt");
            if (l->prev != last) return fail("main list back link broken");
            if ((l->form & F_TABS) && (l->form & F_BLANKS)) return fail("line indented by both tabs and blanks");
            if (!record_shape(l)) return false;
            if (line_room(l) < static_cast<size_t>(l->len)) return fail("line longer than its record");
            mine.insert(l);
            last = l;
        }
        if (n != b->vis_cnt) return fail("vis_cnt " + std::to_string(b->vis_cnt) + " but the main list holds " + std::to_string(n));
        if (b->last_line != last) return fail("last_line is not the end of the main list");
        // Only emptiness is compared here; text_walk checks the exact line_cnt, since that
        // includes hidden lines.
        return (b->line_cnt == 0) == (b->first_line == nullptr) || fail("line_cnt disagrees with an empty list");
    }

    // Walks in text order, checking that every line is met once and that the
    // flags agree with the fold, block, mark and relation records.
    bool text_walk(const buf_rec* b, const std::unordered_map<const line_rec*, const snap_rec*>& folds,
                   const std::unordered_set<const line_rec*>& mine) {
        // Sets allow several records on one line, and make the flag tests below work both ways: a
        // flag without a record fails, and so does a record on a walked line without its flag.
        std::unordered_set<const line_rec*> marked, related;
        for (const mark_rec* m = b->first_mark; m; m = m->next) marked.insert(m->line);
        for (const lrelate_rec* r = b->first_lrelate; r; r = r->next) related.insert(r->line);
        for (const wrelate_rec* r = b->first_wrelate; r; r = r->next) related.insert(r->line);
        const blok_rec* k = b->blok;
        bool in_blok = false;
        int n = 0, snaps = 0;
        for (const line_rec* l = b->first_line; l; ++n) {
            if (n >= b->line_cnt) return fail("text-order walk longer than line_cnt");
            owner[l] = b;
            bool on_main = mine.count(l) != 0;
            // The region opens before the flag test and closes after it, so both ends belong to it
            // and a one-line block works.
            if (k && k->bloked && l == k->first_line) in_blok = true;
            // Hidden lines within the region must not carry L_BLOK. For a block from A to D where
            // B hides C, the lines A, B and D are flagged and C is not.
            bool want_blok = in_blok && on_main;
            if (((l->flags & L_BLOK) != 0) != want_blok) return fail("L_BLOK disagrees with the block region at text line " + std::to_string(n));
            if (k && k->bloked && l == k->last_line) in_blok = false;
            if (((l->flags & L_MARK) != 0) != (marked.count(l) != 0)) return fail("L_MARK disagrees with the marks");
            if (((l->flags & L_RELATE) != 0) != (related.count(l) != 0)) return fail("L_RELATE disagrees with the relations");
            if (l->flags & L_SNAP) {
                auto f = folds.find(l);
                if (f == folds.end()) return fail("L_SNAP line without a fold record");
                ++snaps;
                l = f->second->first_hidden;
            } else {
                l = l->next;
            }
        }
        if (n != b->line_cnt) return fail("line_cnt " + std::to_string(b->line_cnt) + " but the text-order walk meets " + std::to_string(n));
        // fold_list accepted snap_cnt folds with distinct fold lines, so a lower number here means
        // some fold line isn't reachable in text order.
        if (snaps != b->snap_cnt) return fail("fold records not all met by the walk");
        // Catches a block with an end that is hidden, or with only one end set, as mine never
        // holds null.
        if (k && (k->first_line || k->last_line) && k->bloked && (!mine.count(k->first_line) || !mine.count(k->last_line)))
            return fail("a block end is not on the main list");
        return true;
    }

    bool counts(const buf_rec* b) {
        int n = 0;
        for (const mark_rec* m = b->first_mark; m; m = m->next) ++n;
        if (n != b->mark_cnt) return fail("mark_cnt does not match the mark list");
        n = 0;
        for (const lrelate_rec* r = b->first_lrelate; r; r = r->next) ++n;
        if (n != b->lrelate_cnt) return fail("lrelate_cnt does not match its list");
        n = 0;
        for (const wrelate_rec* r = b->first_wrelate; r; r = r->next) ++n;
        return n == b->wrelate_cnt || fail("wrelate_cnt does not match its list");
    }

    bool buffer(const buf_rec* b) {
        std::unordered_map<const line_rec*, const snap_rec*> folds;
        std::unordered_set<const line_rec*> mine;
        // The order matters: text_walk needs the mine set from main_list and the folds from
        // fold_list, and relies on the links both have checked.
        if (!main_list(b, mine) || !fold_list(b, folds) || !text_walk(b, folds, mine) || !counts(b)) return false;
        // The current buffer is exempt. Elsewhere a null saved line is accepted, but a hidden one
        // is not.
        if (b != on_buf && b->saved.line && !mine.count(b->saved.line)) return fail("the saved line is not on its buffer's main list");
        if (!b->laid.empty() && !laid_as_read(b)) return fail("a buffer's lines are not as the layout of its read says");
        return true;
    }

    bool file_names() {
        if (static_cast<int>(core.fname.size()) != core.fname_cnt) return fail("fname_cnt is not the table's length");
        // Equal sizes rule out duplicate names: two equal entries would share one lookup key. With
        // each name then mapping to its own index, table and lookup match one to one.
        if (static_cast<int>(core.fname_lookup.size()) != core.fname_cnt) return fail("a file name not in the lookup");
        for (int i = 0; i < core.fname_cnt; ++i) {
            auto at = core.fname_lookup.find(core.fname[i]);
            if (at == core.fname_lookup.end() || at->second != i) return fail("the lookup misplaces " + core.fname[i]);
        }
        return true;
    }

    void run() {
        if (!file_names()) return;
        if (!buffer_list()) return;
        // Every buffer must pass before the reference checks, because text_walk fills owner buffer
        // by buffer and they need it complete.
        for (const buf_rec* b = buf_head; b; b = b->next)
            if (!buffer(b)) return;
        // All three checks run before the loop starts; if several report, fail keeps the first in
        // this order.
        for (const std::string& f : {check_marks(owner), check_relate_refs(owner), check_history(owner)})
            if (!f.empty()) fail(f);
    }
};

}  // namespace

// Returns the first fault found, or an empty string when every check holds. Each call starts with
// a fresh checker, so nothing carries over.
std::string check_store() {
    checker c;
    c.run();
    return c.fault;
}
