// Marks named by a key. A line carries L_MARK exactly while a mark of its
// buffer refers to it; removing a mark keeps that true. Mark records are made
// with new.
#include "marks.h"

#include "input.h"

namespace {

bool line_still_marked(const buf_rec* buf, const line_rec* line) {
    for (const mark_rec* m = buf->first_mark; m; m = m->next)
        if (m->line == line) return true;
    return false;
}

// Takes mark out of buf's list; false when it is not there.
bool unlink_from_list(buf_rec* buf, const mark_rec* mark) {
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

void unlink_mark(buf_rec* buf, mark_rec* mark) {
    if (buf->mark_cnt == 0) {
        promptw(0, "No marks left to delete");
        return;
    }
    if (!unlink_from_list(buf, mark)) {
        promptw(0, "Warning...trouble freeing a mark.");
        return;
    }
    if (mark->line && !line_still_marked(buf, mark->line))
        mark->line->flags &= static_cast<uint16_t>(~L_MARK);
    delete mark;
    --buf->mark_cnt;
}

void release_marks(buf_rec* buf) {
    for (mark_rec* m = buf->first_mark; m;) {
        mark_rec* next = m->next;
        if (m->line) m->line->flags &= static_cast<uint16_t>(~L_MARK);
        delete m;
        m = next;
    }
    buf->first_mark = nullptr;
    buf->mark_cnt = 0;
}
