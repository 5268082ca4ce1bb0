// The history of changes: recording at the store's primitives, and undo and
// redo by applying a step's changes backwards, each through the raw form of
// its primitive, while the undoing is recorded as the step that redoes it.
#include "undo.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "mark_records.h"
#include "store.h"
#include "relate_records.h"
#include "snap_records.h"

undo_state undo;
history_follower follower;

namespace {

void follow_step() {
    if (follower.step) follower.step(undo.current);
}

constexpr uint16_t RECORD_FLAGS = L_BLOK | L_SNAP | L_MARK | L_RELATE;

bool is_fresh(const buf_rec* buf) {
    return std::find(undo.fresh.begin(), undo.fresh.end(), buf) != undo.fresh.end();
}

void push(const change_rec& c, size_t extra = 0) {
    undo.current.changes.push_back(c);
    undo.current.bytes += sizeof(change_rec) + extra;
}

change_rec with_other(change_kind kind, uint32_t touched, line_rec* line, line_rec* other, int number = 0) {
    change_rec c{};
    c.line = line;
    c.other = other;
    c.number = number;
    c.kind = kind;
    c.touch_high = static_cast<uint8_t>(touched >> 16);
    c.touch_low = static_cast<uint16_t>(touched);
    return c;
}

change_rec with_span(change_kind kind, uint32_t touched, line_rec* line, uint32_t at, uint32_t len, int number) {
    change_rec c = with_other(kind, touched, line, nullptr, number);
    c.span = {at, len};
    return c;
}

// A change of a value kept beside the changes: number is its index.
change_rec of_value(change_kind kind, uint32_t touched, size_t index) {
    return with_other(kind, touched, nullptr, nullptr, static_cast<int>(index));
}

// The place of buf among the step's touched buffers, added on first touch
// with buf's saved cursor.
uint32_t touch_index(buf_rec* buf, const line_rec* just_linked = nullptr, const line_rec* just_folded = nullptr) {
    if (follower.touched) follower.touched(buf, just_linked, just_folded);
    step_rec& s = undo.current;
    for (size_t i = 0; i < s.touched.size(); ++i)
        if (s.touched[i].buf == buf) return static_cast<uint32_t>(i);
    auto at = static_cast<uint32_t>(s.touched.size());
    s.touched.push_back({buf, false, false, false});
    s.places.push_back(buf->saved);
    push(of_value(C_PLACE, at, s.places.size() - 1));
    return at;
}

touch_rec& touch(buf_rec* buf, const line_rec* just_linked = nullptr, const line_rec* just_folded = nullptr) {
    return undo.current.touched[touch_index(buf, just_linked, just_folded)];
}

blok_rec blok_value(const buf_rec* buf) { return buf->blok ? *buf->blok : blok_rec{}; }

std::vector<mark_rec> marks_value(const buf_rec* buf) {
    std::vector<mark_rec> out;
    for (const mark_rec* m = buf->first_mark; m; m = m->next) out.push_back(*m);
    return out;
}

relations_rec relations_value(const buf_rec* buf) {
    relations_rec out;
    for (const lrelate_rec* r = buf->first_lrelate; r; r = r->next) {
        out.links.push_back(*r);
        out.links.back().target_line = nullptr;
    }
    for (const wrelate_rec* w = buf->first_wrelate; w; w = w->next) out.words.push_back(*w);
    return out;
}

void record_blok(buf_rec* buf) {
    step_rec& s = undo.current;
    uint32_t t = touch_index(buf);
    s.bloks.push_back(blok_value(buf));
    push(of_value(C_BLOK, t, s.bloks.size() - 1), sizeof(blok_rec));
}

void record_marks(buf_rec* buf) {
    step_rec& s = undo.current;
    uint32_t t = touch_index(buf);
    s.marks.push_back(marks_value(buf));
    push(of_value(C_MARKS, t, s.marks.size() - 1), s.marks.back().size() * sizeof(mark_rec));
}

void record_relations(buf_rec* buf) {
    step_rec& s = undo.current;
    uint32_t t = touch_index(buf);
    s.relations.push_back(relations_value(buf));
    const relations_rec& r = s.relations.back();
    push(of_value(C_RELATIONS, t, s.relations.size() - 1),
         r.links.size() * sizeof(lrelate_rec) + r.words.size() * sizeof(wrelate_rec));
}

}  // namespace

