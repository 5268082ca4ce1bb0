// The word picker, the search (incremental search, the word searches and
// the two matching primitives the other searching commands build on) and
// substitute.
#pragma once
#include <vector>

#include "records.h"

// A search string holds at most LOOKFOR_SIZE - 1 characters: the match slots
// are indexed by its length.
constexpr int LOOKFOR_SIZE = 80;

struct search_state {
    char lookfor[LOOKFOR_SIZE] = {};             // the string searched for
    int exactness = 0;                           // 1: word searches match whole words only
    int line_cpos[LOOKFOR_SIZE] = {};            // per slot: column of the match, indent counted
    int srch_on_lnum[LOOKFOR_SIZE] = {};         // per slot: visible line number of the match
    line_rec* srch_line_ptr[LOOKFOR_SIZE] = {};  // per slot: the matched line
};
extern search_state srch;

inline char (&lookfor)[LOOKFOR_SIZE] = srch.lookfor;
inline int (&line_cpos)[LOOKFOR_SIZE] = srch.line_cpos;
inline int (&srch_on_lnum)[LOOKFOR_SIZE] = srch.srch_on_lnum;
inline line_rec* (&srch_line_ptr)[LOOKFOR_SIZE] = srch.srch_line_ptr;

// Picks the word at column (counting the indent) into on_word, empty when
// there is none; returns the column's offset in the word + 1. get_word's
// words may name files (letters, digits and ._~'\^`); get_code_word's are a
// programmer's (letters, digits, _ and the bytes of UTF-8 characters).
int get_word(const line_rec* line, int column);
int get_code_word(const line_rec* line, int column);

// The first n characters of lookfor, searched along the visible list from the
// cursor (forward: from offset columns right of it; backward: a match may end
// at most n - 1 - offset columns right of it). exact: only whole words. A
// match goes into slot n; 1 when found.
int find_next(int n, int offset, int exact);
int find_prev(int n, int offset, int exact);
// Moves the cursor onto the match in slot n, scrolling as little as needed.
void display_found(int n);
// '/' (1) and '\' (0): the incremental search.
void search(int direction);
// ^N and ^P (pick 1: the word under the cursor), and '/' Enter (pick 0: the
// remembered string).
void search_word(int direction, int pick);
// '/' ^F at once: the word search for the remembered string, looking into
// the folds too; a match hidden in one is landed on with its folds opened.
void search_into_folds(int direction);
// ^E: whole-word or substring matching for the word searches.
void toggle_exact();

// Occurrences of the n characters of s in line's own text, none overlapping.
int count_in_line(const line_rec* line, const char* s, int n, int exact);
// The same over every line hidden in fold_line's fold, folds inside it included.
int hidden_count(const buf_rec* buf, line_rec* fold_line, const char* s, int n, int exact);
// The lines hidden in fold_line's fold, in text order, folds inside it included.
std::vector<line_rec*> hidden_lines(const buf_rec* buf, line_rec* fold_line);

struct subs_state {
    char sub_to[80] = {};              // what replaces lookfor; may be empty
    int search_range = 0;              // 0 the whole buffer, 2 only the block region
    line_rec* last_on_line = nullptr;  // the cursor's line, followed when it grows into a new record
    int with_hidden = 0;               // the lines hidden in folds are changed too
    int hidden_passed = 0;             // occurrences hidden in folds the last one passed over
};
extern subs_state subs;

inline char (&sub_to)[80] = subs.sub_to;

// Whether line's own text holds the n characters of s (as a whole word when exact).
bool line_holds(const line_rec* line, const char* s, int n, int exact);
// The S command.
void substitute();
// Replaces from start (once, or every occurrence down or up, whole words when
// exact); the number replaced. The lines hidden in the folds it passes are
// changed too when with_hidden is set; else their occurrences are counted in
// hidden_passed.
int do_subs(line_rec* start, int once, int down, int exact);
