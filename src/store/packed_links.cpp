// The links of packed line records: a packed line names its neighbours by
// where they lie, and a detached one through the side table kept here, an
// open-addressed table by unit (linear probing, no tombstones).
#include <cstdlib>
#include <new>

#include "store.h"

namespace {

detached_table& table() { return modi.detached; }

// Lines near each other in the arena take slots near each other, so a change
// that walks a buffer walks the table in step with it instead of missing
// the cache at every line. A record is at least 3 units long.
size_t slot_of(uint32_t unit, size_t mask) { return (size_t{unit} >> 2) & mask; }

size_t find_slot(uint32_t unit) {
    const detached_table& t = table();
    size_t mask = t.keys.size() - 1;
    size_t i = slot_of(unit, mask);
    while (t.keys[i] != unit && t.keys[i] != 0) i = (i + 1) & mask;
    return i;
}

detached_line& put(detached_table& t, uint32_t unit, const detached_line& links) {
    size_t mask = t.keys.size() - 1;
    size_t i = slot_of(unit, mask);
    while (t.keys[i] != 0) i = (i + 1) & mask;
    t.keys[i] = unit;
    t.values[i] = links;
    ++t.count;
    return t.values[i];
}

// The table grows before it is 70% full.
bool crowded(const detached_table& t) { return (t.count + 1) * 10 > t.keys.size() * 7; }

// The table twice as large, or, when memory runs out, as it is while it has
// room: it is grown long before it fills.
void grow() {
    detached_table& t = table();
    size_t size = t.keys.empty() ? 1024 : t.keys.size() * 2;
    detached_table bigger;
    try {
        bigger.keys.assign(size, 0);
        bigger.values.resize(size);
    } catch (const std::bad_alloc&) {
        if (t.count + 1 < t.keys.size()) return;
        report_failure("Error alloc'ing memory for a line.", 1);
        std::abort();
    }
    for (size_t i = 0; i < t.keys.size(); ++i)
        if (t.keys[i]) put(bigger, t.keys[i], t.values[i]);
    t = std::move(bigger);
}

detached_line& entry_of(const line_rec* l) { return table().values[find_slot(unit_of(l))]; }

// Takes out the entry of unit; the run after it moves back into the gap.
void erase(uint32_t unit) {
    detached_table& t = table();
    size_t mask = t.keys.size() - 1;
    size_t gap = find_slot(unit);
    if (t.keys[gap] == 0) return;
    for (size_t i = (gap + 1) & mask; t.keys[i] != 0; i = (i + 1) & mask) {
        size_t home = slot_of(t.keys[i], mask);
        // The entry at i may fill the gap unless its home lies in (gap, i].
        bool home_between = gap <= i ? (home > gap && home <= i) : (home > gap || home <= i);
        if (home_between) continue;
        t.keys[gap] = t.keys[i];
        t.values[gap] = t.values[i];
        gap = i;
    }
    t.keys[gap] = 0;
    --t.count;
}

char* after_record(const line_rec* l) { return const_cast<char*>(record_end(l)); }

// Whether a packed line can say next as its neighbour.
bool says_next(const line_rec* l, uint32_t next) {
    return next == 0 || line_at_unit(next) == reinterpret_cast<const line_rec*>(after_record(l));
}

bool says_prev(const line_rec* l, uint32_t prev) {
    if (prev == 0) return true;
    const line_rec* p = line_at_unit(prev);
    return after_record(p) == reinterpret_cast<const char*>(l) && record_bytes(p) <= PACKED_MOST;
}

void say_next(line_rec* l, const line_rec* next) {
    uint32_t shape = l->shape & ~PACKED_NO_NEXT;
    l->shape = next ? shape : shape | PACKED_NO_NEXT;
}

void say_prev(line_rec* l, const line_rec* prev) {
    uint32_t shape = l->shape & ~(PACKED_NO_PREV | (PACKED_UNITS << PREV_UNITS_SHIFT));
    if (!prev) shape |= PACKED_NO_PREV;
    else shape |= static_cast<uint32_t>(record_bytes(prev) / LINE_UNIT) << PREV_UNITS_SHIFT;
    l->shape = shape;
}

// The packed line's links and indentation move to the side table.
detached_line& detach(line_rec* l) {
    detached_line links{unit_of(l->next), unit_of(l->prev), l->indent};
    detached_table& t = table();
    if (crowded(t)) grow();
    l->shape |= PACKED_DETACHED;
    return put(t, unit_of(l), links);
}

// A detached line whose links and indentation its record can say again
// gives up its entry.
void attach_if_it_can(line_rec* l, const detached_line& links) {
    if (links.indent > PACKED_INDENT_MOST || !says_next(l, links.next) || !says_prev(l, links.prev)) return;
    detached_line kept = links;
    erase(unit_of(l));
    l->shape &= ~PACKED_DETACHED;
    say_next(l, line_at_unit(kept.next));
    say_prev(l, line_at_unit(kept.prev));
    set_record_byte(l, PACKED_INDENT_AT, kept.indent);
}

}  // namespace

const detached_line& detached_of(const line_rec* l) { return entry_of(l); }

bool has_detached(const line_rec* l) {
    return !table().keys.empty() && table().keys[find_slot(unit_of(l))] == unit_of(l);
}

void forget_detached(const line_rec* l) {
    if (l->packed && (l->shape & PACKED_DETACHED)) erase(unit_of(l));
}

void set_packed_next(line_rec* l, const line_rec* to) {
    if (!(l->shape & PACKED_DETACHED) && says_next(l, unit_of(to))) {
        say_next(l, to);
        return;
    }
    detached_line& links = (l->shape & PACKED_DETACHED) ? entry_of(l) : detach(l);
    links.next = unit_of(to);
    attach_if_it_can(l, links);
}

void set_packed_prev(line_rec* l, const line_rec* to) {
    if (!(l->shape & PACKED_DETACHED) && says_prev(l, unit_of(to))) {
        say_prev(l, to);
        return;
    }
    detached_line& links = (l->shape & PACKED_DETACHED) ? entry_of(l) : detach(l);
    links.prev = unit_of(to);
    attach_if_it_can(l, links);
}

line_indent& line_indent::operator=(int indent) {
    line_rec* l = rec();
    int v = std::clamp(indent, 0, INDENT_MAX);
    if (!l->packed) {
        uint32_t shape = record_word(l, SHAPE_AT);
        set_record_word(l, SHAPE_AT, (shape & 0xFFFF) | (static_cast<uint32_t>(v) << 16));
        return *this;
    }
    if (!(l->shape & PACKED_DETACHED) && v <= PACKED_INDENT_MOST) {
        set_record_byte(l, PACKED_INDENT_AT, v);
        return *this;
    }
    detached_line& links = (l->shape & PACKED_DETACHED) ? entry_of(l) : detach(l);
    links.indent = v;
    attach_if_it_can(l, links);
    return *this;
}
