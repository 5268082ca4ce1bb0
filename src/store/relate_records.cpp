// Relation records. A line carries L_RELATE exactly while a line or word
// relation of its buffer has it as its line; releasing a record keeps that
// true. The references that only name a line elsewhere (a relation's partner,
// the places on the return stack, the line a jump left, a pending first half)
// are kept in the watched set, and the line store tells this module when a
// record goes or is replaced, so that no reference outlives its line.
#include "relate_records.h"

#include <new>

#include "snap_records.h"
#include "store.h"
#include "undo.h"

relate_state rel;

namespace {

// ---- Records ----------------------------------------------------------------

bool line_still_related(const buf_rec* buf, const line_rec* line) {
    for (const lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (r->line == line) return true;
    for (const wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (w->line == line) return true;
    return false;
}

// Takes rec out of the list at head; false when it is not there.
template <typename Rec>
bool unlink_from_list(Rec*& head, const Rec* rec) {
    if (head == rec) {
        head = rec->next;
        return true;
    }
    for (Rec* r = head; r; r = r->next) {
        if (r->next != rec) continue;
        r->next = rec->next;
        return true;
    }
    return false;
}

template <typename Rec>
void append_to_list(Rec*& head, int& count, Rec* rec) {
    Rec** tail = &head;
    while (*tail) tail = &(*tail)->next;
    *tail = rec;
    ++count;
}

// Shared release of one record: count check, unlink, flag, free.
template <typename Rec>
void release_one(buf_rec* buf, Rec*& head, int& count, Rec* rec) {
    note_relations(buf);
    if (count == 0) {
        report_failure("No relations left to delete", 1);
        return;
    }
    if (!unlink_from_list(head, rec)) {
        report_failure("Warning...trouble freeing a relate.", 1);
        return;
    }
    line_rec* line = rec->line;
    delete rec;
    --count;
    clear_related(buf, line);
}

template <typename Rec>
void release_list(buf_rec* buf, Rec*& head, int& count) {
    for (Rec* r = head; r;) {
        Rec* next = r->next;
        if (r->line) set_flag(buf, r->line, L_RELATE, false);
        delete r;
        r = next;
    }
    head = nullptr;
    count = 0;
}

// ---- Watched references -------------------------------------------------------

void drop_pending_half() {
    if (rel.half_related) rel.half_lost = 1;
    rel.half_related = 0;
    rel.first_rline = nullptr;
    rel.first_rbuf = nullptr;
}

// Every reference to old now names nw (none: the line is gone).
void retarget(const line_rec* old, line_rec* nw) {
    for (line_rec*& l : rel.stack_line)
        if (l == old) l = nw;
    if (rel.original_relate == old) rel.original_relate = nw;
    if (rel.first_rline == old) {
        if (nw)
            rel.first_rline = nw;
        else
            drop_pending_half();
    }
    for (buf_rec* b = buf_head; b; b = b->next)
        for (lrelate_rec* r = b->first_lrelate; r; r = r->next)
            if (r->target_line == old) r->target_line = nw;
}

}  // namespace

void clear_related(buf_rec* buf, line_rec* line) {
    if (line && !line_still_related(buf, line)) set_flag(buf, line, L_RELATE, false);
}

// The reference to store for line: line itself once it is watched, none when
// memory for watching it ran out (an unwatched reference could come to name
// a reused record).
line_rec* watch(line_rec* line) {
    if (!line) return nullptr;
    try {
        rel.watched.insert(line);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return line;
}

lrelate_rec* find_lrelate(const buf_rec* buf, const line_rec* line) {
    for (lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (r->line == line) return r;
    return nullptr;
}

wrelate_rec* find_wrelate(const buf_rec* buf, const char* word) {
    for (wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (w->word == word) return w;
    return nullptr;
}

lrelate_rec* add_lrelate(buf_rec* buf, int target_file, line_rec* line, line_rec* target_line, int lnum,
                         int target_lnum, int link_id) {
    note_relations(buf);
    lrelate_rec* r = line && (line->flags & L_RELATE) ? find_lrelate(buf, line) : nullptr;
    if (!r) {
        r = record_alloc_fails() ? nullptr : new (std::nothrow) lrelate_rec{};
        if (!r) {
            report_failure("not enough memory to add relation", 0);
            return nullptr;
        }
        append_to_list(buf->first_lrelate, buf->lrelate_cnt, r);
    }
    r->line = line;
    r->target_line = watch(target_line);
    r->target_file = target_file;
    r->target_lnum = target_lnum;
    r->lnum = lnum;
    r->link_id = link_id;
    if (line) set_flag(buf, line, L_RELATE, true);
    return r;
}

wrelate_rec* add_wrelate(buf_rec* buf, line_rec* line, int lnum, const char* word) {
    note_relations(buf);
    if (wrelate_rec* old = find_wrelate(buf, word)) unlink_wrelate(buf, old);
    wrelate_rec* w = nullptr;
    try {
        if (!record_alloc_fails()) w = new wrelate_rec{nullptr, line, 0, lnum, word};
    } catch (const std::bad_alloc&) {
    }
    if (!w) {
        report_failure("not enough memory to add relation", 0);
        return nullptr;
    }
    append_to_list(buf->first_wrelate, buf->wrelate_cnt, w);
    if (line) set_flag(buf, line, L_RELATE, true);
    return w;
}

void unlink_lrelate(buf_rec* buf, lrelate_rec* rec) {
    release_one(buf, buf->first_lrelate, buf->lrelate_cnt, rec);
}

void unlink_wrelate(buf_rec* buf, wrelate_rec* rec) {
    release_one(buf, buf->first_wrelate, buf->wrelate_cnt, rec);
}

void release_relates(buf_rec* buf) {
    note_relations(buf);
    release_list(buf, buf->first_wrelate, buf->wrelate_cnt);
    release_list(buf, buf->first_lrelate, buf->lrelate_cnt);
}

line_place find_place(const buf_rec* buf, const line_rec* target, int link_id, const line_rec* skip) {
    auto sought = [&](const line_rec* l) {
        if (l == target) return true;
        if (!link_id || !(l->flags & L_RELATE) || l == skip) return false;
        const lrelate_rec* r = find_lrelate(buf, l);
        return r && r->link_id == link_id;
    };
    // A fold's run, nested folds included, ends where the fold line's
    // successor on the main list begins.
    auto hides = [&](const line_rec* fold) {
        const snap_rec* s = find_snap(buf, fold);
        for (const line_rec* c = s ? s->first_hidden : nullptr; c && c != fold->next;) {
            if (sought(c)) return true;
            const snap_rec* inner = (c->flags & L_SNAP) ? find_snap(buf, c) : nullptr;
            c = inner ? inner->first_hidden : c->next;
        }
        return false;
    };
    int lnum = 0;
    for (line_rec* l = buf->first_line; l; l = l->next, ++lnum) {
        if (sought(l)) return {l, lnum, false};
        if ((l->flags & L_SNAP) && hides(l)) return {l, lnum, true};
    }
    return {};
}

namespace {

// The lines a fold hides, those of the folds inside it included.
int lines_in_fold(const buf_rec* buf, const line_rec* fold) {
    const snap_rec* s = find_snap(buf, fold);
    int n = 0;
    for (const line_rec* c = s ? s->first_hidden : nullptr; c && c != fold->next; ++n) {
        const snap_rec* inner = (c->flags & L_SNAP) ? find_snap(buf, c) : nullptr;
        c = inner ? inner->first_hidden : c->next;
    }
    return n;
}

// The lines of the file that visible line l stands for: itself and what it hides.
int lines_of(const buf_rec* buf, const line_rec* l) {
    return (l->flags & L_SNAP) ? 1 + lines_in_fold(buf, l) : 1;
}

}  // namespace

line_place place_of_file_line(const buf_rec* buf, int n) {
    if (!buf->first_line) return {};
    int first = 0;
    int lnum = 0;
    for (line_rec* l = buf->first_line; l; l = l->next, ++lnum) {
        int span = buf->snap_cnt ? lines_of(buf, l) : 1;
        if (n < first + span || !l->next) return {l, lnum, n > first && span > 1};
        first += span;
    }
    return {};
}

int file_line_of(const buf_rec* buf, const line_rec* line) {
    if (buf->snap_cnt == 0 && buf == on_buf && line == on_line) return on_lnum;
    int first = 0;
    for (const line_rec* l = buf->first_line; l && l != line; l = l->next) first += lines_of(buf, l);
    return first;
}

void forget_line(const line_rec* line) {
    if (rel.watched.empty()) return;
    auto it = rel.watched.find(line);
    if (it == rel.watched.end()) return;
    rel.watched.erase(it);
    retarget(line, nullptr);
}

void line_replaced(const line_rec* old, line_rec* nw) {
    auto it = rel.watched.find(old);
    if (it == rel.watched.end()) return;
    rel.watched.erase(it);
    retarget(old, watch(nw));
}

std::string check_relate_refs(const std::unordered_map<const line_rec*, const buf_rec*>& owner) {
    auto sound = [&](const line_rec* l) { return !l || (owner.count(l) && rel.watched.count(l)); };
    if (rel.stack_cnt < 0 || rel.stack_cnt > STACK_SIZE) return "stack_cnt outside the return stack";
    for (int i = 0; i < rel.stack_cnt; ++i)
        if (!sound(rel.stack_line[i])) return "a return-stack line is not a live, watched line";
    if (!sound(rel.original_relate)) return "original_relate is not a live, watched line";
    if (rel.half_related) {
        auto it = owner.find(rel.first_rline);
        if (it == owner.end() || it->second != rel.first_rbuf || !sound(rel.first_rline))
            return "the pending first half is not a watched line of its buffer";
    }
    for (const buf_rec* b = buf_head; b; b = b->next) {
        auto foreign = [&](const line_rec* l) {
            auto it = owner.find(l);
            return l && (it == owner.end() || it->second != b);
        };
        for (const lrelate_rec* r = b->first_lrelate; r; r = r->next) {
            if (!sound(r->target_line)) return "a line relation's target is not a live, watched line";
            if (foreign(r->line)) return "a line relation's line is not in its buffer";
        }
        for (const wrelate_rec* w = b->first_wrelate; w; w = w->next)
            if (foreign(w->line)) return "a word relation's line is not in its buffer";
    }
    return {};
}