// ---- putting back values ----

void put_blok(buf_rec* buf, const blok_rec& value) {
    if (!buf->blok) buf->blok = new blok_rec{};
    *buf->blok = value;
}

void put_marks(buf_rec* buf, const std::vector<mark_rec>& value) {
    for (mark_rec* m = buf->first_mark; m;) {
        mark_rec* next = m->next;
        delete m;
        m = next;
    }
    buf->first_mark = nullptr;
    mark_rec** tail = &buf->first_mark;
    for (const mark_rec& v : value) {
        *tail = new mark_rec(v);
        (*tail)->next = nullptr;
        tail = &(*tail)->next;
    }
    buf->mark_cnt = static_cast<int>(value.size());
}

template <typename Rec>
void put_list(Rec*& head, int& count, const std::vector<Rec>& value) {
    for (Rec* r = head; r;) {
        Rec* next = r->next;
        delete r;
        r = next;
    }
    head = nullptr;
    Rec** tail = &head;
    for (const Rec& v : value) {
        *tail = new Rec(v);
        (*tail)->next = nullptr;
        tail = &(*tail)->next;
    }
    count = static_cast<int>(value.size());
}

void put_relations(buf_rec* buf, const relations_rec& value) {
    put_list(buf->first_lrelate, buf->lrelate_cnt, value.links);
    put_list(buf->first_wrelate, buf->wrelate_cnt, value.words);
}

