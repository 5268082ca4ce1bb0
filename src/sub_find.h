// The precondition check every command makes first, the word picker, and
// substitute.
#pragma once
#include "records.h"

int is_true(buf_rec* buf, int bits);
int get_word(const line_rec* line, int column);

struct subs_state {
    char lookfor[80] = {};             // the string to replace (searches share it)
    char sub_to[80] = {};              // what replaces it; may be empty
    int search_range = 0;              // 0 the whole buffer, 2 only the block region
    line_rec* last_on_line = nullptr;  // the cursor's line, followed when it grows into a new record
};
extern subs_state subs;

inline char (&lookfor)[80] = subs.lookfor;
inline char (&sub_to)[80] = subs.sub_to;
inline int& search_range = subs.search_range;
inline line_rec*& last_on_line = subs.last_on_line;

// Whether line's own text holds the n characters of s (as a whole word when exact).
bool line_holds(const line_rec* line, const char* s, int n, int exact);
// The S command.
void substitute();
// Replaces from start (once, or every occurrence down or up, whole words when
// exact); the number replaced.
int do_subs(line_rec* start, int once, int down, int exact);
