// The message line and the key reader. Every key passes through get_key,
// which is where the 'e' key's recording is made and replayed from; every
// report and question the user sees is written on row pbot from here, and
// every typed answer is edited and remembered here.
#include "input.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "misc.h"
#include "output.h"
#include "records.h"
#include "terminal.h"

input_state inp;
prompt_state prompts;

namespace {

constexpr int PROMPT_MAX = 79;                // cells of a menu prompt
constexpr int NOTICE_MAX = 67;                // notice text before " [hit a key]"
constexpr char HIT_A_KEY[] = " [hit a key]";
constexpr int BACKSPACE = 8;
constexpr int BESIDE_COL = 50;                // the column a notice beside an answer asks for

bool ends_answer(int k) { return k == 13 || k == 10 || k == K_ESC; }

void forget_msg_line() {
    inp.msg_line.cells.clear();
    inp.msg_line.screen_gen = term.screen_gen;
}

// The cells the n bytes of text show in, in video reverse (a hex form in the
// other one); reverse_at, when given, holds a '1' under the first byte of
// each character shown reversed.
std::vector<msg_cell> cells_of_text(const char* text, int n, bool reverse, const char* reverse_at = nullptr) {
    std::vector<msg_cell> cells;
    cells.reserve(size_t(n));
    for (int p = 0; p < n;) {
        msg_char ch = msg_char_at(text, n, p);
        bool lit = reverse_at ? reverse_at[p] == '1' : reverse;
        if (ch.hex) {
            for (char c : hex_form(text + p, ch.size)) cells.push_back({std::string(1, c), !lit});
        } else {
            cells.push_back({std::string(text + p, size_t(ch.size)), lit});
            for (int more = 1; more < ch.cells; ++more) cells.push_back({std::string(), lit});
        }
        p += ch.size;
    }
    return cells;
}

std::vector<msg_cell> cells_of_text(const char* text, bool reverse) {
    return cells_of_text(text, int(strlen(text)), reverse);
}

// Notes cells drawn on the message line at col; clears_rest when the row was
// cleared behind them. A wide character they cut in half is gone from the
// screen, so from the image too.
void note_msg_line(int col, const std::vector<msg_cell>& cells, bool clears_rest) {
    if (inp.msg_line.screen_gen != term.screen_gen) forget_msg_line();
    std::vector<msg_cell>& image = inp.msg_line.cells;
    size_t end = size_t(col) + cells.size();
    if (!cells.empty() && col > 0 && size_t(col) < image.size() && image[size_t(col)].text.empty())
        image[size_t(col) - 1] = msg_cell{};
    if (end < image.size() && image[end].text.empty()) image[end] = msg_cell{};
    if (image.size() < end) image.resize(end);
    std::copy(cells.begin(), cells.end(), image.begin() + col);
    if (clears_rest) image.resize(end);
}

// Draws cells first to last at the cursor, each video switched where it changes.
void draw_msg_cells(const std::vector<msg_cell>& cells, size_t first, size_t last) {
    bool lit = false;
    for (size_t c = first; c < last; ++c) {
        if (cells[c].reverse != lit) {
            lit = cells[c].reverse;
            if (lit)
                standout_on();
            else
                standout_off();
        }
        put_text(cells[c].text.data(), int(cells[c].text.size()));
    }
    if (lit) standout_off();
}

// Draws the message line again from its image, on the bottom row of today,
// after a clear of the screen that the image outlives.
void show_msg_line() {
    msg_line_image& m = inp.msg_line;
    m.screen_gen = term.screen_gen;
    goto_xy(0, pbot);
    clear_to_eol();
    draw_msg_cells(m.cells, 0, m.cells.size());
}

// The size changed under an exchange whose cursor stood in column x, on the
// message line or not. The window is drawn again at once when the screen
// showed it (a screen drawn over it is left to its own redraw, only its
// message line moves), and the cursor goes back to the message line when it
// stood there. A screen lost (to a stop) is the window's again whatever
// showed.
void resize_screen(int x, bool on_msg_line, bool screen_lost = false) {
    int old_pbot = pbot;
    bool window = window_on_screen() || screen_lost;
    if (inp.msg_line.screen_gen != term.screen_gen) forget_msg_line();
    bool was_small = term.too_small;
    take_size();
    if (term.too_small) {
        if (term.shown) show_too_small();
        return;
    }
    fit_window();
    if (!term.shown) return;
    if (was_small) clear_screen();
    if (window) {
        redraw_screen(0);
    } else if (!was_small && old_pbot < sc_height) {
        goto_xy(0, old_pbot);
        clear_to_eol();
    }
    show_msg_line();
    if (on_msg_line && x >= 0)
        goto_xy(std::min(x, sc_width - 1), pbot);
    else
        goto_xy(sx, sy);
}

// Text pasted where no text is typed is never taken for keys.
void drop_paste() {
    take_paste();
    bell();
}

// A key from the keyboard; the size changes met on the way are taken in, and
// keys typed while the terminal is too small to show anything are dropped
// (never the word that the editor must end).
int keyboard_key() {
    int x = term.cur_x;
    bool on_msg_line = term.cur_y == pbot;
    if (too_small_to_draw()) show_too_small();
    for (;;) {
        int k = read_key();
        if (k == K_REDRAW) inp.continued = 1;
        if (k == K_RESIZE || k == K_REDRAW)
            resize_screen(x, on_msg_line, k == K_REDRAW);
        else if (k == K_PASTE && !inp.paste_wanted)
            drop_paste();
        else if (k == K_ENDING || !too_small_to_draw())
            return k;
    }
}

}  // namespace