namespace {

// ---- applying one change backwards ----

void put_text(buf_rec* buf, line_rec* line, const step_rec& s, const change_rec& c) {
    note_text(buf, line);
    line->indent = c.number;
    line->len = static_cast<int>(c.span.len);
    if (c.span.len > 0) std::memcpy(line->text(), s.texts.data() + c.span.at, c.span.len);
}

void apply_backwards(const step_rec& s, const change_rec& c) {
    buf_rec* buf = change_buf(s, c);
    switch (c.kind) {
        case C_LINKED:
        case C_RELINKED:
            note_unlinked(buf, c.line, c.line->prev);
            unlink_line(buf, c.line);
            forget_line(c.line);
            return;
        case C_UNLINKED:
            link_line(buf, c.line, c.other);
            note_relinked(buf, c.line);
            return;
        case C_TEXT:
            put_text(buf, c.line, s, c);
            return;
        case C_FLAGS: {
            line_rec* l = c.line;
            for (uint32_t i = 0; i < c.span.len; ++i, l = l->next) {
                note_flags(buf, l);
                l->flags = (l->flags & ~RECORD_FLAGS) | c.number;
            }
            return;
        }
        case C_REPLACED:
            swap_record(buf, c.line, c.other);
            note_replaced(buf, c.other, c.line);
            return;
        case C_FOLDED:
            note_unfolded(buf, find_snap(buf, c.line));
            open_fold(buf, c.line);
            return;
        case C_UNFOLDED: {
            const unfold_rec& u = s.unfolds[static_cast<size_t>(c.number)];
            fold_run(buf, c.line, c.other, u.count, u.indent, u.place);
            note_folded(buf, c.line, c.other, u.count);
            return;
        }
        case C_BIT: {
            flag_run run(buf, static_cast<uint16_t>(c.number), c.span.at != 0);
            line_rec* l = c.line;
            for (uint32_t i = 0; i < c.span.len; ++i, l = l->next) run.set(l);
            return;
        }
        case C_FOLD_INDENT: {
            snap_rec* rec = find_snap(buf, c.line);
            note_fold_indent(buf, rec);
            rec->indent = c.number;
            return;
        }
        // Touched like any other change, so the step that redoes it names
        // buf, and a later change of buf drops or waits for it.
        case C_BLOK:
            touch(buf);
            record_blok(buf);
            put_blok(buf, s.bloks[static_cast<size_t>(c.number)]);
            return;
        case C_MARKS:
            touch(buf);
            record_marks(buf);
            put_marks(buf, s.marks[static_cast<size_t>(c.number)]);
            return;
        case C_RELATIONS:
            touch(buf).info = true;
            record_relations(buf);
            put_relations(buf, s.relations[static_cast<size_t>(c.number)]);
            return;
        case C_PLACE:
            buf->saved = s.places[static_cast<size_t>(c.number)];
            return;
    }
}

// ---- the saved state ----

// The state of buf's text (folds and relations) as the history has it: the
// origin of the newest step done that changed it, 0 when none is kept. A
// buffer's steps are undone newest first, so a state comes back with its
// number.
long state_of(const buf_rec* buf, bool touch_rec::*kind) {
    for (auto s = undo.done.rbegin(); s != undo.done.rend(); ++s)
        for (const touch_rec& t : s->touched)
            if (t.buf == buf && t.*kind) return s->origin;
    return 0;
}

// A buffer without changes is in its saved state: noted before and after
// every step, so an undo or redo can tell when it comes back to it.
void note_saved_states() {
    for (buf_rec* b = buf_head; b; b = b->next) {
        if (!b->text_changed) b->saved_text_state = state_of(b, &touch_rec::text);
        if (!b->info_changed) b->saved_info_state = state_of(b, &touch_rec::info);
    }
}

// A change the history does not follow: the saved state can no longer be
// told by number.
void forget_saved_states(buf_rec* buf) {
    buf->saved_text_state = -1;
    buf->saved_info_state = -1;
}

// After a step was undone or redone (s records that): each buffer it changed
// is changed since its save, unless it came back to the state it was saved
// in. Folds, marks, block ends or relations alone never change the text.
void mark_changed(const step_rec& s) {
    for (const touch_rec& t : s.touched) {
        buf_rec* b = t.buf;
        if (t.text) b->text_changed = 1;
        if (t.info) b->info_changed = 1;
        if (state_of(b, &touch_rec::text) == b->saved_text_state) b->text_changed = 0;
        if (state_of(b, &touch_rec::info) == b->saved_info_state) b->info_changed = 0;
    }
}

// The oldest step done goes: a saved state at or before it cannot come back.
void forget_states_before(const step_rec& s) {
    for (const touch_rec& t : s.touched) {
        if (t.text && t.buf->saved_text_state <= s.origin) t.buf->saved_text_state = -1;
        if (t.info && t.buf->saved_info_state <= s.origin) t.buf->saved_info_state = -1;
    }
}

// ---- keeping and dropping steps ----

// The records whose last change in s ended them: a record moved within its
// buffer, or put back by undo, ends and starts again in one step.
std::vector<line_rec*> last_ended(const step_rec& s) {
    struct event {
        line_rec* record;
        size_t at;
        bool ends;
    };
    std::vector<event> events;
    for (size_t i = 0; i < s.changes.size(); ++i) {
        const change_rec& c = s.changes[i];
        if (c.kind == C_UNLINKED) events.push_back({c.line, i, true});
        if (c.kind == C_REPLACED) {
            events.push_back({c.other, i, true});
            events.push_back({c.line, i, false});
        }
        if (c.kind == C_LINKED || c.kind == C_RELINKED) events.push_back({c.line, i, false});
    }
    std::sort(events.begin(), events.end(), [](const event& a, const event& b) {
        return a.record != b.record ? a.record < b.record : a.at < b.at;
    });
    std::vector<line_rec*> out;
    for (size_t i = 0; i < events.size(); ++i) {
        bool last = i + 1 == events.size() || events[i + 1].record != events[i].record;
        if (last && events[i].ends) out.push_back(events[i].record);
    }
    return out;
}

// The records a step keeps: those it leaves unlinked at its end. In a step
// without relinks a record starts at most once (linked, or taking another's
// place) and ends at most once (unlinked, or replaced), and never starts
// after it ended, so the records that ended are the ones kept, each met
// once; with relinks each record's last change tells.
std::vector<line_rec*> held_records(const step_rec& s) {
    std::vector<line_rec*> out;
    bool relinks = s.relinks;
    for (const change_rec& c : s.changes) {
        if (c.kind == C_UNLINKED) out.push_back(c.line);
        if (c.kind == C_REPLACED) out.push_back(c.other);
        relinks = relinks || c.kind == C_RELINKED;
    }
    return relinks ? last_ended(s) : out;
}

void free_step(step_rec& s) {
    for (line_rec* line : held_records(s)) free_line(line);
    undo.bytes -= std::min(undo.bytes, s.bytes);
    s = step_rec{};
}

// Whether a change of buf is to be recorded: a step that has outgrown the
// bounds is dropped here, before it records more (the records it kept are
// freed; the caller's own record is not among them yet).
bool will_record(buf_rec* buf) {
    if (!recording(buf)) {
        forget_saved_states(buf);
        return false;
    }
    if (undo.current.bytes <= undo.byte_limit && undo.current.touched.size() < TOUCH_LIMIT) return true;
    if (follower.lost) follower.lost();
    free_step(undo.current);
    undo.too_big = true;
    return false;
}

// The trash can counts like any buffer: steps that put lines there depend on
// each other through its insertion point, cursor and block region.
bool shares_buffer(const step_rec& a, const step_rec& b) {
    for (const touch_rec& x : a.touched)
        for (const touch_rec& y : b.touched)
            if (x.buf == y.buf) return true;
    return false;
}

// Whether entry at of list can be applied now: no entry after it (a later
// change still done, or one undone before it) shares a buffer with it.
bool stands_alone(const std::vector<step_rec>& list, size_t at, std::string* why) {
    for (size_t i = at + 1; i < list.size(); ++i) {
        if (!shares_buffer(list[at], list[i])) continue;
        if (why) *why = "Can't undo: a later change in another buffer comes first";
        return false;
    }
    return true;
}

void drop_oldest() {
    std::vector<step_rec>& list = undo.done.empty() ? undo.undone : undo.done;
    if (!undo.done.empty()) forget_states_before(list.front());
    free_step(list.front());
    list.erase(list.begin());
}

void keep_in_bounds() {
    while (undo.done.size() > undo.step_limit) drop_oldest();
    while (undo.bytes > undo.byte_limit && undo.done.size() + undo.undone.size() > 1) drop_oldest();
}

// A new change drops the redo steps it shares a buffer with, and with them
// the older ones sharing a buffer with a step dropped: those would be redone
// after it, over the lines it put back.
void drop_redo_for(const step_rec& s) {
    std::vector<const buf_rec*> gone;
    auto shares_gone = [&](const step_rec& r) {
        return std::any_of(r.touched.begin(), r.touched.end(), [&](const touch_rec& t) {
            return std::find(gone.begin(), gone.end(), t.buf) != gone.end();
        });
    };
    for (const touch_rec& t : s.touched) gone.push_back(t.buf);
    for (size_t i = undo.undone.size(); i-- > 0;) {
        step_rec& r = undo.undone[i];
        if (!shares_gone(r)) continue;
        for (const touch_rec& t : r.touched) gone.push_back(t.buf);
        free_step(r);
        undo.undone.erase(undo.undone.begin() + static_cast<long>(i));
    }
}

// The steps made while Ctrl-F had the folds open, the opening and the
// restore included, become one, so they are undone together with the folds
// closed.
void merge_temp_open() {
    long from = undo.temp_open_seq;
    undo.temp_open_seq = 0;
    auto first =
        std::find_if(undo.done.begin(), undo.done.end(), [&](const step_rec& s) { return s.seq >= from; });
    if (first == undo.done.end()) return;
    step_rec merged = std::move(*first);
    for (auto it = first + 1; it != undo.done.end(); ++it) {
        std::vector<uint32_t> touched_at;
        for (const touch_rec& t : it->touched) {
            auto m = std::find_if(merged.touched.begin(), merged.touched.end(),
                                  [&](const touch_rec& x) { return x.buf == t.buf; });
            touched_at.push_back(static_cast<uint32_t>(m - merged.touched.begin()));
            if (m == merged.touched.end()) {
                merged.touched.push_back(t);
                continue;
            }
            m->text = m->text || t.text;
            m->info = m->info || t.info;
        }
        for (change_rec c : it->changes) {
            if (c.kind == C_TEXT) c.span.at += static_cast<uint32_t>(merged.texts.size());
            if (c.kind == C_UNFOLDED) c.number += static_cast<int>(merged.unfolds.size());
            if (c.kind == C_BLOK) c.number += static_cast<int>(merged.bloks.size());
            if (c.kind == C_MARKS) c.number += static_cast<int>(merged.marks.size());
            if (c.kind == C_RELATIONS) c.number += static_cast<int>(merged.relations.size());
            if (c.kind == C_PLACE) c.number += static_cast<int>(merged.places.size());
            uint32_t t = touched_at[c.touch()];
            c.touch_high = static_cast<uint8_t>(t >> 16);
            c.touch_low = static_cast<uint16_t>(t);
            merged.changes.push_back(c);
        }
        merged.texts += it->texts;
        merged.unfolds.insert(merged.unfolds.end(), it->unfolds.begin(), it->unfolds.end());
        merged.bloks.insert(merged.bloks.end(), it->bloks.begin(), it->bloks.end());
        merged.marks.insert(merged.marks.end(), it->marks.begin(), it->marks.end());
        merged.relations.insert(merged.relations.end(), it->relations.begin(), it->relations.end());
        merged.places.insert(merged.places.end(), it->places.begin(), it->places.end());
        merged.bytes += it->bytes;
        merged.relinks = merged.relinks || it->relinks;
        merged.seq = it->seq;
        merged.origin = it->origin;
    }
    undo.done.erase(first, undo.done.end());
    if (!merged.changes.empty()) undo.done.push_back(std::move(merged));
}

// The step just recorded, kept as done or as the step that redoes.
void keep_current(std::vector<step_rec>& list) {
    step_rec& s = undo.current;
    s.seq = undo.next_seq++;
    if (s.origin == 0) s.origin = s.seq;
    undo.bytes += s.bytes;
    list.push_back(std::move(s));
    undo.current = step_rec{};
}

// Applies s backwards, recording into current, which takes its origin. Typed
// in another buffer than s's own, the cursor there goes back to the place
// that buffer had when s began, and s's own buffer keeps the cursor s began
// with for when it is shown again.
void apply_step(const step_rec& s) {
    bool at_home = s.home == on_buf;
    // Kept by the step that redoes, as the current buffer's place.
    if (!at_home) on_buf->saved = cursor_here();
    undo.current.home = s.home;
    undo.current.origin = s.origin;
    undo.current.cursor = at_home ? cursor_here() : s.home->saved;
    for (size_t i = s.changes.size(); i-- > 0;) apply_backwards(s, s.changes[i]);
    if (at_home) {
        cursor_to(s.cursor);
        return;
    }
    s.home->saved = s.cursor;
    cursor_to(on_buf->saved);
}

bool changes_text_of(const step_rec& s, const buf_rec* buf) {
    return std::any_of(s.touched.begin(), s.touched.end(),
                       [&](const touch_rec& t) { return t.buf == buf && t.text; });
}

// U in buf takes the steps made there and those that changed its text: a
// block moved or copied into it is undone from either end. The trash can's
// text changes with every deletion, which is undone from where it was made.
bool belongs_to(const step_rec& s, const buf_rec* buf) {
    return s.home == buf || (buf != trash && changes_text_of(s, buf));
}

// The newest step of list that U (Ctrl-Y) in buf takes, or list.rend().
std::vector<step_rec>::const_reverse_iterator next_of(const std::vector<step_rec>& list, const buf_rec* buf) {
    return std::find_if(list.rbegin(), list.rend(), [&](const step_rec& s) { return belongs_to(s, buf); });
}

}  // namespace

