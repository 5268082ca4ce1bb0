// The message line and the key reader. Every key passes through get_key,
// which is where the 'e' key's recording is made and replayed from; every
// report and question the user sees is written on row pbot from here.
#include "input.h"

#include <cstring>

#include "misc.h"
#include "records.h"
#include "terminal.h"

input_state inp;

namespace {

constexpr int ANS_MAX = int(sizeof ans) - 1;  // characters an answer holds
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

}  // namespace

// A replayed '[' can empty the recording under a running replay; the count of
// keys still to replay is held to what the recording has.
int get_key() {
    if (echo_cnt > key_cnt) echo_cnt = key_cnt;
    inp.replayed = echo_cnt > 0;
    inp.recorded = 0;
    if (inp.replayed) {
        echo_cnt--;
        return key_stack[key_cnt - echo_cnt - 1];
    }
    int k = read_key();
    if (k == K_ENDING) leave_on_signal(ending_signal());
    inp.recorded = key_teaching && key_cnt < KEY_STACK_SIZE;
    if (inp.recorded) key_stack[key_cnt++] = k;
    return k;
}

void user_msg(int col, const char* text) {
    goto_xy(col, pbot);
    Standout();
    put_str(text);
    Standend();
    Clrtoeol();
    showing_user_msg = 1;
}

void clear_user_msg() {
    goto_xy(0, pbot);
    Clrtoeol();
    showing_user_msg = 0;
    goto_xy(sx, sy);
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
int yes_no(int dflt, const char* question) {
    user_msg(0, question);
    int k = get_key();
    clear_user_msg();
    at_xy = 0;
    if (dflt == 1) return k == 'n' || k == 'N' ? 0 : 1;
    return k == 'y' || k == 'Y' ? 1 : 0;
}

// Reads an answer typed at (col, row) into ans. Escape anywhere aborts: ans is
// then the Escape alone. A character beyond what ans holds is refused.
void tbgetstr(int row, int col) {
    term_flush();
    int n = 0;
    goto_xy(col, row);
    int k;
    while (!ends_answer(k = get_key())) {
        if (k == BACKSPACE) {
            if (n > 0) n--;
            Mvaddch(row, col + n, ' ');
            goto_xy(col + n, row);
        } else if (n >= ANS_MAX) {
            bell();
        } else {
            ans[n] = char(k & 0xff);
            Mvaddch(row, col + n, k & 0xff);
            n++;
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
}

void printcr(int col, int row, const char* text) {
    goto_xy(col, row);
    put_str(text);
    at_xy = 0;
}

void bprintcr(int col, int row, const char* text) {
    goto_xy(col, row);
    Standout();
    put_str(text);
    Standend();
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
// for ever and the keyboard would never be read again.
void replay_keys() {
    if (inp.replayed) return;
    if (!key_teaching) {
        echo_cnt = key_cnt;
        return;
    }
    user_msg(0, "Sorry, recursion not allowed. Press ']' if done training");
    if (key_cnt > 0) key_cnt--;
}

void replay_arrow(int arrow) {
    key_stack[0] = arrow;
    key_stack[1] = 'i';
    key_cnt = echo_cnt = 2;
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

void discard_typeahead() { drop_waiting_keys(); }
