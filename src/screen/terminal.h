// The terminal layer: the only code that speaks to the tty. It learns the
// geometry, buffers every byte of output and writes it once before blocking for
// a key, turns input bytes into key codes, and shows any text byte as a glyph so
// that nothing in a file can reach the terminal as a control sequence.
#pragma once
#include <sys/types.h>

#include <string>

struct terminal_state {
    int sc_height = 25;         // screen rows
    int sc_width = 80;          // screen columns
    int mono = 0;               // no colour: regions in reverse video, fold lines underlined
    int bold = 0;               // the text highlight in force (HL_PLAIN when none)
    int at_xy = 0;              // cursor known to stand at (sx, sy)
    int raw = 0;                // the tty is in key-reading mode on the alternate screen
    int shown = 0;              // the editor's own (alternate) screen is the one showing
    int no_tty = 0;             // there is no terminal to edit on
    int too_small = 0;          // the terminal is below the smallest usable size
    int seen_cols = 0;          // columns the terminal reported last
    int screen_gen = 0;         // counts the clears of the whole screen
    int cur_x = -1;             // column output goes to next, -1 when not known
    int cur_y = -1;             // row of the last cursor placement, -1 when not known
    const char* sgr = nullptr;  // highlight sequence in force, none when plain
    std::string out;            // output not yet written to the tty
    std::string in;             // input bytes read and not yet decoded
    int utf8 = 0;               // the locale's character set is UTF-8
    std::string utf8_keys;      // the rest of a UTF-8 character typed, still to deliver
    std::string paste;          // the bytes of the last paste, until taken
};
extern terminal_state term;

// Work the key wait does while no key comes: asked before each wait how long
// it may last (-1: for ever), and run once that time has passed; and the
// work due at once before a wait that is not for a key (a command, a save,
// a stop as a job), which may last long.
struct idle_work {
    int (*wait_ms)() = nullptr;
    void (*run)() = nullptr;
    void (*before_long_wait)() = nullptr;
};
extern idle_work idle;
void before_long_wait();

inline int& sc_height = term.sc_height;
inline int& sc_width = term.sc_width;
inline int& mono = term.mono;
inline int& bold = term.bold;
inline int& at_xy = term.at_xy;

// Escape, and the code of a control key: ctrl('R') is Ctrl-R.
constexpr int K_ESC = 27;
constexpr int ctrl(char letter) { return letter & 0x1f; }

// Key codes of keys without a character: scan code + 128.
constexpr int K_HOME = 199, K_UP = 200, K_PGUP = 201, K_LEFT = 203, K_RIGHT = 205;
constexpr int K_END = 207, K_DOWN = 208, K_PGDN = 209, K_INS = 210, K_DEL = 211;
constexpr int K_F1 = 187;  // F1..F10 are 187..196
// Not a key: the terminal closed or the editor was told to end.
constexpr int K_ENDING = 0x10000;

// Under a UTF-8 locale each byte b of a character typed arrives as K_UTF8 + b,
// so that no byte of it is taken for an extended key; its low byte is b.
constexpr int K_UTF8 = 256;

// Not a key: the terminal changed size. The key reader takes it in.
constexpr int K_RESIZE = 0x1000;
// Not a key: the editor was stopped and continued; its screen is to be drawn
// again, also at a size that changed meanwhile.
constexpr int K_REDRAW = 0x4000;
// Text the terminal bracketed as pasted; take_paste() gives its bytes.
constexpr int K_PASTE = 0x2000;

// The smallest terminal the editor draws on: one text row above the message
// line would leave nothing to page by, and the status line needs its room.
constexpr int MIN_ROWS = 3;
constexpr int MIN_COLS = 20;