void begin_step() {
    // A command cut short (a test script that ran out) still ends its step.
    if (undo.open) end_step();
    note_saved_states();
    undo.too_big = false;
    undo.current = step_rec{};
    undo.current.home = on_buf;
    undo.current.cursor = cursor_here();
    undo.fresh.clear();
    undo.open = true;
}

void end_step() {
    follow_step();
    undo.open = false;
    undo.fresh.clear();
    bool open = folds_shown_open() != 0;
    bool opened_folds = open && undo.temp_open_seq == 0;
    bool restored_folds = !open && undo.temp_open_seq != 0;
    if (undo.too_big || undo.current.bytes > undo.byte_limit) {
        undo.too_big = false;
        clear_history();
        report_failure("This change is too big to undo; the undo history is cleared", 1);
        return;
    }
    // Opening the folds is kept even when there were none: it starts the
    // steps that restoring them joins into one.
    if (!undo.current.changes.empty() || opened_folds) {
        drop_redo_for(undo.current);
        if (opened_folds) undo.temp_open_seq = undo.next_seq;
        keep_current(undo.done);
    }
    if (restored_folds) merge_temp_open();
    keep_in_bounds();
    note_saved_states();
}

// The step being recorded goes too, and the rest of its command is not
// recorded: a killed buffer may be its home.
void clear_history() {
    follow_step();
    for (step_rec& s : undo.done) free_step(s);
    for (step_rec& s : undo.undone) free_step(s);
    free_step(undo.current);
    undo.open = false;
    undo.done.clear();
    undo.undone.clear();
    undo.bytes = 0;
    undo.temp_open_seq = 0;
    for (buf_rec* b = buf_head; b; b = b->next) forget_saved_states(b);
}

