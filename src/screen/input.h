// The message line and the key reader: messages, notices, menu prompts,
// questions, typed answers with their editing keys and histories, and the
// recording and replay of the 'e' key. Every key the editor acts on passes
// through get_key.
#pragma once
#include <climits>
#include <string>
#include <vector>

constexpr int KEY_STACK_SIZE = 200;  // keys the 'e' key can be trained with

// The kinds of typed answer; each keeps a history of its own.
enum answer_kind {
    H_SEARCH,   // a search string: the searches', the global delete's
    H_FROM,     // substitute's string to change
    H_TO,       // substitute's string to put in its place
    H_COMMAND,  // a command for the shell
    H_FILE,     // a file name
    H_LINE,     // a line number
    H_KINDS
};
constexpr int HISTORY_MAX = 100;  // answers each history keeps, the newest last

// One cell of the message line: the bytes drawn in it (a character's in its
// first cell, none in a wide character's later ones) and its video.
struct msg_cell {
    std::string text = " ";
    bool reverse = false;
    bool operator==(const msg_cell&) const = default;
};

// What the message line shows, to draw it again on a resized screen.
struct msg_line_image {
    std::vector<msg_cell> cells;  // from column 0
    int screen_gen = 0;           // the screen's clear count it was drawn after: a clear wipes it
};

struct input_state {
    int showing_user_msg = 0;            // a message waits to be cleared by the next command key
    int key_stack[KEY_STACK_SIZE] = {};  // the trained keys, oldest first
    int key_cnt = 0;                     // keys in the recording
    int echo_cnt = 0;                    // recorded keys still to replay
    int replays_left = 0;                // whole replays still to follow the one under way
    int key_teaching = 0;                // recording is on
    int replayed = 0;                    // the key get_key gave last came from the recording
    int recorded = 0;                    // the key get_key gave last went into the recording
    int notices_held = 0;                // nesting of hold_notices
    std::vector<std::string> held;       // notices raised while held, oldest first
    int paste_wanted = 0;                // insert mode takes a paste; elsewhere it is dropped with the bell
    msg_line_image msg_line;             // the message line as drawn
    int continued = 0;                   // the editor was stopped and continued since the key loop looked
    int answering = 0;                   // an answer is being typed: a notice then never eats its keys
    std::vector<std::string> history[H_KINDS];  // per kind: the answers given, oldest first
    int htst = 0;                               // key being run
    int do_cnt = 0;                             // its repeat count, 0 for none
    int done = 0;                               // the user agreed to leave: the key loop ends
};
extern input_state inp;

// The prompts' text: the last answer typed, the scratch a prompt or a name is
// built in, and the word under the cursor that a command takes.
struct prompt_state {
    char ans[PATH_MAX] = {};  // last typed answer
    char dumstr[522] = {};    // scratch text for prompts and names
    char on_word[200] = {};   // word under the cursor
};
extern prompt_state prompts;

inline int& do_cnt = inp.do_cnt;
inline int& done = inp.done;
inline char (&ans)[PATH_MAX] = prompts.ans;
inline char (&dumstr)[522] = prompts.dumstr;
inline char (&on_word)[200] = prompts.on_word;

inline int& showing_user_msg = inp.showing_user_msg;
inline int (&key_stack)[KEY_STACK_SIZE] = inp.key_stack;
inline int& key_cnt = inp.key_cnt;
inline int& echo_cnt = inp.echo_cnt;
inline int& key_teaching = inp.key_teaching;

int get_key();
void user_msg(int col, const char* text);
void clear_user_msg();
// Text the message line shows while it holds no message (the status line):
// plain, drawn over what it showed, only the columns that differ written.
void standing_msg(const char* text);
int promptw(int col, const char* text);
// Makes the message line the store's way of reporting failures: a notice
// that waits (promptw) or a message that stays until the next key.
void install_failure_hook();
int yes_no(int dflt, const char* question);
constexpr int ANSWER_MAX = 99;                 // characters of an ordinary answer
constexpr int NAME_MAX_ANSWER = PATH_MAX - 1;  // a file name typed at a prompt
void tbgetstr(int row, int col, answer_kind kind, int max = ANSWER_MAX);

// An answer being typed: its bytes, the cursor in them, and a walk through
// its kind's history.
struct answer_line {
    answer_kind kind = H_LINE;
    int max = ANSWER_MAX;  // bytes it may hold
    std::string text;      // the answer so far
    int at = 0;            // the cursor: the byte of text it stands on
    int view = 0;          // the first byte shown, when the answer is wider than its room
    int walk = -1;         // the history entry shown; -1 while what was typed shows
    std::string typed;     // what was typed before the walk began
    int changed_from = 0;  // the first byte the last change touched
    int dropping = 0;      // bytes still to come of a character refused for want of room
};
// Held while an answer is typed, so that a notice never eats its keys.
struct answer_scope {
    answer_scope() { ++inp.answering; }
    ~answer_scope() { --inp.answering; }
    answer_scope(const answer_scope&) = delete;
    answer_scope& operator=(const answer_scope&) = delete;
};
// What a key did to an answer.
enum answer_edit { A_NONE, A_MOVED, A_CHANGED };
// Left, Right, Home, End, Backspace and Delete edit the answer, Up and Down
// walk the history, a character goes in at the cursor; a key that is no
// character, or a character beyond max, rings the bell and does nothing.
answer_edit edit_answer(answer_line& a, int key);
// Moves a.view so that the cursor stands among the room columns shown.
void keep_in_view(answer_line& a, int room);
// What room cells show of the answer from a.view: whole characters.
std::string answer_in_view(const answer_line& a, int room);
// The newest answer of its kind; an earlier equal one goes.
void remember_answer(answer_kind kind, const std::string& text);
// A fault in the histories, empty when none (the invariant check's part).
std::string check_answers();

// Where a text of len cells asked for at col stands on the message line:
// at col when it fits there, else as far right as it fits.
int fitting_col(int col, int len);
// The cells text takes on the message line.
int msg_cells(const std::string& text);
// The longest start of text that takes at most cells cells, cut between
// characters.
std::string cut_to_cells(const std::string& text, int cells);
// What the message line shows from column 0: the characters of chars, each
// reverse where reverse holds '1' under its first byte. Only the cells that
// differ are written.
void message_image(const std::string& chars, const std::string& reverse);
void put_char_at(int row, int col, int c);
void printcr(int col, int row, const char* text);
void bprintcr(int col, int row, const char* text);

// The '[', ']' and 'e' commands.
void start_training();
void end_training();
void replay_keys();

// An arrow in insert mode: the recording becomes the arrow and 'i', replayed
// at once, so the cursor moves and insert mode comes back.
void replay_arrow(int arrow);
// Takes the key get_key gave last out of the recording, when it went in.
void drop_recorded_key();

// A command whose records are between two states while it runs (a transfer
// half done) holds the notices raised meanwhile; they are shown, each waiting
// for its key, when the last hold is released and the records are whole.
void hold_notices();
void release_notices();
// The bell ends a replay, and the replays a count asked for after it.
void stop_replay();
