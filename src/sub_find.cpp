// The precondition check every command makes first, the word picker, and the
// search. Searches look only at the visible list, match characters exactly
// and never wrap; every match found for a string of length n is kept in slot
// n, so the incremental search can step back to where a shorter string
// matched.
#include "sub_find.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "input.h"
#include "output.h"
#include "terminal.h"

search_state srch;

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

// ---- Search ---------------------------------------------------------------

namespace {

constexpr int ESC = 27;
constexpr int BACKSPACE = 8;
constexpr int CTRL_N = 14;
constexpr int CTRL_P = 16;
constexpr int PROMPT_COL = 4;  // where "Searching For:" starts
constexpr int ECHO_COL = 18;   // where the typed string starts
constexpr int SORRY_COL = 50;  // where a failed search says so
constexpr int MAX_LOOKFOR = LOOKFOR_SIZE - 1;
constexpr int FAR_LINES = 9;      // a match this far outside the window redraws instead of scrolling
constexpr int RIGHT_MARGIN = 10;  // a match right of the window stands this far before its edge
constexpr int LEFT_MARGIN = 70;   // one left of it, this far after the left edge

bool is_enter(int k) { return k == 13 || k == 10; }

// Whether the word at pos of line is exactly the first n characters of
// lookfor; leaves that word in on_word.
bool whole_word_at(const line_rec* line, int pos, int n) {
    get_word(line, line->indent + pos);
    return static_cast<int>(std::strlen(on_word)) == n && std::memcmp(on_word, lookfor, n) == 0;
}

// The first match starting at or after start, or -1. The first character is
// found with memchr; the matches are those of a comparison at every position.
int match_forward(const line_rec* line, int start, int n, int exact) {
    if (n == 0) return start;
    int last = line->len - n;
    const char* text = line->text;
    for (int pos = start; pos <= last; ++pos) {
        const void* hit = std::memchr(text + pos, lookfor[0], last - pos + 1);
        if (!hit) return -1;
        pos = static_cast<int>(static_cast<const char*>(hit) - text);
        if (std::memcmp(text + pos + 1, lookfor + 1, n - 1) == 0 && (!exact || whole_word_at(line, pos, n)))
            return pos;
    }
    return -1;
}

// The last match ending at or before end, or -1; the result is where it starts.
int match_backward(const line_rec* line, int end, int n, int exact) {
    end = std::min(end, line->len - 1);
    const char* text = line->text;
    for (int pos = end - n + 1; pos >= 0; --pos) {
        const void* hit = memrchr(text, lookfor[0], pos + 1);
        if (!hit) return -1;
        pos = static_cast<int>(static_cast<const char*>(hit) - text);
        if (std::memcmp(text + pos + 1, lookfor + 1, n - 1) == 0 && (!exact || whole_word_at(line, pos, n)))
            return pos;
    }
    return -1;
}

void store_match(int n, line_rec* line, int pos, int lnum) {
    line_cpos[n] = line->indent + pos;
    srch_on_lnum[n] = lnum;
    srch_line_ptr[n] = line;
}

// Slot 0: where the search started.
void store_start() {
    line_cpos[0] = left_edge + sx;
    srch_on_lnum[0] = on_lnum;
    srch_line_ptr[0] = on_line;
}

void show_search_prompt(int n) {
    std::string prompt = "Searching For:" + std::string(lookfor, n);
    user_msg(PROMPT_COL, prompt.c_str());
}

// Shifts the window so that text column c is on it; true when it moved. The
// margins are held to the screen's width, so that c stays on the window on a
// narrow screen too.
bool bring_column_into_window(int c) {
    if (c > right_edge) {
        right_edge = c + std::min(RIGHT_MARGIN, sc_width - 1);
        left_edge = right_edge - (sc_width - 1);
        return true;
    }
    if (c < left_edge) {
        left_edge = std::max(0, c - std::min(LEFT_MARGIN, sc_width - 1));
        right_edge = left_edge + sc_width - 1;
        return true;
    }
    return false;
}

// The match of slot n on the window's row the rule gives: near the end of the
// buffer low on the window, near its start on its own row, else in the middle.
// A buffer shorter than the window starts on the top row.
void reposition(int n) {
    int m = srch_on_lnum[n];
    int vis_cnt = on_buf->vis_cnt;
    on_lnum = m;
    on_line = srch_line_ptr[n];
    if (m > vis_cnt - pmid)
        sy = plen - (vis_cnt - m);
    else if (m < pmid)
        sy = m;
    else
        sy = pmid;
    scr_top = m - sy;
    if (scr_top < 0) {
        scr_top = 0;
        sy = m;
    }
    redraw_screen(0);
    show_search_prompt(n);
    goto_xy(sx, sy);
}

void step_to_line(int m) {
    while (on_lnum < m) scroll_down();
    while (on_lnum > m) scroll_up();
}

// A failed incremental search says so and waits; a typed character that
// found nothing is dropped again.
void no_match(int& k, bool typed) {
    user_msg(SORRY_COL, "Sorry. No Match. Hit a key.");
    bell();
    get_key();
    if (typed) --k;
    show_search_prompt(k);
    goto_xy(sx, sy);
}

int find(int direction, int n, int offset, int exact) {
    return direction ? find_next(n, offset, exact) : find_prev(n, offset, exact);
}

}  // namespace