void fresh_buffer(const buf_rec* buf) {
    if (undo.open) undo.fresh.push_back(buf);
}

bool recording(const buf_rec* buf) { return undo.open && !undo.too_big && !is_fresh(buf); }

void note_linked(buf_rec* buf, line_rec* line) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf, line);
    undo.current.touched[t].text = true;
    push(with_other(C_LINKED, t, line, line->prev));
}

// The history kept the record unchanged since it left buf: the journal
// names it by the id it had.
void note_relinked(buf_rec* buf, line_rec* line) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf, line);
    undo.current.touched[t].text = true;
    push(with_other(C_RELINKED, t, line, line->prev));
}

void note_linked_again(buf_rec* buf, line_rec* line) {
    note_linked(buf, line);
    undo.current.relinks = true;
}

void note_unlinked(buf_rec* buf, line_rec* line, line_rec* prev) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf);
    undo.current.touched[t].text = true;
    push(with_other(C_UNLINKED, t, line, prev), record_bytes(line));
}

void note_text(buf_rec* buf, line_rec* line) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf);
    step_rec& s = undo.current;
    s.touched[t].text = true;
    const change_rec& last = s.changes.back();
    if (last.kind == C_TEXT && last.line == line) return;
    push(with_span(C_TEXT, t, line, static_cast<uint32_t>(s.texts.size()), static_cast<uint32_t>(line->len), line->indent),
         static_cast<size_t>(line->len));
    s.texts.append(line->text(), static_cast<size_t>(line->len));
}

