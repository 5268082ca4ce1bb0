// Mark records. A line carries L_MARK exactly while a mark of its buffer
// refers to it; removing a mark keeps that true. Mark records are made with
// new, through the line store's allocation seam.
#include "mark_records.h"

#include <new>

#include "store.h"
#include "undo.h"

namespace {

// The scan covers whatever is still on the list, so a mark being removed must be unlinked before
// this is asked.
bool line_still_marked(const buf_rec* buf, const line_rec* line) {
    for (const mark_rec* m = buf->first_mark; m; m = m->next)
        if (m->line == line) return true;
    return false;
}

// Takes mark out of buf's list; false when it is not there.
bool unlink_from_list(buf_rec* buf, const mark_rec* mark) {
    // The head has no predecessor, so first_mark itself moves on. The record stays allocated,
    // since unlink_mark still reads its line.
    if (buf->first_mark == mark) {
        buf->first_mark = mark->next;
        return true;
    }
    for (mark_rec* m = buf->first_mark; m; m = m->next) {
        if (m->next != mark) continue;
        m->next = mark->next;
        return true;
    }
    return false;
}

}  // namespace

mark_rec* find_mark(const buf_rec* buf, int tag) {
    for (mark_rec* m = buf->first_mark; m; m = m->next)
        if (m->tag == tag) return m;
    return nullptr;
}

mark_rec* add_mark(buf_rec* buf, line_rec* line, int tag) {
    note_marks(buf);
    auto* m = record_alloc_fails() ? nullptr : new (std::nothrow) mark_rec{};
    if (!m) {
        report_failure("not enough memory to add snap", 0);
        return nullptr;
    }
    // Walking the links' addresses lets an empty list take the same path. Appending at the end
    // means find_mark returns the earliest added of marks sharing a tag.
    mark_rec** tail = &buf->first_mark;
    while (*tail) tail = &(*tail)->next;
    *tail = m;
    ++buf->mark_cnt;
    m->tag = tag;
    m->line = line;
    set_flag(buf, line, L_MARK, true);
    return m;
}

void unlink_mark(buf_rec* buf, mark_rec* mark) {
    note_marks(buf);
    if (buf->mark_cnt == 0) {
        report_failure("No marks left to delete", 1);
        return;
    }
    if (!unlink_from_list(buf, mark)) {
        report_failure("Warning...trouble freeing a mark.", 1);
        return;
    }
    // With two marks on a line, removing one leaves L_MARK set and removing the second clears it.
    if (mark->line && !line_still_marked(buf, mark->line))
        set_flag(buf, mark->line, L_MARK, false);
    delete mark;
    --buf->mark_cnt;
}

void release_marks(buf_rec* buf) {
    note_marks(buf);
    for (mark_rec* m = buf->first_mark; m;) {
        mark_rec* next = m->next;
        // No search for other marks on the line is needed, as all of them go; a line with several
        // is just cleared repeatedly.
        if (m->line) set_flag(buf, m->line, L_MARK, false);
        delete m;
        m = next;
    }
    buf->first_mark = nullptr;
    buf->mark_cnt = 0;
}

std::string check_marks(const std::unordered_map<const line_rec*, const buf_rec*>& owner) {
    for (const buf_rec* b = buf_head; b; b = b->next) {
        for (const mark_rec* m = b->first_mark; m; m = m->next) {
            // The line pointer serves only as a key and is never followed, so a mark left on a
            // freed line can be reported without reading it.
            auto it = owner.find(m->line);
            if (it == owner.end() || it->second != b) return "a mark's line is not a line of its buffer";
        }
    }
    return {};
}
