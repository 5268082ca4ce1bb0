// The message line and the key reader. Every key passes through get_key,
// which is where the 'e' key's recording is made and replayed from; every
// report and question the user sees is written on row pbot from here.
#include "input.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "misc.h"
#include "output.h"
#include "records.h"
#include "terminal.h"

input_state inp;

namespace {

constexpr int PROMPT_BUF = 80;                // a prompt with its suffix and terminator
constexpr int NOTICE_MAX = 67;                // notice text before " [hit a key]"
constexpr char HIT_A_KEY[] = " [hit a key]";
constexpr int ESC = 27;
constexpr int BACKSPACE = 8;

bool ends_answer(int k) { return k == 13 || k == 10 || k == ESC; }

// Copies at most max characters of text into buf and terminates it.
void copy_cut(char* buf, const char* text, int max) {
    int n = int(strnlen(text, size_t(max)));
    memcpy(buf, text, size_t(n));
    buf[n] = 0;
}

void forget_msg_line() {
    inp.msg_line.chars.clear();
    inp.msg_line.reverse.clear();
    inp.msg_line.screen_gen = term.screen_gen;
}

// Notes text drawn on the message line at col; clears_rest when the row was
// cleared behind it.
void note_msg_line(int col, const char* text, bool reverse, bool clears_rest) {
    if (inp.msg_line.screen_gen != term.screen_gen) forget_msg_line();
    std::string& chars = inp.msg_line.chars;
    std::string& lit = inp.msg_line.reverse;
    size_t n = strlen(text);
    size_t end = size_t(col) + n;
    if (chars.size() < end) {
        chars.resize(end, ' ');
        lit.resize(end, '0');
    }
    chars.replace(size_t(col), n, text);
    lit.replace(size_t(col), n, n, reverse ? '1' : '0');
    if (clears_rest) {
        chars.resize(end);
        lit.resize(end);
    }
}

// Draws the message line again from its image, on the bottom row of today,
// after a clear of the screen that the image outlives.
void show_msg_line() {
    msg_line_image& m = inp.msg_line;
    m.screen_gen = term.screen_gen;
    goto_xy(0, pbot);
    Clrtoeol();
    for (size_t c = 0; c < m.chars.size();) {
        size_t run = c;
        while (run < m.chars.size() && m.reverse[run] == m.reverse[c]) ++run;
        if (m.reverse[c] == '1') Standout();
        put_text(m.chars.data() + c, int(run - c));
        if (m.reverse[c] == '1') Standend();
        c = run;
    }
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
        Clrtoeol();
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
        Clrtoeol();
        forget_msg_line();
    }
    goto_xy(col, pbot);
    Standout();
    put_str(text);
    Standend();
    Clrtoeol();
    note_msg_line(col, text, true, true);
    showing_user_msg = 1;
}

void standing_msg(const char* text) {
    if (inp.msg_line.screen_gen != term.screen_gen) forget_msg_line();
    const msg_line_image& m = inp.msg_line;
    size_t n = strlen(text);
    size_t shown = m.chars.size();
    size_t first = 0;
    while (first < n && first < shown && m.chars[first] == text[first] && m.reverse[first] == '0') ++first;
    // What it showed past the text must go.
    bool tail = shown > n && (m.chars.find_first_not_of(' ', n) != std::string::npos ||
                              m.reverse.find('1', n) != std::string::npos);
    if (first == n && !tail) return;
    size_t last = n;
    while (!tail && last > first && last <= shown && m.chars[last - 1] == text[last - 1] &&
           m.reverse[last - 1] == '0')
        --last;
    goto_xy(int(first), pbot);
    put_text(text + first, int(last - first));
    if (tail) Clrtoeol();
    std::string drawn(text + first, last - first);
    note_msg_line(int(first), drawn.c_str(), false, tail);
    at_xy = 0;
}

void clear_user_msg() {
    goto_xy(0, pbot);
    Clrtoeol();
    forget_msg_line();
    showing_user_msg = 0;
    goto_xy(sx, sy);
}

void install_failure_hook() {
    hooks.failure = [](const char* text, int wait) {
        if (wait) return promptw(0, text);
        user_msg(0, text);
        return 0;
    };
}

// A notice (column 0) rings the bell and waits for any key; a menu prompt
// leaves the cursor on its question mark at col (80: right behind the text).
int promptw(int col, const char* text) {
    char buf[PROMPT_BUF];
    if (col == 0 && inp.notices_held > 0) {
        inp.held.emplace_back(text);
        return ' ';
    }
    if (col == 0) {
        copy_cut(buf, text, NOTICE_MAX);
        strcat(buf, HIT_A_KEY);
        bell();
    } else {
        copy_cut(buf, text, PROMPT_BUF - 1);
    }
    user_msg(0, buf);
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
    size_t n = strlen(question);
    size_t room = static_cast<size_t>(std::max(sc_width - 1, 4));
    if (n <= room) return question;
    int len = static_cast<int>(n);
    int from = len - static_cast<int>(room - 3);
    int start = utf8_char_start(question, len, from);
    if (start < from) from = start + utf8_char_size(question, len, start);  // not inside a character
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

// Shows the answer's first n characters from col; when they do not fit
// before the row's end, their tail, so the cursor stays in sight behind it.
void show_answer(int row, int col, int n) {
    int room = std::max(1, sc_width - col);
    int start = std::max(0, n - (room - 1));
    for (int i = start; i < n; ++i) Mvaddch(row, col + i - start, ans[i] & 0xff);
    if (n - start < room - 1) Mvaddch(row, col + n - start, ' ');  // a character taken back
    goto_xy(col + n - start, row);
}

}  // namespace

// Reads an answer of at most max characters typed at (col, row) into ans.
// Escape anywhere aborts: ans is then the Escape alone. A character beyond
// max is refused. An answer longer than the row scrolls along it. An answer
// on the message line follows it to a resized screen's bottom row.
void tbgetstr(int row, int col, int max) {
    term_flush();
    max = std::min(max, int(sizeof ans) - 1);
    bool msg_row = row == pbot;
    int n = 0;
    goto_xy(col, row);
    int k;
    while (!ends_answer(k = get_key())) {
        if (msg_row) row = pbot;
        bool was_whole = n + 1 < sc_width - col;  // shown from its first character
        if (k == BACKSPACE) {
            if (n > 0) n--;
        } else if (n >= max) {
            bell();
            continue;
        } else {
            ans[n++] = char(k & 0xff);
        }
        if (!was_whole || n + 1 >= sc_width - col) {
            show_answer(row, col, n);
        } else if (k == BACKSPACE) {
            Mvaddch(row, col + n, ' ');
            goto_xy(col + n, row);
        } else {
            Mvaddch(row, col + n - 1, k & 0xff);
        }
    }
    if (k == ESC) {
        ans[0] = char(ESC);
        n = 1;
    }
    ans[n] = 0;
    at_xy = 0;
}

void Mvaddch(int row, int col, int c) {
    goto_xy(col, row);
    put_char(c);
    const char ch[2] = {char(c), 0};
    if (row == pbot && ch[0]) note_msg_line(col, ch, false, false);
}

void printcr(int col, int row, const char* text) {
    goto_xy(col, row);
    put_str(text);
    if (row == pbot) note_msg_line(col, text, false, false);
    at_xy = 0;
}

void bprintcr(int col, int row, const char* text) {
    goto_xy(col, row);
    Standout();
    put_str(text);
    Standend();
    if (row == pbot) note_msg_line(col, text, true, false);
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
