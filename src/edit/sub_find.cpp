// The word picker, the search and substitute. Searches look only at the visible list (they count
// what the folds hide, and look into them when asked), match characters
// exactly and never wrap; every match found for a string of length
// n is kept in slot n, so the incremental search can step back to where a
// shorter string matched.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include "input.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "relate.h"
#include "snap_records.h"
#include "sub_find.h"
#include "terminal.h"

search_state srch;

namespace {

// A word that may name a file: ^R, ^V and the relations pick these.
bool is_word_char(unsigned char c) {
    if (c >= 'A' && c <= 'z') return c != '[' && c != ']';
    return (c >= '0' && c <= '9') || c == '.' || c == '~' || c == '\'';
}

// A programmer's word: letters, digits, '_' and the bytes of UTF-8
// characters. The word searches, the whole-word test and substitute's
// default take these.
bool is_code_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool is_code_char(char c) { return is_code_char(static_cast<unsigned char>(c)); }

// Whether the n characters of s at position p of text stand as a whole word:
// a word boundary is wanted only at an end of s that is a word character, so
// "foo(" is found in "x = foo(1)".
bool whole_word(const char* text, int len, int p, const char* s, int n) {
    if (n == 0) return true;
    if (is_code_char(s[0]) && p > 0 && is_code_char(text[p - 1])) return false;
    return !(is_code_char(s[n - 1]) && p + n < len && is_code_char(text[p + n]));
}

// Whether position p of text lies between two characters.
bool char_bound(const char* text, int len, int p) { return utf8_char_start(text, len, p) == p; }

// Whether the n bytes at position p of text make a match: whole characters
// (under a UTF-8 locale) and, when exact, a whole word.
bool match_at(const char* text, int len, int p, const char* s, int n, int exact) {
    if (!char_bound(text, len, p) || !char_bound(text, len, p + n)) return false;
    return !exact || whole_word(text, len, p, s, n);
}

// The first match in l's text starting at or after position p; -1 for none.
int match_in_line(const line_rec* l, int p, const char* s, int n, int exact) {
    std::string_view text(l->text(), l->len);
    std::string_view needle(s, n);
    for (size_t at = p; (at = text.find(needle, at)) != std::string_view::npos; ++at)
        if (match_at(l->text(), l->len, static_cast<int>(at), s, n, exact)) return static_cast<int>(at);
    return -1;
}

// The last match in l's text that starts before position limit; -1 for none.
int last_match_in_line(const line_rec* l, int limit, const char* s, int n, int exact) {
    if (limit <= 0 || n > l->len) return -1;
    std::string_view text(l->text(), l->len);
    std::string_view needle(s, n);
    size_t from = std::min(limit - 1, l->len - n);
    for (size_t at = text.rfind(needle, from); at != std::string_view::npos;
         at = text.rfind(needle, at - 1)) {
        if (match_at(l->text(), l->len, static_cast<int>(at), s, n, exact)) return static_cast<int>(at);
        if (at == 0) break;
    }
    return -1;
}

// The run of word characters around column (counting the indent) into
// on_word; the column's offset in the word + 1.
int pick_word(const line_rec* line, int column, bool (*is_char)(unsigned char)) {
    on_word[0] = 0;
    if (!line) return 0;
    int p = column - line->indent;
    if (p < 0 || p >= line->len) return 0;
    const auto* text = reinterpret_cast<const unsigned char*>(line->text());
    if (!is_char(text[p])) return 0;
    int start = p;
    while (start > 0 && is_char(text[start - 1])) --start;
    int end = p;
    while (end < line->len && is_char(text[end])) ++end;
    int n = end - start;
    if (n > static_cast<int>(sizeof on_word) - 1) n = sizeof on_word - 1;
    memcpy(on_word, line->text() + start, n);
    on_word[n] = 0;
    return p - (start - 1);
}

}  // namespace

int get_word(const line_rec* line, int column) { return pick_word(line, column, is_word_char); }

int get_code_word(const line_rec* line, int column) { return pick_word(line, column, is_code_char); }

// ---- Looking into folds ------------------------------------------------------
//
// Searches see the visible list only; these walk the lines hidden in folds,
// so that a search can say what it passed over and, when asked, go there.