// A replayed '[' can empty the recording under a running replay; the count of
// keys still to replay is held to what the recording has. A replay done, the
// next of those a count asked for begins.
int get_key() {
    if (ending_signal()) leave_on_signal(ending_signal());
    if (echo_cnt > key_cnt) echo_cnt = key_cnt;
    if (echo_cnt == 0 && inp.replays_left > 0) {
        --inp.replays_left;
        echo_cnt = key_cnt;
    }
    inp.replayed = echo_cnt > 0;
    inp.recorded = 0;
    if (inp.replayed) {
        echo_cnt--;
        return key_stack[key_cnt - echo_cnt - 1];
    }
    int k = keyboard_key();
    if (k == K_ENDING) leave_on_signal(ending_signal());
    inp.recorded = key_teaching && key_cnt < KEY_STACK_SIZE && k != K_PASTE;
    if (inp.recorded) key_stack[key_cnt++] = k;
    return k;
}

// A message right of column 0 has the line to itself: the status line goes first.
void user_msg(int col, const char* text) {
    if (col > 0 && !showing_user_msg) {
        goto_xy(0, pbot);
        clear_to_eol();
        forget_msg_line();
    }
    goto_xy(col, pbot);
    standout_on();
    put_str(text);
    standout_off();
    clear_to_eol();
    note_msg_line(col, cells_of_text(text, true), true);
    showing_user_msg = 1;
}

void standing_msg(const char* text) {
    size_t n = strlen(text);
    message_image(std::string(text, n), std::string(n, '0'));
}

// The differing cells are written whole characters at a time; what the line
// showed past the image is cleared.
void message_image(const std::string& chars, const std::string& reverse) {
    if (inp.msg_line.screen_gen != term.screen_gen) forget_msg_line();
    std::vector<msg_cell> want = cells_of_text(chars.data(), int(chars.size()), false, reverse.data());
    const std::vector<msg_cell>& m = inp.msg_line.cells;
    size_t n = want.size();
    size_t shown = m.size();
    auto same = [&](size_t i) { return i < shown && m[i] == want[i]; };
    size_t first = 0;
    while (first < n && same(first)) ++first;
    // What it showed past the image must go.
    bool tail = shown > n &&
                std::any_of(m.begin() + long(n), m.end(), [](const msg_cell& c) { return c != msg_cell{}; });
    if (first == n && !tail) return;
    size_t last = n;
    while (!tail && last > first && same(last - 1)) --last;
    while (first > 0 && first < n && want[first].text.empty()) --first;
    while (last < n && want[last].text.empty()) ++last;
    goto_xy(int(first), pbot);
    draw_msg_cells(want, first, last);
    note_msg_line(int(first), std::vector<msg_cell>(want.begin() + long(first), want.begin() + long(last)),
                  false);
    if (tail) {
        clear_to_eol();
        note_msg_line(int(last), {}, true);
    }
    at_xy = 0;
}

int fitting_col(int col, int len) { return std::max(0, std::min(col, sc_width - 1 - len)); }

int msg_cells(const std::string& text) { return text_cells(text.data(), int(text.size())); }

std::string cut_to_cells(const std::string& text, int cells) {
    int n = int(text.size());
    int p = 0;
    for (int used = 0; p < n;) {
        msg_char ch = msg_char_at(text.data(), n, p);
        if (used + ch.cells > cells) break;
        used += ch.cells;
        p += ch.size;
    }
    return text.substr(0, size_t(p));
}