int find_next(int n, int offset, int exact) {
    line_rec* line = on_line;
    if (!line) return 0;
    int start = std::max(0, left_edge + sx + offset - line->indent);
    for (int lnum = on_lnum; line && lnum < on_buf->vis_cnt; line = line->next, ++lnum, start = 0) {
        int pos = match_forward(line, start, n, exact);
        if (pos < 0) continue;
        store_match(n, line, pos, lnum);
        return 1;
    }
    return 0;
}

int find_prev(int n, int offset, int exact) {
    line_rec* line = on_line;
    if (!line || n == 0) return 0;
    int end = left_edge + sx - line->indent + n - 1 - offset;
    for (int lnum = on_lnum; line && lnum >= 0; line = line->prev, --lnum) {
        int pos = match_backward(line, end, n, exact);
        if (pos >= 0) {
            store_match(n, line, pos, lnum);
            return 1;
        }
        if (line->prev) end = line->prev->len - 1;
    }
    return 0;
}

void display_found(int n) {
    int c = line_cpos[n];
    int m = srch_on_lnum[n];
    bool shifted = bring_column_into_window(c);
    sx = c - left_edge;
    at_xy = 0;
    bool far = scr_top - m >= FAR_LINES || m - scr_top - plen >= FAR_LINES;
    if (shifted || far) {
        reposition(n);
        return;
    }
    bool on_window = m >= scr_top && m <= scr_top + plen;
    step_to_line(m);
    if (!on_window) show_search_prompt(n);
    goto_xy(sx, sy);
}

void search(int direction) {
    bool offering = on_word[0] != 0;
    std::string prompt = offering ? std::string("Searching For:[") + on_word + "]" : "Searching For:";
    user_msg(PROMPT_COL, prompt.c_str());
    store_start();
    int k = 0;
    for (int key; (key = get_key()) != ESC;) {
        if (k == 0 && is_enter(key)) {
            search_word(direction, 0);
            return;
        }
        if (offering) {
            show_search_prompt(0);
            offering = false;
        }
        if (is_enter(key)) continue;
        if (key == BACKSPACE) {
            if (k == 0) continue;
            display_found(--k);
            Mvaddch(pbot, ECHO_COL + k, ' ');
            goto_xy(sx, sy);
            continue;
        }
        int found = 0;
        bool typed = false;
        if (key == CTRL_N || key == CTRL_P) {
            // Nothing typed yet: nothing to look for.
            if (k == 0) continue;
            found = find(key == CTRL_N, k, 1, 0);
        } else {
            if (k == MAX_LOOKFOR) {
                bell();
                continue;
            }
            char c = static_cast<char>(key);
            if (ECHO_COL + k < sc_width) bprintcr(ECHO_COL + k, pbot, std::string(1, c).c_str());
            lookfor[k++] = c;
            typed = true;
            found = find(direction, k, 0, 0);
        }
        if (found)
            display_found(k);
        else
            no_match(k, typed);
    }
    std::memcpy(on_word, lookfor, k);
    on_word[k] = 0;
    clear_user_msg();
}

void search_word(int direction, int pick) {
    int d = pick ? get_word(on_line, sx + left_edge) : 1;
    if (!on_word[0]) return;
    int n = static_cast<int>(std::strlen(on_word));
    if (n > MAX_LOOKFOR) {
        bell();
        user_msg(0, "Sorry, that word is too long to search for");
        return;
    }
    std::memcpy(lookfor, on_word, n + 1);
    store_start();
    // Onto the word's first character, which may lie left of the window.
    int col = sx + left_edge - (d - 1);
    if (bring_column_into_window(col)) redraw_screen(0);
    sx = col - left_edge;
    std::string prompt = std::string("Searching For: ") + lookfor;
    user_msg(PROMPT_COL, prompt.c_str());
    if (find(direction, n, 1, exactness)) {
        display_found(n);
    } else {
        user_msg(SORRY_COL, "Sorry, can't find a match");
        bell();
    }
    goto_xy(sx, sy);
}

void toggle_exact() {
    exactness = exactness ? 0 : 1;
    user_msg(0, exactness ? "Exact mode set for searches" : "Inclusive mode set for searches");
}