namespace {

// Calls visit(line, path) for every line hidden in fold_line's fold in text
// order, the lines of folds inside it included; path holds the fold lines
// hiding the line, outermost first. Stops when visit returns true, and says
// whether it did.
template <class Visit>
bool walk_hidden(const buf_rec* buf, line_rec* fold_line, Visit visit) {
    const snap_rec* s = find_snap(buf, fold_line);
    if (!s) return false;
    std::vector<line_rec*> path{fold_line};
    std::vector<const line_rec*> ends{fold_line->next};
    for (line_rec* c = s->first_hidden;;) {
        while (!ends.empty() && c == ends.back()) {
            ends.pop_back();
            path.pop_back();
        }
        if (ends.empty() || !c) return false;
        if (visit(c, path)) return true;
        const snap_rec* inner = (c->flags & L_SNAP) ? find_snap(buf, c) : nullptr;
        if (!inner) {
            c = c->next;
            continue;
        }
        path.push_back(c);
        ends.push_back(c->next);
        c = inner->first_hidden;
    }
}

// A match found with the hidden lines looked into.
struct text_hit {
    line_rec* line = nullptr;
    int pos = 0;                   // where it begins in the text
    int lnum = 0;                  // visible line number of its line, or of the outermost fold hiding it
    std::vector<line_rec*> folds;  // the fold lines hiding it, outermost first
};

// The first match from text position p of line on, in text order.
bool find_in_text_forward(line_rec* line, int lnum, int p, const char* s, int n, int exact, text_hit& hit) {
    for (; line && lnum < on_buf->vis_cnt; line = line->next, ++lnum, p = 0) {
        if (int at = match_in_line(line, p, s, n, exact); at >= 0) {
            hit = {line, at, lnum, {}};
            return true;
        }
        if (!(line->flags & L_SNAP)) continue;
        auto holds = [&](line_rec* c, const std::vector<line_rec*>& path) {
            int at = match_in_line(c, 0, s, n, exact);
            if (at >= 0) hit = {c, at, lnum, path};
            return at >= 0;
        };
        if (walk_hidden(on_buf, line, holds)) return true;
    }
    return false;
}

// The last match beginning before text position limit of line, in text
// order: the lines a fold hides come after its fold line's own text.
bool find_in_text_backward(line_rec* line, int lnum, int limit, const char* s, int n, int exact,
                           text_hit& hit) {
    while (line) {
        if (int at = last_match_in_line(line, limit, s, n, exact); at >= 0) {
            hit = {line, at, lnum, {}};
            return true;
        }
        line = line->prev;
        if (!line) return false;
        --lnum;
        limit = line->len + 1;
        if (!(line->flags & L_SNAP)) continue;
        bool found = false;
        auto last_holding = [&](line_rec* c, const std::vector<line_rec*>& path) {
            int at = last_match_in_line(c, c->len + 1, s, n, exact);
            if (at >= 0) {
                hit = {c, at, lnum, path};
                found = true;
            }
            return false;
        };
        walk_hidden(on_buf, line, last_holding);
        if (found) return true;
    }
    return false;
}

}  // namespace

int count_in_line(const line_rec* line, const char* s, int n, int exact) {
    if (n == 0) return 0;
    int count = 0;
    for (int at = 0; (at = match_in_line(line, at, s, n, exact)) >= 0; at += n) ++count;
    return count;
}

int hidden_count(const buf_rec* buf, line_rec* fold_line, const char* s, int n, int exact) {
    int count = 0;
    walk_hidden(buf, fold_line, [&](const line_rec* c, const std::vector<line_rec*>&) {
        count += count_in_line(c, s, n, exact);
        return false;
    });
    return count;
}

std::vector<line_rec*> hidden_lines(const buf_rec* buf, line_rec* fold_line) {
    std::vector<line_rec*> lines;
    walk_hidden(buf, fold_line, [&](line_rec* c, const std::vector<line_rec*>&) {
        lines.push_back(c);
        return false;
    });
    return lines;
}

// ---- Search ---------------------------------------------------------------