void clear_user_msg() {
    goto_xy(0, pbot);
    clear_to_eol();
    forget_msg_line();
    showing_user_msg = 0;
    goto_xy(sx, sy);
}

void install_failure_hook() {
    hooks.failure = [](const char* text, int wait) {
        if (wait) return promptw(0, text) == K_ESC ? 1 : 0;
        user_msg(0, text);
        return 0;
    };
}

namespace {

// A notice raised while the keys of an answer are typed ahead does not eat
// one of them: it rings the bell and stays beside the answer, where it fits.
void notice_beside(const char* text) {
    std::string shown = cut_to_cells(text, std::max(1, sc_width - 1));
    bell();
    int x = term.cur_x;
    user_msg(fitting_col(BESIDE_COL, msg_cells(shown)), shown.c_str());
    if (x >= 0) goto_xy(std::min(x, sc_width - 1), pbot);
}

}  // namespace

// A notice (column 0) rings the bell and waits for any key; a menu prompt
// leaves the cursor on its question mark at col (80: right behind the text).
int promptw(int col, const char* text) {
    if (col == 0 && inp.notices_held > 0) {
        inp.held.emplace_back(text);
        return ' ';
    }
    if (col == 0 && inp.answering > 0 && key_waiting()) {
        notice_beside(text);
        return ' ';
    }
    std::string shown = cut_to_cells(text, col == 0 ? NOTICE_MAX : PROMPT_MAX);
    if (col == 0) {
        shown += HIT_A_KEY;
        bell();
    }
    keep_cursor_on_text();
    user_msg(0, shown.c_str());
    if (col != 0 && col != 80) goto_xy(col, pbot);
    int k = get_key();
    clear_user_msg();
    return k;
}

// Clearing the message line puts the cursor back at (sx, sy); at_xy is still
// left 0, so the key loop places it once more.
namespace {

// A question wider than the message line shows its end, where the answer is
// asked for, behind "...".
std::string question_in_view(const char* question) {
    int len = int(strlen(question));
    int room = std::max(sc_width - 1, 4);
    if (text_cells(question, len) <= room) return question;
    int from = len;
    for (;;) {
        int start = utf8_char_start(question, len, from - 1);
        if (text_cells(question + start, len - start) > room - 3) break;
        from = start;
    }
    return "..." + std::string(question + from);
}

}  // namespace

int yes_no(int dflt, const char* question) {
    user_msg(0, question_in_view(question).c_str());
    int k = get_key();
    clear_user_msg();
    at_xy = 0;
    if (dflt == 1) return k == 'n' || k == 'N' ? 0 : 1;
    return k == 'y' || k == 'Y' ? 1 : 0;
}

