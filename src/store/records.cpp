// The core editing state, the store's hooks and the file-name table.
#include <climits>
#include <cstring>
#include <new>
#include "records.h"

// Defines the one core state, which names such as on_line refer into, and the table of hooks. Each
// wrapper tests its hook at the call and otherwise gives a plain answer, so the store runs with
// none set. File names sit in a deque by index and in a map by name, and the two must grow
// together.
core_state core;
store_hooks hooks;

int report_failure(const char* text, int wait) { return hooks.failure ? hooks.failure(text, wait) : 0; }

place_rec cursor_here() {
    if (hooks.here) return hooks.here();
    // Only line and lnum are filled; the window fields stay 0.
    place_rec p;
    p.line = on_line;
    p.lnum = on_lnum;
    return p;
}

void cursor_to(const place_rec& place) {
    if (hooks.go) return hooks.go(place);
    on_line = place.line;
    on_lnum = place.lnum;
}

int folds_shown_open() { return hooks.folds_open ? hooks.folds_open() : 0; }

void report_progress(const char* text) {
    if (hooks.progress) hooks.progress(text);
}

int ending_requested() { return hooks.ending ? hooks.ending() : 0; }

int text_char_start(const char* text, int len, int p) {
    return hooks.char_start ? hooks.char_start(text, len, p) : p;
}

int text_char_size(const char* text, int len, int p) { return hooks.char_size ? hooks.char_size(text, len, p) : 1; }

int text_col_of_cell(const line_rec* l, int cell) { return hooks.col_of_cell ? hooks.col_of_cell(l, cell) : cell; }

int text_cell_of_col(const line_rec* l, int col) { return hooks.cell_of_col ? hooks.cell_of_col(l, col) : col; }
int text_width(const std::string& text) {
    int len = static_cast<int>(text.size());
    return hooks.width ? hooks.width(text.data(), len) : len;
}

int get_file_index(const char* name) {
    auto known = core.fname_lookup.find(name);
    if (known != core.fname_lookup.end()) return known->second;
    try {
        core.fname_lookup.emplace(name, core.fname_cnt);
        core.fname.emplace_back(name);
    } catch (const std::bad_alloc&) {
        // The count has not moved, so an entry left here would share its index with the next new
        // name.
        core.fname_lookup.erase(name);
        report_failure("not enough memory to add file name", 0);
        return -1;
    }
    return core.fname_cnt++;
}

const char* get_file_name(int index) {
    if (index < 0 || index >= core.fname_cnt) return nullptr;
    return core.fname[index].c_str();
}

int clamped_number(const char* s) {
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long long n = 0;
    // Digits past INT_MAX are skipped, so n cannot overflow: 99999999999 stops at 9999999999 and
    // gives INT_MAX.
    for (; *s >= '0' && *s <= '9'; ++s)
        if (n <= INT_MAX) n = n * 10 + (*s - '0');
    if (negative) n = -n;
    return static_cast<int>(n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n);
}