namespace {

constexpr int PROMPT_COL = 4;  // where "Searching For:" starts
constexpr int ECHO_COL = 18;   // where the typed string starts
constexpr int SORRY_COL = 50;  // where a failed search says so, on a screen wide enough
constexpr char NO_MATCH[] = "Sorry. No Match.";
constexpr char NO_WORD_MATCH[] = "Sorry, can't find a match";
constexpr int MAX_LOOKFOR = LOOKFOR_SIZE - 1;
constexpr int FAR_LINES = 9;      // a match this far outside the window redraws instead of scrolling
constexpr int RIGHT_MARGIN = 10;  // a match right of the window stands this far before its edge
constexpr int LEFT_MARGIN = 70;   // one left of it, this far after the left edge

bool is_enter(int k) { return k == 13 || k == 10; }

// The first match starting at or after start, or -1. The first character is
// found with memchr; the matches are those of a comparison at every position.
int match_forward(const line_rec* line, int start, int n, int exact) {
    if (n == 0) return start;
    int last = line->len - n;
    const char* text = line->text();
    for (int pos = start; pos <= last; ++pos) {
        const void* hit = std::memchr(text + pos, lookfor[0], last - pos + 1);
        if (!hit) return -1;
        pos = static_cast<int>(static_cast<const char*>(hit) - text);
        if (std::memcmp(text + pos + 1, lookfor + 1, n - 1) != 0) continue;
        if (match_at(text, line->len, pos, lookfor, n, exact)) return pos;
    }
    return -1;
}

// The last match ending at or before end, or -1; the result is where it starts.
int match_backward(const line_rec* line, int end, int n, int exact) {
    end = std::min(end, line->len - 1);
    const char* text = line->text();
    for (int pos = end - n + 1; pos >= 0; --pos) {
        const void* hit = memrchr(text, lookfor[0], pos + 1);
        if (!hit) return -1;
        pos = static_cast<int>(static_cast<const char*>(hit) - text);
        if (std::memcmp(text + pos + 1, lookfor + 1, n - 1) != 0) continue;
        if (match_at(text, line->len, pos, lookfor, n, exact)) return pos;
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
    line_cpos[0] = cursor_text_col();
    srch_on_lnum[0] = on_lnum;
    srch_line_ptr[0] = on_line;
}

void show_search_prompt(int n) {
    std::string prompt = "Searching For:" + std::string(lookfor, n);
    user_msg(PROMPT_COL, prompt.c_str());
}

// Shifts the window so that display column c is on it; true when it moved. The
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

// Matches of the first n characters of lookfor hidden in folds beyond the
// cursor: below it (the current line's own fold included), or above it.
int hidden_ahead(int direction, int n, int exact) {
    if (n == 0 || !on_line || on_buf->snap_cnt == 0) return 0;
    int count = 0;
    for (line_rec* l = direction ? on_line : on_line->prev; l; l = direction ? l->next : l->prev)
        if (l->flags & L_SNAP) count += hidden_count(on_buf, l, lookfor, n, exact);
    return count;
}

// What a failed incremental search says: the matches hidden in folds too,
// and the key that goes to them.
std::string no_match_text(int hidden) {
    if (hidden == 0) return NO_MATCH;
    return std::string(NO_MATCH) + " " + std::to_string(hidden) + " hidden in folds, ^F goes there";
}

// A failed word search says so where it fits.
void sorry(const std::string& text) { user_msg(fitting_col(SORRY_COL, msg_cells(text)), text.c_str()); }

// Opens the folds hiding hit, outermost first; the visible line number its
// line then has. Matches kept in the slots below the opened fold move down
// with it.
int open_folds_around(const text_hit& hit) {
    int before = on_buf->vis_cnt;
    for (line_rec* fold_line : hit.folds) unsnap(on_buf, fold_line);
    if (on_buf->editable) on_buf->info_changed = 1;
    int moved = on_buf->vis_cnt - before;
    for (int i = 0; i < LOOKFOR_SIZE; ++i)
        if (srch_line_ptr[i] && srch_on_lnum[i] > hit.lnum) srch_on_lnum[i] += moved;
    int lnum = hit.lnum;
    for (const line_rec* l = hit.folds.front(); l && l != hit.line; l = l->next) ++lnum;
    return lnum;
}

// The cursor onto a match of length n, hidden or not. A hidden one is landed
// on as a jump lands: its folds opened, the window centred on it.
void land_on(const text_hit& hit, int n) {
    if (hit.folds.empty()) {
        store_match(n, hit.line, hit.pos, hit.lnum);
        display_found(n);
        return;
    }
    int lnum = open_folds_around(hit);
    store_match(n, hit.line, hit.pos, lnum);
    int cell = cell_of_col(hit.line, line_cpos[n]);
    bring_column_into_window(cell);
    sx = cell - left_edge;
    centre_cursor(hit.line, lnum);
    at_xy = 0;
    redraw_screen(0);
    show_search_prompt(n);
    goto_xy(sx, sy);
}

// The first n characters of lookfor from the cursor on (forward: from offset
// columns right of it; backward: beginning at least offset columns left of
// it), the lines hidden in folds looked into; where it was landed on.
bool find_into_folds(int direction, int n, int offset, int exact) {
    if (!on_line || n == 0) return false;
    int p = cursor_text_col() - on_line->indent;
    text_hit hit;
    bool found = direction
                     ? find_in_text_forward(on_line, on_lnum, std::max(0, p + offset), lookfor, n, exact, hit)
                     : find_in_text_backward(on_line, on_lnum, p - offset + 1, lookfor, n, exact, hit);
    if (found) land_on(hit, n);
    return found;
}

int find(int direction, int n, int offset, int exact) {
    return direction ? find_next(n, offset, exact) : find_prev(n, offset, exact);
}

// The first n bytes searched from where the first `from` matched, as if the
// bytes between had just been typed there; the cursor does not move.
bool find_from_slot(int direction, int from, int n) {
    line_rec* line = on_line;
    int lnum = on_lnum;
    int x = sx;
    on_line = srch_line_ptr[from];
    on_lnum = srch_on_lnum[from];
    sx = cell_of_col(on_line, line_cpos[from]) - left_edge;
    bool found = find(direction, n, 0, 0);
    on_line = line;
    on_lnum = lnum;
    sx = x;
    return found;
}

// The incremental search's string as typed, and how much of it matched.
struct typed_search {
    answer_line a;
    int found = 0;  // its first found characters matched, each length's match in its slot
    int direction = 1;
    int hidden = 0;  // while it fails: its matches hidden in folds beyond the cursor
    bool failing() const { return found < whole_length(); }
    // The string up to its last whole character: a character typed byte by
    // byte is looked for once it is whole.
    int whole_length() const {
        int n = static_cast<int>(a.text.size());
        if (!term.utf8) return n;
        int lead = n - 1;
        while (lead > 0 && lead > n - 4 && (static_cast<unsigned char>(a.text[lead]) & 0xc0) == 0x80) --lead;
        if (lead < 0) return n;
        auto b = static_cast<unsigned char>(a.text[lead]);
        int want = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
        return n - lead < want ? lead : n;
    }
};

// Slot from's match into the slots first up to (not including) end.
void copy_slot(int from, int first, int end) {
    for (int j = first; j < end; ++j) {
        line_cpos[j] = line_cpos[from];
        srch_on_lnum[j] = srch_on_lnum[from];
        srch_line_ptr[j] = srch_line_ptr[from];
    }
}

// A changed string is searched again from where its unchanged start
// matched, a character at a time (the slots of the bytes inside one
// character hold its match too); the cursor goes to the longest match.
void follow_string(typed_search& t) {
    int n = t.whole_length();
    const char* text = t.a.text.data();
    std::memcpy(lookfor, text, n);
    t.found = std::min({t.found, t.a.changed_from, n});
    if (t.found < n) t.found = utf8_char_start(text, n, t.found);
    while (t.found < n) {
        int next = t.found + utf8_char_size(text, n, t.found);
        if (!find_from_slot(t.direction, t.found, next)) break;
        copy_slot(next, t.found + 1, next);
        t.found = next;
    }
    display_found(t.found);
}

// The whole string matched where its slot says: its shorter lengths there
// too.
void matched_whole(typed_search& t) {
    int n = static_cast<int>(t.a.text.size());
    copy_slot(n, t.found + 1, n);
    t.found = n;
}

// ^N, ^P: the next or previous match of the whole string; a string that
// matched only in part then matches whole.
bool find_again(typed_search& t, bool forward) {
    if (!find(forward, static_cast<int>(t.a.text.size()), 1, 0)) return false;
    matched_whole(t);
    display_found(t.found);
    return true;
}

// ^F: the next match of the whole string, the lines hidden in folds looked
// into; landed on, its folds are open.
bool find_hidden(typed_search& t) {
    int n = static_cast<int>(t.a.text.size());
    if (n == 0 || !find_into_folds(t.direction, n, t.failing() ? 0 : 1, 0)) return false;
    matched_whole(t);
    return true;
}

// The prompt and the string in view; the character under the string's
// cursor, when it is inside the string, stands in plain video. Sorry adds
// that nothing matched, where it fits, with the matches hidden in folds.
void show_search_line(typed_search& t, bool sorry) {
    answer_line& a = t.a;
    int room = std::max(1, sc_width - ECHO_COL);
    keep_in_view(a, room);
    std::string chars =
        cut_to_cells(std::string(PROMPT_COL, ' ') + "Searching For:" + answer_in_view(a, room), sc_width);
    std::string reverse(PROMPT_COL, '0');
    reverse.resize(chars.size(), '1');
    size_t cursor = ECHO_COL + a.at - a.view;
    if (a.at < static_cast<int>(a.text.size()) && cursor < chars.size()) reverse[cursor] = '0';
    if (sorry) {
        std::string text = cut_to_cells(no_match_text(t.hidden), std::max(1, sc_width - 1));
        int col = fitting_col(SORRY_COL, msg_cells(text));
        chars = cut_to_cells(chars, col);
        reverse.resize(chars.size());
        size_t pad = col - msg_cells(chars);
        chars.append(pad, ' ').append(text);
        reverse.append(pad, '0').append(text.size(), '1');
    }
    message_image(chars, reverse);
}

// One key of the incremental search other than Enter and Escape: the
// string edited and followed, or the next or previous match, or with ^F the
// next one hidden in folds. A string that stops matching, or a match not
// found again, rings the bell and says so without waiting, so keys typed
// ahead all go into the string.
void search_key(typed_search& t, int key) {
    bool was_failing = t.failing();
    bool missed = false;
    int toward = t.direction;
    if (key == ctrl('N') || key == ctrl('P')) {
        // Nothing typed yet: nothing to look for.
        toward = key == ctrl('N');
        if (!t.a.text.empty()) missed = !find_again(t, key == ctrl('N'));
    } else if (key == ctrl('F')) {
        missed = !find_hidden(t);
    } else if (edit_answer(t.a, key) == A_CHANGED) {
        follow_string(t);
    }
    bool failed = missed || t.failing();
    t.hidden = failed && key != ctrl('F') ? hidden_ahead(toward, static_cast<int>(t.a.text.size()), 0) : 0;
    if (missed || (t.failing() && !was_failing)) bell();
    show_search_line(t, failed);
    goto_xy(sx, sy);
}

}  // namespace

int find_next(int n, int offset, int exact) {
    line_rec* line = on_line;
    if (!line) return 0;
    int start = std::max(0, cursor_text_col() + offset - line->indent);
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
    int end = cursor_text_col() - line->indent + n - 1 - offset;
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
    int c = cell_of_col(srch_line_ptr[n], line_cpos[n]);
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
    typed_search t;
    t.a.kind = H_SEARCH;
    t.a.max = MAX_LOOKFOR;
    t.direction = direction;
    int at_once = 0;  // Enter or ^F at once: the remembered string is searched for
    {
        answer_scope typing;
        for (int key; !at_once && (key = get_key()) != K_ESC;) {
            if (t.a.text.empty() && (is_enter(key) || key == ctrl('F'))) at_once = key;
            else if (!is_enter(key)) search_key(t, key);
        }
    }
    if (at_once == ctrl('F')) return search_into_folds(direction);
    if (at_once) return search_word(direction, 0);
    std::memcpy(on_word, t.a.text.data(), t.a.text.size());
    on_word[t.a.text.size()] = 0;
    remember_answer(H_SEARCH, t.a.text);
    clear_user_msg();
}

namespace {

// The remembered word becomes the string searched for, and the prompt says
// so; its length, or 0 when there is none or it is too long (told).
int take_word(int picked) {
    int n = static_cast<int>(std::strlen(on_word));
    if (n == 0) return 0;
    if (n > MAX_LOOKFOR) {
        bell();
        user_msg(0, "Sorry, that word is too long to search for");
        return 0;
    }
    std::memcpy(lookfor, on_word, n + 1);
    store_start();
    // Onto the picked word's first character, which may lie left of the window.
    int col = cell_of_col(on_line, cursor_text_col() - (picked - 1));
    if (bring_column_into_window(col)) redraw_screen(0);
    sx = col - left_edge;
    std::string prompt = std::string("Searching For: ") + lookfor;
    user_msg(PROMPT_COL, prompt.c_str());
    return n;
}

}  // namespace

void search_word(int direction, int pick) {
    int n = take_word(pick ? get_code_word(on_line, cursor_text_col()) : 1);
    if (n == 0) return;
    if (find(direction, n, 1, srch.exactness)) {
        display_found(n);
    } else {
        std::string text = NO_WORD_MATCH;
        if (int hidden = hidden_ahead(direction, n, srch.exactness); hidden > 0)
            text += ", " + std::to_string(hidden) + " hidden in folds: " + (direction ? "/" : "\\") + " ^F goes there";
        sorry(text);
        bell();
    }
    goto_xy(sx, sy);
}

void search_into_folds(int direction) {
    int n = take_word(1);
    if (n == 0) return;
    if (!find_into_folds(direction, n, 1, srch.exactness)) {
        sorry(NO_WORD_MATCH);
        bell();
    }
    goto_xy(sx, sy);
}

void toggle_exact() {
    srch.exactness = srch.exactness ? 0 : 1;
    user_msg(0, srch.exactness ? "Exact mode set for searches" : "Inclusive mode set for searches");
}

// ---- substitute ----
//
// The S command: replaces a string by another once, up or down from the
// current line, or in the whole buffer, optionally only inside the block
// region, and puts the cursor and the window back where they were. The two
// matching walks below are this section's own; they follow the visible list,
// as every search does, and never look at a stretch of text twice. The lines
// hidden in the folds passed are counted, or with H changed too.

subs_state subs;

namespace {

constexpr int STRING_MAX = 79;  // characters the from- and to-strings hold

// Where a match was found.
struct match_pos {
    line_rec* line = nullptr;
    int col = 0;  // column of its first character, indent counted
};

// Forward from column col of the line at pos: a match may begin there.
bool next_match(match_pos& pos, int col, const char* s, int n, int exact) {
    int p = std::max(0, col - pos.line->indent);
    for (line_rec* l = pos.line; l; l = l->next, p = 0) {
        int at = match_in_line(l, p, s, n, exact);
        if (at < 0) continue;
        pos.line = l;
        pos.col = l->indent + at;
        return true;
    }
    return false;
}

// Backward from column col of the line at pos: a match must begin before it.
bool prev_match(match_pos& pos, int col, const char* s, int n, int exact) {
    int limit = col - pos.line->indent;
    for (line_rec* l = pos.line; l; l = l->prev, limit = l ? l->len + 1 : 0) {
        int at = last_match_in_line(l, limit, s, n, exact);
        if (at < 0) continue;
        pos.line = l;
        pos.col = l->indent + at;
        return true;
    }
    return false;
}

// Replaces the match at text position p of line by sub_to; the line, or its
// larger replacement, or none when it could not grow.
line_rec* replace_at(line_rec* line, int p, int f) {
    int t = static_cast<int>(std::strlen(sub_to));
    int common = std::min(f, t);
    replace_chars(on_buf, line, p, sub_to, common);
    if (t < f) {
        erase_chars(on_buf, line, p + t, f - t);
        return line;
    }
    if (t == f) return line;
    line_rec* grown = stuff_chars_in_line(on_buf, line, p + f, sub_to + f, t - f);
    if (grown && line == subs.last_on_line) subs.last_on_line = grown;
    return grown;
}

// The answer to one of the two string questions, asked again while it is too
// long (or, for the from-string, empty with no default); false on Escape.
bool ask_string(const char* prompt, int col, answer_kind kind, const char* dflt, char* out) {
    for (;;) {
        user_msg(0, prompt);
        tbgetstr(pbot, col, kind);
        if (ans[0] == K_ESC) return false;
        const char* answer = ans[0] || !dflt ? ans : dflt;
        size_t n = std::strlen(answer);
        if ((dflt && n == 0) || n > STRING_MAX) {
            bell();
            continue;
        }
        std::memcpy(out, answer, n + 1);
        return true;
    }
}

constexpr const char* OPTION_PROMPT = "Option (A-all, U-up, D-down, E-exact, H-hidden too, <ESC>) [once]: ";
constexpr const char* HIDDEN_OPTION_PROMPT = "Option, hidden too (A-all, U-up, D-down, E-exact, <ESC>) [once]: ";

// The option key; false on Escape. H first makes the option that follows
// change the lines hidden in folds too.
bool run_option(int* count) {
    subs.with_hidden = 0;
    for (;;) {
        int key = promptw(80, subs.with_hidden ? HIDDEN_OPTION_PROMPT : OPTION_PROMPT);
        switch (key) {
            case 'H':
                if (subs.with_hidden) break;
                subs.with_hidden = 1;
                continue;
            case 'A':
            case 'E':
                on_lnum = 0;
                *count = do_subs(on_buf->first_line, 0, 1, key == 'E');
                return true;
            case 'D':
                *count = do_subs(on_line, 0, 1, 0);
                return true;
            case 'U':
                *count = do_subs(on_line, 0, 0, 0);
                return true;
            case 13:
            case 10:
                *count = do_subs(on_line, 1, 1, 0);
                return true;
            case K_ESC:
                return false;
        }
        bell();
    }
}

// The questions; false when the user left at one of them.
bool ask_and_replace(int* count) {
    std::snprintf(dumstr, sizeof dumstr, "Change from [%s]: ", on_word);
    std::string from_prompt = dumstr;
    std::string dflt = on_word;
    if (!ask_string(from_prompt.c_str(), msg_cells(from_prompt), H_FROM, dflt.c_str(), lookfor))
        return false;
    if (!ask_string("Change to: ", 12, H_TO, nullptr, sub_to)) return false;
    subs.search_range = 0;
    if (on_line && (on_line->flags & L_BLOK) && yes_no(1, "Limit range to current blok [Y]?"))
        subs.search_range = 2;
    return run_option(count);
}

}  // namespace

bool line_holds(const line_rec* line, const char* s, int n, int exact) {
    return match_in_line(line, 0, s, n, exact) >= 0;
}

void substitute() {
    if (refused(on_buf, T_READ_ONLY | T_EMPTY)) return;
    int kept_top = scr_top, kept_lnum = on_lnum, kept_left = left_edge, kept_sx = sx, kept_sy = sy;
    subs.last_on_line = on_line;
    get_code_word(on_line, cursor_text_col());
    sx = 0;
    int count = 0;
    bool went_on = ask_and_replace(&count);
    scr_top = kept_top;
    sx = kept_sx;
    sy = kept_sy;
    left_edge = kept_left;
    right_edge = left_edge + sc_width - 1;
    on_lnum = kept_lnum;
    on_line = subs.last_on_line;
    subs.last_on_line = nullptr;  // only this command follows it
    if (count > 0) {
        on_buf->text_changed = 1;
        redraw_screen(1);
    }
    if (!went_on) {
        user_msg(0, "Substitute aborted");
        return;
    }
    std::snprintf(dumstr, sizeof dumstr, "replaced %d occurances", count);
    std::string told = dumstr;
    if (subs.hidden_passed > 0) told += ", " + std::to_string(subs.hidden_passed) + " more hidden in folds";
    user_msg(0, told.c_str());
}

namespace {

// How often the matching of one long line looks whether the editor must end.
constexpr int SIGNAL_CHECK_MATCHES = 4096;

// Where a substitute may replace: everywhere, or inside the block region.
struct subs_range {
    const blok_rec* b = nullptr;  // the region, when limited to it
    bool in_blok = false;

