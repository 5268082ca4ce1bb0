// The links of packed line records: a packed line names its neighbours by
// where they lie, and a detached one through the side table kept here, an
// open-addressed table by unit (linear probing).
#include <cstdlib>
#include <new>

#include "store.h"

namespace {

detached_table& table() { return modi.detached; }

// Lines near each other in the arena take slots near each other, so a change
// that walks a buffer walks the table in step with it instead of missing
// the cache at every line. A record is at least 3 units long, so lines of
// one stretch of the arena never share a home slot.
size_t slot_of(uint32_t unit, size_t mask) { return (unit / 3) & mask; }

// An entry taken out leaves a mark that lookups pass over: moving entries
// back instead would walk the whole of a run of neighbouring lines.
constexpr uint32_t GONE_UNIT = UINT32_MAX;

size_t find_slot(uint32_t unit) {
    const std::vector<detached_slot>& slots = table().slots;
    size_t mask = slots.size() - 1;
    size_t i = slot_of(unit, mask);
    while (slots[i].unit != unit && slots[i].unit != 0) i = (i + 1) & mask;
    return i;
}

detached_line& put(detached_table& t, uint32_t unit, const detached_line& links) {
    size_t mask = t.slots.size() - 1;
    size_t i = slot_of(unit, mask);
    while (t.slots[i].unit != 0 && t.slots[i].unit != GONE_UNIT) i = (i + 1) & mask;
    if (t.slots[i].unit == GONE_UNIT) --t.gone;
    t.slots[i] = {unit, links};
    ++t.count;
    return t.slots[i].links;
}

// Entries and marks together fill less than 70% of the table.
bool crowded(const detached_table& t) { return (t.count + t.gone + 1) * 10 > t.slots.size() * 7; }

// The table made again without its marks, twice as large when its entries
// alone fill a third of it; when memory runs out, it stays as it is while
// it has room.
void grow() {
    detached_table& t = table();
    size_t size = t.slots.empty() ? 1024 : t.count * 3 > t.slots.size() ? t.slots.size() * 2 : t.slots.size();
    detached_table bigger;
    try {
        bigger.slots.resize(size);
    } catch (const std::bad_alloc&) {
        // Lookups end at a free slot, so one must be left.
        if (t.count + t.gone + 2 <= t.slots.size()) return;
        report_failure("Error alloc'ing memory for a line.", 1);
        std::abort();
    }
    for (const detached_slot& slot : t.slots)
        if (slot.unit && slot.unit != GONE_UNIT) put(bigger, slot.unit, slot.links);
    t = std::move(bigger);
}

detached_line& entry_of(const line_rec* l) { return table().slots[find_slot(unit_of(l))].links; }

void erase(uint32_t unit) {
    detached_table& t = table();
    size_t at = find_slot(unit);
    if (t.slots[at].unit == 0) return;
    t.slots[at].unit = GONE_UNIT;
    --t.count;
    ++t.gone;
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
    uint32_t shape = shape_of(l) & ~PACKED_NO_NEXT;
    set_shape(l, next ? shape : shape | PACKED_NO_NEXT);
}

void say_prev(line_rec* l, const line_rec* prev) {
    uint32_t shape = shape_of(l) & ~(PACKED_NO_PREV | (PACKED_UNITS << PREV_UNITS_SHIFT));
    if (!prev) shape |= PACKED_NO_PREV;
    else shape |= static_cast<uint32_t>(record_bytes(prev) / LINE_UNIT) << PREV_UNITS_SHIFT;
    set_shape(l, shape);
}

// The packed line's links and indentation move to the side table.
detached_line& detach(line_rec* l) {
    detached_line links{unit_of(l->next), unit_of(l->prev), l->indent};
    detached_table& t = table();
    if (crowded(t)) grow();
    set_shape(l, shape_of(l) | PACKED_DETACHED);
    return put(t, unit_of(l), links);
}

// A detached line whose links and indentation its record can say again
// gives up its entry.
void attach_if_it_can(line_rec* l, const detached_line& links) {
    if (links.indent > PACKED_INDENT_MOST || !says_next(l, links.next) || !says_prev(l, links.prev)) return;
    detached_line kept = links;
    erase(unit_of(l));
    set_shape(l, shape_of(l) & ~PACKED_DETACHED);
    say_next(l, line_at_unit(kept.next));
    say_prev(l, line_at_unit(kept.prev));
    set_record_byte(l, PACKED_INDENT_AT, kept.indent);
}

}  // namespace

const detached_line& detached_of(const line_rec* l) { return entry_of(l); }

bool has_detached(const line_rec* l) {
    return !table().slots.empty() && table().slots[find_slot(unit_of(l))].unit == unit_of(l);
}

void forget_detached(const line_rec* l) {
    if (is_packed(l) && (shape_of(l) & PACKED_DETACHED)) erase(unit_of(l));
}

void set_packed_next(line_rec* l, const line_rec* to) {
    if (!(shape_of(l) & PACKED_DETACHED) && says_next(l, unit_of(to))) {
        say_next(l, to);
        return;
    }
    detached_line& links = (shape_of(l) & PACKED_DETACHED) ? entry_of(l) : detach(l);
    links.next = unit_of(to);
    attach_if_it_can(l, links);
}

void set_packed_prev(line_rec* l, const line_rec* to) {
    if (!(shape_of(l) & PACKED_DETACHED) && says_prev(l, unit_of(to))) {
        say_prev(l, to);
        return;
    }
    detached_line& links = (shape_of(l) & PACKED_DETACHED) ? entry_of(l) : detach(l);
    links.prev = unit_of(to);
    attach_if_it_can(l, links);
}

line_indent& line_indent::operator=(int indent) {
    line_rec* l = rec();
    int v = std::clamp(indent, 0, INDENT_MAX);
    if (!is_packed(l)) {
        uint32_t shape = record_word(l, SHAPE_AT);
        set_record_word(l, SHAPE_AT, (shape & 0xFFFF) | (static_cast<uint32_t>(v) << 16));
        return *this;
    }
    if (!(shape_of(l) & PACKED_DETACHED) && v <= PACKED_INDENT_MOST) {
        set_record_byte(l, PACKED_INDENT_AT, v);
        return *this;
    }
    detached_line& links = (shape_of(l) & PACKED_DETACHED) ? entry_of(l) : detach(l);
    links.indent = v;
    attach_if_it_can(l, links);
    return *this;
}