// A run of neighbours that had the same flags, as a block region's lines
// have, is one entry; extending it is the cheap first test, since a region
// of millions of lines comes this way line by line.
void note_flags(buf_rec* buf, line_rec* line) {
    if (!undo.open || undo.too_big) return;
    int old = line->flags & RECORD_FLAGS;
    step_rec& s = undo.current;
    if (!s.changes.empty()) {
        change_rec& last = s.changes.back();
        if (last.kind == C_FLAGS && change_buf(s, last) == buf && last.number == old && s.flag_run_end->next == line) {
            s.flag_run_end = line;
            ++last.span.len;
            if (follower.flagged) follower.flagged(s.changes.size() - 1, line);
            return;
        }
    }
    if (!will_record(buf)) return;
    push(with_span(C_FLAGS, touch_index(buf), line, 0, 1, old));
    s.flag_run_end = line;
    if (follower.flagged) follower.flagged(s.changes.size() - 1, line);
}

// The run's last line is not kept: undoing it counts its lines from the first.
void note_flag_run(buf_rec* buf, line_rec* first, line_rec*, int count, uint16_t bit, bool was_on) {
    if (!will_record(buf)) return;
    push(with_span(C_BIT, touch_index(buf), first, was_on ? 1 : 0, static_cast<uint32_t>(count), bit));
}

void note_replaced(buf_rec* buf, line_rec* nw, line_rec* old) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf);
    undo.current.touched[t].text = true;
    push(with_other(C_REPLACED, t, nw, old), record_bytes(old));
}

void note_folded(buf_rec* buf, line_rec* fold_line, line_rec* last, int count) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf, nullptr, fold_line);
    undo.current.touched[t].info = true;
    push(with_other(C_FOLDED, t, fold_line, last, count));
}

void note_unfolded(buf_rec* buf, const snap_rec* rec) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf);
    step_rec& s = undo.current;
    s.touched[t].info = true;
    int place = 0;
    for (const snap_rec* f = buf->first_snap; f && f != rec; f = f->next) ++place;
    s.unfolds.push_back({rec->hidden_cnt, rec->indent, place});
    push(with_other(C_UNFOLDED, t, rec->fold_line, rec->last_hidden, static_cast<int>(s.unfolds.size() - 1)),
         sizeof(unfold_rec));
}

void note_fold_indent(buf_rec* buf, const snap_rec* rec) {
    if (!will_record(buf)) return;
    uint32_t t = touch_index(buf);
    undo.current.touched[t].info = true;
    push(with_other(C_FOLD_INDENT, t, rec->fold_line, nullptr, rec->indent));
}