namespace {

// Keys that give no character: scan code + 128.
bool is_named_key(int k) {
    if (k >= K_F1 && k < K_F1 + 10) return true;
    for (int named : {K_HOME, K_UP, K_PGUP, K_LEFT, K_RIGHT, K_END, K_DOWN, K_PGDN, K_INS, K_DEL})
        if (k == named) return true;
    return false;
}

// A key that types a byte of text: a printable character, a byte of a UTF-8
// character, or (without a UTF-8 locale) a code-page byte that is no key.
bool is_text_key(int k) {
    if (k >= K_UTF8 && k < K_UTF8 + 256) return true;
    if (k >= ' ' && k < 127) return true;
    return k >= 128 && k < 256 && !term.utf8 && !is_named_key(k);
}

// Up (step -1) and Down (+1) through the kind's history; below its newest
// entry stands what was typed before the walk began.
answer_edit walk_history(answer_line& a, int step) {
    const std::vector<std::string>& h = inp.history[a.kind];
    int newest = static_cast<int>(h.size());
    int from = a.walk < 0 ? newest : a.walk;
    int to = from + step;
    if (to < 0 || to > newest || (a.walk < 0 && step > 0)) {
        bell();
        return A_NONE;
    }
    if (a.walk < 0) a.typed = a.text;
    a.walk = to == newest ? -1 : to;
    a.text = a.walk < 0 ? a.typed : h[size_t(a.walk)].substr(0, size_t(a.max));
    a.at = static_cast<int>(a.text.size());
    a.changed_from = 0;
    return A_CHANGED;
}

// An edit makes the answer what was typed: a walk after it starts again
// from the newest entry.
answer_edit changed(answer_line& a, int from) {
    a.changed_from = from;
    a.walk = -1;
    return A_CHANGED;
}

// Draws what the field shows of the answer from col, writing only the
// characters that differ from what it showed (drawn); a character taken back
// leaves a blank, and the cursor stands on the first cell of the answer's
// cursor.
void show_field(answer_line& a, int row, int col, std::string& drawn) {
    int room = std::max(1, sc_width - col);
    keep_in_view(a, room);
    std::string want = answer_in_view(a, room);
    int cells = msg_cells(want);
    int blank_to = std::min(std::max(msg_cells(drawn), cells + 1), room);
    want.append(size_t(std::max(0, blank_to - cells)), ' ');
    int n = int(want.size());
    int first = 0;
    while (first < n && size_t(first) < drawn.size() && drawn[size_t(first)] == want[size_t(first)]) ++first;
    if (first < n) {
        first = utf8_char_start(want.data(), n, first);
        int x = col + text_cells(want.data(), first);
        goto_xy(x, row);
        put_text(want.data() + first, n - first);
        if (row == pbot) note_msg_line(x, cells_of_text(want.data() + first, n - first, false), false);
    }
    drawn = want;
    goto_xy(col + text_cells(a.text.data() + a.view, a.at - a.view), row);
}

// The bytes of the UTF-8 character whose first byte is lead.
int sequence_size(unsigned char lead) {
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    return lead >= 0xc0 ? 2 : 1;
}

// Under a UTF-8 locale a typed character comes a byte a key: while the cursor
// follows the start of one still coming (key its last byte so far), there is
// nothing whole to draw.
bool inside_typed_char(const answer_line& a, int key) {
    if (key < K_UTF8 || key >= K_UTF8 + 256) return false;
    for (int lead = a.at - 1; lead >= 0 && lead >= a.at - 3; --lead) {
        auto b = static_cast<unsigned char>(a.text[size_t(lead)]);
        if ((b & 0xc0) != 0x80) return b >= 0xc0 && lead + sequence_size(b) > a.at;
    }
    return false;
}

// A character is refused whole when all its bytes do not fit: the bytes
// that follow a refused first byte are dropped without another bell.
answer_edit type_byte(answer_line& a, int key) {
    auto b = static_cast<unsigned char>(key & 0xff);
    bool follows = key >= K_UTF8 && (b & 0xc0) == 0x80;
    if (follows && a.dropping > 0) {
        --a.dropping;
        return A_NONE;
    }
    a.dropping = 0;
    int size = key >= K_UTF8 && !follows ? sequence_size(b) : 1;
    if (!is_text_key(key) || int(a.text.size()) + size > a.max) {
        if (size > 1) a.dropping = size - 1;
        bell();
        return A_NONE;
    }
    a.text.insert(size_t(a.at), 1, char(b));
    ++a.at;
    return changed(a, a.at - 1);
}

}  // namespace

answer_edit edit_answer(answer_line& a, int key) {
    const char* text = a.text.data();
    int n = static_cast<int>(a.text.size());
    switch (key) {
        case K_LEFT:
            if (a.at == 0) return A_NONE;
            a.at = utf8_char_start(text, n, a.at - 1);
            return A_MOVED;
        case K_RIGHT:
            if (a.at >= n) return A_NONE;
            a.at += utf8_char_size(text, n, a.at);
            return A_MOVED;
        case K_HOME:
            a.at = 0;
            return A_MOVED;
        case K_END:
            a.at = n;
            return A_MOVED;
        case K_UP:
            return walk_history(a, -1);
        case K_DOWN:
            return walk_history(a, 1);
        case BACKSPACE: {
            if (a.at == 0) return A_NONE;
            int from = utf8_char_start(text, n, a.at - 1);
            a.text.erase(size_t(from), size_t(a.at - from));
            a.at = from;
            return changed(a, from);
        }
        case K_DEL:
            if (a.at >= n) return A_NONE;
            a.text.erase(size_t(a.at), size_t(utf8_char_size(text, n, a.at)));
            return changed(a, a.at);
    }
    return type_byte(a, key);
}

// The answer keeps its start in sight while it fits; the last cell is the
// cursor's when it stands behind the answer, and a character the cursor
// stands on shows whole.
void keep_in_view(answer_line& a, int room) {
    const char* text = a.text.data();
    int n = static_cast<int>(a.text.size());
    int shown = std::max(1, room - 1);
    a.view = std::min(a.view, n);
    int lead = utf8_char_start(text, n, a.view);
    if (lead < a.view) a.view = lead + utf8_char_size(text, n, lead);
    while (a.view > 0) {
        int before = utf8_char_start(text, n, a.view - 1);
        if (text_cells(text + before, n - before) > shown) break;
        a.view = before;
    }
    if (a.at < a.view) a.view = a.at;
    int used = a.at < n ? text_cells(text + a.at, utf8_char_size(text, n, a.at)) : 1;
    int from = a.at;
    while (from > a.view) {
        int before = utf8_char_start(text, n, from - 1);
        used += text_cells(text + before, from - before);
        if (used > room) break;
        from = before;
    }
    a.view = from;
}