    // False when a match at col of line is outside the region; *stop when the
    // line is not in the region at all, which ends the substitute.
    bool allows(const line_rec* line, int col, bool* stop) const {
        if (!in_blok) return true;
        if (!(line->flags & L_BLOK) || !b || !b->bloked) {
            *stop = true;
            return false;
        }
        bool before_start = line == b->first_line && col < b->first_col;
        bool after_end = line == b->last_line && col > b->last_col;
        return !before_start && !after_end;
    }
};

// The matches of line to replace, text positions in text order, none
// overlapping another: forward from position p, or backward from those that
// start before p. The region is judged on the line's columns as they are
// before any replacement. False when the substitute must end before this
// line (a line outside the region, or the editor told to end).
bool matches_to_replace(const line_rec* line, int p, bool down, int exact, const subs_range& range,
                        std::vector<int>& at) {
    int f = static_cast<int>(std::strlen(lookfor));
    at.clear();
    bool stop = false;
    for (int m; (m = down ? match_in_line(line, p, lookfor, f, exact)
                          : last_match_in_line(line, p, lookfor, f, exact)) >= 0;) {
        p = down ? m + f : m - f + 1;
        if (range.allows(line, line->indent + m, &stop)) at.push_back(m);
        if (stop) return false;
        if (at.size() % SIGNAL_CHECK_MATCHES == 0 && ending_signal()) return false;
    }
    if (!down) std::reverse(at.begin(), at.end());
    return true;
}

// Replaces the matches at the text positions at (in order, none overlapping)
// by sub_to, building the new text once, so that any number of them costs
// the length of the line; the line, or its larger replacement, or none when
// it could not grow.
line_rec* replace_matches(line_rec* line, const std::vector<int>& at) {
    int f = static_cast<int>(std::strlen(lookfor));
    int t = static_cast<int>(std::strlen(sub_to));
    long long new_len = line->len + static_cast<long long>(at.size()) * (t - f);
    if (new_len > INT_MAX) {
        promptw(0, "out of memory");
        return nullptr;
    }
    std::string text;
    text.reserve(static_cast<size_t>(new_len));
    int from = 0;
    for (int p : at) {
        text.append(line->text() + from, p - from);
        text.append(sub_to, t);
        from = p + f;
    }
    text.append(line->text() + from, line->len - from);
    int grow = static_cast<int>(new_len) - line->len;
    if (grow > 0) {
        line_rec* grown = stuff_chars_in_line(on_buf, line, line->len, text.data() + line->len, grow);
        if (!grown) return nullptr;
        if (line == subs.last_on_line) subs.last_on_line = grown;
        line = grown;
    }
    set_text(on_buf, line, text.data(), static_cast<int>(new_len));
    return line;
}

// Whether a substitute limited to the block region reaches into fold_line's
// fold: the region holds the lines its fold lines hide.
bool fold_in_range(const line_rec* fold_line, const subs_range& range) {
    return !range.in_blok || (fold_line->flags & L_BLOK);
}

// Counts the occurrences hidden in the folds of the lines from first up to
// (not including) end as passed over.
void count_passed(line_rec* first, const line_rec* end, int exact, const subs_range& range) {
    int f = static_cast<int>(std::strlen(lookfor));
    for (line_rec* l = first; l && l != end; l = l->next)
        if ((l->flags & L_SNAP) && fold_in_range(l, range))
            subs.hidden_passed += hidden_count(on_buf, l, lookfor, f, exact);
}

// The matches in the lines hidden in fold_line's fold: replaced when the
// substitute reaches into folds, else counted as passed over. The number
// replaced; *failed when a line could not grow.
int subs_in_fold(line_rec* fold_line, int exact, const subs_range& range, bool* failed) {
    int f = static_cast<int>(std::strlen(lookfor));
    if (f == 0 || !fold_in_range(fold_line, range)) return 0;
    if (!subs.with_hidden) {
        subs.hidden_passed += hidden_count(on_buf, fold_line, lookfor, f, exact);
        return 0;
    }
    int count = 0;
    std::vector<int> at;
    for (line_rec* l : hidden_lines(on_buf, fold_line)) {
        if (ending_signal()) break;
        at.clear();
        for (int m = 0; (m = match_in_line(l, m, lookfor, f, exact)) >= 0; m += f) at.push_back(m);
        if (at.empty()) continue;
        if (!replace_matches(l, at)) {
            *failed = true;
            break;
        }
        count += static_cast<int>(at.size());
    }
    return count;
}

// The first occurrence from column col of line on, the hidden lines looked
// into: the one replacement of Enter with H.
int replace_once_into_folds(line_rec* line, int col, int exact, const subs_range& range) {
    int f = static_cast<int>(std::strlen(lookfor));
    text_hit hit;
    if (!find_in_text_forward(line, 0, std::max(0, col - line->indent), lookfor, f, exact, hit)) return 0;
    bool stop = false;
    if (hit.folds.empty() ? !range.allows(hit.line, hit.line->indent + hit.pos, &stop)
                          : !fold_in_range(hit.folds.front(), range))
        return 0;
    if (hit.line->flags & L_SHOWN) set_draw_flags(hit.line, L_REDRAW, 0);
    replace_at(hit.line, hit.pos, f);
    return 1;
}

// One replacement, up or down from column col of start.
int replace_once(line_rec* line, int col, bool down, int exact, const subs_range& range) {
    if (subs.with_hidden && down) return replace_once_into_folds(line, col, exact, range);
    int f = static_cast<int>(std::strlen(lookfor));
    match_pos pos{line, 0};
    bool found = down ? next_match(pos, col, lookfor, f, exact) : prev_match(pos, col, lookfor, f, exact);
    if (down) count_passed(line, found ? pos.line : nullptr, exact, range);
    bool stop = false;
    if (!found || !range.allows(pos.line, pos.col, &stop)) return 0;
    if (pos.line->flags & L_SHOWN) set_draw_flags(pos.line, L_REDRAW, 0);
    replace_at(pos.line, pos.col - pos.line->indent, f);
    return 1;
}

}  // namespace

// The replacement loop. Downward the search goes on right after each
// replacement, so a to-string holding the from-string is not found again;
// upward it goes on before the match. Every occurrence is replaced, however
// many there are, each line built anew once; the editor told to end stops it
// between two lines.
int do_subs(line_rec* start, int once, int down, int exact) {
    subs_range range{on_buf->blok, subs.search_range == 2};
    subs.hidden_passed = 0;
    line_rec* line = start;
    if (range.in_blok && range.b && range.b->bloked) line = range.b->first_line;
    if (!line) return 0;
    int col = cursor_text_col();
    if (once) return replace_once(line, col, down, exact, range);
    int count = 0;
    std::vector<int> at;
    for (int p = down ? std::max(0, col - line->indent) : col - line->indent; line;) {
        if (ending_signal() || !matches_to_replace(line, p, down, exact, range, at)) break;
        if (!at.empty()) {
            if (line->flags & L_SHOWN) set_draw_flags(line, L_REDRAW, 0);
            line = replace_matches(line, at);
            if (!line) break;
            count += static_cast<int>(at.size());
        }
        // A fold's hidden lines follow its fold line's own text.
        bool failed = false;
        if (down && (line->flags & L_SNAP)) count += subs_in_fold(line, exact, range, &failed);
        line = down ? line->next : line->prev;
        if (!down && line && (line->flags & L_SNAP)) count += subs_in_fold(line, exact, range, &failed);
        if (failed) break;
        if (line) p = down ? 0 : line->len + 1;
    }
    return count;
}