void g_term();
// Takes the size from the terminal again. Below the smallest usable size the
// geometry stays as it was and too_small is set.
void take_size();
// The one line shown instead of the window while the terminal is too small.
void show_too_small();
// True while the editor's screen shows and is too small to draw on: drawing
// is dropped then, and keys too.
bool too_small_to_draw();
// Without a terminal to edit on, says so on standard error and ends (status 1).
void need_terminal();
void set_raw();
void set_norm();
// An outside command runs on the ordinary screen with the tty in its normal
// mode; Ctrl-C and Ctrl-\ stop the command, not the editor.
void command_mode();
// In the child that runs a command the user talks to: the terminal is its
// standard input and output, also when the editor's were redirected.
void child_terminal();
// The command has ended: keys are read one at a time again, still on the
// ordinary screen so its output stays in view; set_raw brings the editor's
// screen back.
void command_ended();
// A command the editor does not talk through runs as a job of its own: when
// the editor holds the terminal's keys (holds_terminal, asked before the
// command starts), the job is given them while it runs, in the child and in
// the editor both, and take_terminal gives them back after.
bool holds_terminal();
void give_terminal(pid_t job);
void take_terminal();
// Waits for the child pid to end: 1 with its wait status, 0 when the editor
// must end first (ending_signal says why), -1 when it cannot be waited for.
int wait_child(pid_t pid, int* status);
void goto_xy(int x, int y);
void clear_to_eol();
void clear_screen();
void insert_row();
void delete_row();
// The text rows move up one, the last comes blank; the cursor stays on row plen.
void scroll_text_up();
// The highlights of the text rows: a fold line's text, a block region's
// columns, and a region's columns on a fold line.
constexpr int HL_PLAIN = 0, HL_FOLD = 1, HL_BLOK = 2, HL_BLOK_FOLD = 3;
void set_highlight(int hl);
// The fold line's highlight on, and every highlight off.
int bold_on();
int bold_off();
void standout_on();
void standout_off();
void bell();

// Text written at the cursor, each character as msg_char_at shows it.
void put_text(const char* s, int n);
void put_str(const char* s);
void put_char(int c);

// One character of a text as put_text shows it. Under a UTF-8 locale a
// character the window shows as itself takes its cells (a mark that joins
// nothing drawn over a blank of its own), and a byte that makes no character,
// or a code point a terminal would act on, takes the cells of its "<ff>"
// form, marked. Any other byte, and every byte without the locale, is one
// cell of its code-page-437 glyph in UTF-8.
struct msg_char {
    int size;   // bytes
    int cells;  // cells on the screen
    bool hex;   // shown in its hex form
};
msg_char msg_char_at(const char* s, int n, int p);
// The cells put_text takes for the n bytes at s.
int text_cells(const char* s, int n);

// Draws a character of k bytes (the marks that join it included) in its
// first cells (width of them).
void put_utf8_char(const char* s, int k, int width);
// Appends code point c to out in UTF-8.
void utf8_to(std::string& out, char32_t c);
// The cells a terminal draws code point c in: 0 for a combining mark or a
// joiner, 2 for East Asian wide and emoji, else 1.
int cells_of(char32_t c);

// One character of a line's text as the window shows it. Under a UTF-8
// locale a well-formed printable character, with the zero-cell marks that
// follow it, is one; a byte that makes none is one shown as "<ff>", and so is
// a code point a terminal would act on, as "<9b>". Without the locale each
// byte is one, in one cell. A control character is "^X" in two cells (a tab
// kept in the text spans to the next tab stop, which the window works out).
constexpr int CH_PLAIN = 0, CH_CONTROL = 1, CH_TAB = 2, CH_UTF8 = 3, CH_HEX = 4;
struct text_char {
    int size;   // bytes
    int cells;  // cells on the screen
    int form;   // CH_ kind
};
text_char char_at(const char* text, int len, int p);
// The "<ff>" form of a character of form CH_HEX (size bytes at s).
std::string hex_form(const char* s, int size);
// Writes form highlighted against the highlight in force (the hex forms and
// the markers of a wide character cut by the window's edge).
void put_marked(const std::string& form);

// Character bounds in text for the editing commands: under a UTF-8 locale
// a character as the window shows it; without one every byte is.
// utf8_char_start: the first byte of the character byte p of text lies in.
// utf8_char_size: the bytes of the character that starts at p (at least 1).
int utf8_char_start(const char* text, int len, int p);
int utf8_char_size(const char* text, int len, int p);

// Plain lines for the ordinary screen (the farewell), written at once.
void print_plain(const char* s);
// Lines for standard output, wherever it leads (usage, version).
void print_out(const char* s);

// Writes what is buffered.
void term_flush();

// The bytes of the paste K_PASTE announced; the paste is then gone.
std::string take_paste();

// Blocks for the next key and returns its code; K_RESIZE when the size
// changed meanwhile, K_REDRAW after a stop (the terminal given back while
// stopped, taken again after), K_ENDING when the editor must end instead
// (ending_signal says why).
int read_key();
int ending_signal();
// True when a key is waiting (bytes read and not delivered, or input ready).
int key_waiting();
