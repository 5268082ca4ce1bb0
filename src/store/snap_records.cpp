// Fold records. A fold record cuts a run of lines out of its buffer's main
// list and hangs it off the fold line, still linked in text order. Here folds
// are made and opened, flattened into the fold scratch record and rebuilt from
// it. Fold records are found through an index keyed by fold line, so a buffer
// with many folds costs no walks of its fold list.
#include "snap_records.h"

#include <algorithm>
#include <new>

#include "blok_records.h"
#include "store.h"
#include "undo.h"

snap_state snp;

namespace {

// Links rec into the fold list as its entry number place (at the tail when
// there are fewer).
void link_at(buf_rec* buf, snap_rec* rec, int place) {
    snap_rec* before = place >= buf->snap_cnt ? buf->last_snap : nullptr;
    snap_rec* after = place >= buf->snap_cnt ? nullptr : buf->first_snap;
    for (int i = 0; i < place && after; ++i) {
        before = after;
        after = after->next;
    }
    rec->prev = before;
    rec->next = after;
    if (before)
        before->next = rec;
    else
        buf->first_snap = rec;
    if (after)
        after->prev = rec;
    else
        buf->last_snap = rec;
    ++buf->snap_cnt;
}

void unlink_from_list(buf_rec* buf, snap_rec* rec) {
    if (rec->prev)
        rec->prev->next = rec->next;
    else
        buf->first_snap = rec->next;
    if (rec->next)
        rec->next->prev = rec->prev;
    else
        buf->last_snap = rec->prev;
    --buf->snap_cnt;
}

// Shifts the lines of an opened run by shift, clamping at 0. A fold inside the
// run keeps its lines hidden; its record's indent moves so that opening it
// later shifts them by the same amount, even where its own fold line stopped
// at 0.
void shift_run(buf_rec* buf, line_rec* first, const line_rec* after, int shift) {
    for (line_rec* l = first; l != after; l = l->next) {
        snap_rec* inner = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        int pending = inner ? l->indent - inner->indent : 0;
        set_indent(buf, l, std::max(0, l->indent + shift));
        if (!inner) continue;
        note_fold_indent(buf, inner);
        inner->indent = l->indent - (pending + shift);
    }
}

}  // namespace

snap_rec* find_snap(const buf_rec*, const line_rec* line) {
    auto it = snp.by_line.find(line);
    return it == snp.by_line.end() ? nullptr : it->second;
}

void replay_fold_indent(buf_rec*, snap_rec* rec, int indent) { rec->indent = indent; }

bool fold_run(buf_rec* buf, line_rec* fold_line, line_rec* last, int count, int indent, int place) {
    snap_rec* rec = record_alloc_fails() ? nullptr : new (std::nothrow) snap_rec{};
    if (!rec) {
        report_failure("not enough memory to add snap", 1);
        return false;
    }
    try {
        snp.by_line[fold_line] = rec;
    } catch (const std::bad_alloc&) {
        delete rec;
        report_failure("not enough memory to add snap", 1);
        return false;
    }
    link_at(buf, rec, place);
    buf->vis_cnt -= count;
    if (buf->last_line == last) buf->last_line = fold_line;
    rec->fold_line = fold_line;
    rec->indent = indent;
    rec->first_hidden = fold_line->next;
    rec->last_hidden = last;
    rec->hidden_cnt = count;
    fold_line->next = last->next;
    if (last->next) last->next->prev = fold_line;
    fold_line->flags |= L_SNAP;
    return true;
}

void open_fold(buf_rec* buf, line_rec* fold_line) {
    snap_rec* rec = find_snap(buf, fold_line);
    line_rec* after = fold_line->next;
    fold_line->flags &= ~L_SNAP;
    fold_line->next = rec->first_hidden;
    if (after) after->prev = rec->last_hidden;
    if (buf->last_line == fold_line) buf->last_line = rec->last_hidden;
    buf->vis_cnt += rec->hidden_cnt;
    unlink_from_list(buf, rec);
    snp.by_line.erase(fold_line);
    delete rec;
}

void add_snap(buf_rec* buf, line_rec* fold_line, line_rec* last, int count) {
    if (fold_run(buf, fold_line, last, count, fold_line->indent, buf->snap_cnt))
        note_folded(buf, fold_line, last, count);
}

void unsnap(buf_rec* buf, line_rec* fold_line) {
    if (!(fold_line->flags & L_SNAP)) return;
    if (fold_line->flags & L_BLOK) unblok_lines(buf);
    const snap_rec* rec = find_snap(buf, fold_line);
    if (!rec) return;
    note_unfolded(buf, rec);
    line_rec* first = rec->first_hidden;
    line_rec* after = fold_line->next;
    int shift = fold_line->indent - rec->indent;
    open_fold(buf, fold_line);
    if (shift != 0) shift_run(buf, first, after, shift);
}

void push_scratch(int number, int size) {
    if (static_cast<int>(snp.sline.size()) > scnt) {
        snp.sline[scnt] = number;
        snp.ssize[scnt] = size;
    } else {
        snp.sline.push_back(number);
        snp.ssize.push_back(size);
    }
    ++scnt;
}

line_rec* t_unsnap(buf_rec* buf, line_rec* fold_line, int number) {
    const snap_rec* rec = find_snap(buf, fold_line);
    if (!rec) return fold_line->next;
    push_scratch(number, rec->hidden_cnt);
    return rec->first_hidden;
}

// Entries are taken from the last while walking up from the last line, so a
// fold inside another is made before the one enclosing it. An entry whose run
// would pass the last line given is shortened to the lines that exist; one of
// size 0, or on a line that already heads a fold, is skipped; entries numbered
// beyond the last line are dropped.
line_rec* resnap(buf_rec* buf, line_rec* last, line_rec* stop, int count) {
    line_rec* highest = nullptr;
    const line_rec* beyond = last ? static_cast<line_rec*>(last->next) : nullptr;
    int n = count - 1;
    int k = scnt - 1;
    for (line_rec* cur = last; k >= 0 && cur && cur != stop; cur = cur->prev, --n) {
        while (k >= 0 && snp.sline[k] > n) --k;
        if (k < 0 || snp.sline[k] != n) continue;
        int size = snp.ssize[k--];
        if (cur->flags & L_SNAP) continue;
        line_rec* end = cur;
        int steps = 0;
        for (; steps < size && end->next && end->next != beyond; ++steps) end = end->next;
        if (steps == 0) continue;
        add_snap(buf, cur, end, steps);
        if (cur->flags & L_SNAP) highest = cur;
    }
    scnt = 0;
    return highest;
}

void move_fold_line(buf_rec* buf, line_rec* from, line_rec* to) {
    for (snap_rec* s = buf->first_snap; s; s = s->next)
        if (s->last_hidden == from) s->last_hidden = to;
    auto it = snp.by_line.find(from);
    if (it == snp.by_line.end()) return;
    snap_rec* rec = it->second;
    snp.by_line.erase(it);
    snp.by_line[to] = rec;
    rec->fold_line = to;
    if (rec->first_hidden->prev == from) rec->first_hidden->prev = to;
}

void release_snaps(buf_rec* buf) {
    for (snap_rec* s = buf->first_snap; s;) {
        snap_rec* next = s->next;
        snp.by_line.erase(s->fold_line);
        delete s;
        s = next;
    }
    buf->first_snap = buf->last_snap = nullptr;
    buf->snap_cnt = 0;
}
