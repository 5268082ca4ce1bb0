// The precondition check every command makes first, and the word picker.
#include <cstring>
#include "input.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

struct precondition {
    int bit;
    const char* refusal;
};

// In the order the checks are made.
const precondition preconditions[] = {
    {T_TEMP_OPEN, "Sorry, Can't do that when temporarily unplissed"},
    {T_READ_ONLY, "Can't do that to a read only buffer"},
    {T_EMPTY, "Can't do that on an empty buffer"},
    {T_IN_BLOK, "Operation not allowed in a blok region"},
    {T_NO_BLOK, "You must define a block region first!"},
};

bool holds(const buf_rec* buf, int bit) {
    switch (bit) {
        case T_TEMP_OPEN: return fold_flag == 0;
        case T_READ_ONLY: return buf->editable == 0;
        case T_EMPTY: return buf->line_cnt < 1;
        case T_IN_BLOK: return on_line && (on_line->flags & L_BLOK);
        case T_NO_BLOK: return !buf->blok || !buf->blok->bloked;
    }
    return false;
}

bool is_word_char(unsigned char c) {
    if (c >= 'A' && c <= 'z') return c != '[' && c != ']';
    return (c >= '0' && c <= '9') || c == '.' || c == '~' || c == '\'';
}

}  // namespace

int is_true(buf_rec* buf, int bits) {
    for (const precondition& p : preconditions) {
        if (!(bits & p.bit) || !holds(buf, p.bit)) continue;
        bell();
        promptw(0, p.refusal);
        return 1;
    }
    return 0;
}

// Picks the word at column (counting the indent) into on_word; returns the
// column's offset in the word + 1.
int get_word(const line_rec* line, int column) {
    on_word[0] = 0;
    if (!line) return 0;
    int p = column - line->indent;
    if (p < 0 || p >= line->len) return 0;
    const auto* text = reinterpret_cast<const unsigned char*>(line->text);
    if (!is_word_char(text[p])) return 0;
    int start = p;
    while (start > 0 && is_word_char(text[start - 1])) --start;
    int end = p;
    while (end < line->len && is_word_char(text[end])) ++end;
    int n = end - start;
    if (n > static_cast<int>(sizeof on_word) - 1) n = sizeof on_word - 1;
    memcpy(on_word, line->text + start, n);
    on_word[n] = 0;
    return p - (start - 1);
}
