// Line and word relations. A line carries L_RELATE exactly while a line or
// word relation of its buffer has it as its line; releasing a record keeps
// that true. Relation records are made with new.
#include "relate.h"

#include "input.h"

namespace {

bool line_still_related(const buf_rec* buf, const line_rec* line) {
    for (const lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (r->line == line) return true;
    for (const wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (w->line == line) return true;
    return false;
}

void clear_related(const buf_rec* buf, line_rec* line) {
    if (line && !line_still_related(buf, line)) line->flags &= static_cast<uint16_t>(~L_RELATE);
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

// Shared release of one record: count check, unlink, flag, free.
template <typename Rec>
void release_one(buf_rec* buf, Rec*& head, int& count, Rec* rec) {
    if (count == 0) {
        promptw(0, "No relations left to delete");
        return;
    }
    if (!unlink_from_list(head, rec)) {
        promptw(0, "Warning...trouble freeing a relate.");
        return;
    }
    line_rec* line = rec->line;
    delete rec;
    --count;
    clear_related(buf, line);
}

template <typename Rec>
void release_list(Rec*& head, int& count) {
    for (Rec* r = head; r;) {
        Rec* next = r->next;
        if (r->line) r->line->flags &= static_cast<uint16_t>(~L_RELATE);
        delete r;
        r = next;
    }
    head = nullptr;
    count = 0;
}

}  // namespace

void unlink_lrelate(buf_rec* buf, lrelate_rec* rel) {
    release_one(buf, buf->first_lrelate, buf->lrelate_cnt, rel);
}

void unlink_wrelate(buf_rec* buf, wrelate_rec* rel) {
    release_one(buf, buf->first_wrelate, buf->wrelate_cnt, rel);
}

void release_relates(buf_rec* buf) {
    release_list(buf->first_wrelate, buf->wrelate_cnt);
    release_list(buf->first_lrelate, buf->lrelate_cnt);
}