std::string answer_in_view(const answer_line& a, int room) {
    return cut_to_cells(a.text.substr(size_t(a.view)), room);
}

void remember_answer(answer_kind kind, const std::string& text) {
    if (text.empty()) return;
    std::vector<std::string>& h = inp.history[kind];
    h.erase(std::remove(h.begin(), h.end(), text), h.end());
    h.push_back(text);
    if (h.size() > size_t(HISTORY_MAX)) h.erase(h.begin());
}

std::string check_answers() {
    for (const std::vector<std::string>& h : inp.history) {
        if (h.size() > size_t(HISTORY_MAX)) return "an answer history is longer than its bound";
        if (std::set<std::string>(h.begin(), h.end()).size() != h.size())
            return "an answer history holds an answer twice";
        for (const std::string& text : h)
            if (text.empty()) return "an answer history holds an empty answer";
    }
    return {};
}

// Reads an answer of at most max characters typed at (col, row) into ans.
// Escape anywhere aborts: ans is then the Escape alone. A character beyond
// max is refused. An answer longer than the row scrolls along it. An answer
// on the message line follows it to a resized screen's bottom row. An answer
// ended by Enter joins its kind's history.
void tbgetstr(int row, int col, answer_kind kind, int max) {
    term_flush();
    answer_line a;
    a.kind = kind;
    a.max = std::min(max, int(sizeof ans) - 1);
    bool msg_row = row == pbot;
    std::string drawn;
    goto_xy(col, row);
    int k;
    {
        answer_scope typing;
        while (!ends_answer(k = get_key())) {
            if (msg_row) row = pbot;
            edit_answer(a, k);
            if (!inside_typed_char(a, k)) show_field(a, row, col, drawn);
        }
    }
    if (k == K_ESC) {
        ans[0] = char(K_ESC);
        ans[1] = 0;
    } else {
        memcpy(ans, a.text.data(), a.text.size());
        ans[a.text.size()] = 0;
        remember_answer(kind, a.text);
    }
    at_xy = 0;
}

void put_char_at(int row, int col, int c) {
    goto_xy(col, row);
    put_char(c);
    const char ch[2] = {char(c), 0};
    if (row == pbot && ch[0]) note_msg_line(col, cells_of_text(ch, false), false);
}

void printcr(int col, int row, const char* text) {
    goto_xy(col, row);
    put_str(text);
    if (row == pbot) note_msg_line(col, cells_of_text(text, false), false);
    at_xy = 0;
}

void bprintcr(int col, int row, const char* text) {
    goto_xy(col, row);
    standout_on();
    put_str(text);
    standout_off();
    if (row == pbot) note_msg_line(col, cells_of_text(text, true), false);
    at_xy = 0;
}

void start_training() {
    key_cnt = 0;
    key_teaching = 1;
    user_msg(0, "Training the 'e' key. Press the ']' key when done");
}

// Drops the last recorded key: while recording, the ']' just read.
void end_training() {
    if (key_cnt < 1) return;
    key_teaching = 0;
    key_cnt--;
    user_msg(0, "The 'e' key is now trained");
}

// An 'e' out of the recording itself (one typed as an answer while training,
// reaching the command loop on replay) is ignored: it would restart the replay
// for ever and the keyboard would never be read again. A count replays the
// recording that many times.
void replay_keys() {
    if (inp.replayed) return;
    if (!key_teaching) {
        echo_cnt = key_cnt;
        inp.replays_left = key_cnt > 0 ? std::max(do_cnt, 1) - 1 : 0;
        return;
    }
    user_msg(0, "Sorry, recursion not allowed. Press ']' if done training");
    if (key_cnt > 0) key_cnt--;
}

void replay_arrow(int arrow) {
    key_stack[0] = arrow;
    key_stack[1] = 'i';
    key_cnt = echo_cnt = 2;
    inp.replays_left = 0;
}

void drop_recorded_key() {
    if (!inp.recorded) return;
    key_cnt--;
    inp.recorded = 0;
}

void hold_notices() { ++inp.notices_held; }

void release_notices() {
    if (inp.notices_held > 0 && --inp.notices_held > 0) return;
    std::vector<std::string> held;
    held.swap(inp.held);
    for (const std::string& text : held) promptw(0, text.c_str());
}

void stop_replay() {
    echo_cnt = 0;
    inp.replays_left = 0;
}