namespace {

// The block region, marks or relations of buf are kept once a step, before
// the step first changes them.
touch_rec* note_once(buf_rec* buf, bool touch_rec::*kept, void (*record)(buf_rec*)) {
    if (!will_record(buf)) return nullptr;
    touch_rec& t = touch(buf);
    if (t.*kept) return &t;
    t.*kept = true;
    record(buf);
    return &t;
}

}  // namespace

void note_blok(buf_rec* buf) { note_once(buf, &touch_rec::blok, record_blok); }

void note_marks(buf_rec* buf) { note_once(buf, &touch_rec::marks, record_marks); }

void note_relations(buf_rec* buf) {
    touch_rec* t = note_once(buf, &touch_rec::relations, record_relations);
    if (t) t->info = true;
}

namespace {

// Empty when every change of s names a buffer the step touched and a value
// it keeps; else what is wrong.
std::string check_changes(const step_rec& s) {
    auto within = [](int i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; };
    for (const change_rec& c : s.changes) {
        if (c.touch() >= s.touched.size()) return "a change names a buffer its step did not touch";
        bool ok = true;
        switch (c.kind) {
            case C_TEXT: ok = size_t{c.span.at} + c.span.len <= s.texts.size(); break;
            case C_UNFOLDED: ok = within(c.number, s.unfolds.size()); break;
            case C_BLOK: ok = within(c.number, s.bloks.size()); break;
            case C_MARKS: ok = within(c.number, s.marks.size()); break;
            case C_RELATIONS: ok = within(c.number, s.relations.size()); break;
            case C_PLACE: ok = within(c.number, s.places.size()); break;
            default: break;
        }
        if (!ok) return "a change names a value its step does not keep";
    }
    return {};
}

}  // namespace

std::string check_history(const std::unordered_map<const line_rec*, const buf_rec*>& owner) {
    auto listed = [](const buf_rec* buf) {
        for (const buf_rec* b = buf_head; b; b = b->next)
            if (b == buf) return true;
        return false;
    };
    auto known_state = [](long state) { return state >= -1 && state < undo.next_seq; };
    for (const buf_rec* b = buf_head; b; b = b->next)
        if (!known_state(b->saved_text_state) || !known_state(b->saved_info_state))
            return "a buffer's saved state is not one the history gave";
    for (const std::vector<step_rec>* list : {&undo.done, &undo.undone})
        for (const step_rec& s : *list) {
            if (s.origin < 1 || s.origin > s.seq) return "a step's origin is not a step made before it";
            if (!listed(s.home)) return "a step's buffer is not in the buffer list";
            for (const touch_rec& t : s.touched)
                if (!listed(t.buf)) return "a step touched a buffer not in the buffer list";
        }
    if (undo.done.empty()) return {};
    std::string bad = check_changes(undo.done.back());
    if (!bad.empty()) return bad;
    for (const line_rec* line : held_records(undo.done.back()))
        if (owner.count(line)) return "a record the history keeps is still a line of a buffer";
    return {};
}

int undo_steps(buf_rec* buf, int count, bool redo, std::string* why) {
    std::vector<step_rec>& from = redo ? undo.undone : undo.done;
    std::vector<step_rec>& to = redo ? undo.done : undo.undone;
    int applied = 0;
    for (; applied < count; ++applied) {
        auto it = next_of(from, buf);
        if (it == from.rend()) return applied;
        if (!buf->editable && changes_text_of(*it, buf)) return applied;
        size_t at = static_cast<size_t>(from.rend() - it) - 1;
        if (!stands_alone(from, at, why)) return applied > 0 ? applied : -1;
        bool was_open = undo.open;
        undo.open = true;
        follow_step();
        undo.current = step_rec{};
        apply_step(from[at]);
        follow_step();
        undo.open = was_open;
        // The records the step kept are back in the lists: only its description goes.
        undo.bytes -= std::min(undo.bytes, from[at].bytes);
        from.erase(from.begin() + static_cast<long>(at));
        keep_current(to);
        mark_changed(to.back());
    }
    return applied;
}

bool next_step_changes_text(const buf_rec* buf, bool redo) {
    const std::vector<step_rec>& list = redo ? undo.undone : undo.done;
    auto it = next_of(list, buf);
    return it != list.rend() && changes_text_of(*it, buf);
}
