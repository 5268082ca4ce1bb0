// Screen tests: the real key loop runs in-process against the test port, whose
// output feeds a libvterm screen and whose keys come from a script.
//
//   harness_start(25, 80);                 // fresh editor state on a 25x80 screen
//   harness_buffer({"int main()", "{", "    return 0;", "}"});  // trash + buffer 1, drawn
//   keys("jj"); key("\x1b[B"); typeahead("jjj"); keys("k");
//   run();                                 // key loop until the script is used up
//   EXPECT_EQ(row(0), "int main()");
//
// Every time the editor blocks for a key, the records' invariant check runs; a
// failure is reported as a test failure naming the key count.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "input.h"
#include "output.h"
#include "store/records_by_hand.h"

struct cell_attr {
    bool reverse;    // reverse video
    int bg;          // indexed background colour, -1 for the default
    bool underline;  // underlined
};

// Resets all editing state, makes a rows x cols emulated terminal (one that
// reports 0 for a size gets 25 rows or 80 columns) and runs g_term.
// mono forces the monochrome highlight.
void harness_start(int rows = 25, int cols = 80, bool mono = false);

// Makes the trash can and buffer 1 holding lines (leading blanks become the
// indent), editable, current, and draws the window. Returns buffer 1.
struct buf_rec;
buf_rec* harness_buffer(const std::vector<std::string>& lines);
// Appends another buffer holding lines (not made current); returns it.
buf_rec* harness_extra_buffer(const std::vector<std::string>& lines, const char* name);
// The cursor on visible line n of the current buffer at screen column col,
// without keys, the window left where it starts (top line 0, column 0);
// false when that window does not show the line or the column.
bool harness_cursor(int n, int col);

// Script: each byte of k is one key typed after the previous command finished.
void keys(const std::string& k);
// One key made of several bytes (an escape sequence), typed the same way; or
// a burst of keys written at once, every one of which takes effect, in order.
void key(const std::string& bytes);
// Bytes that arrive while the previous scripted key's command is running; the
// keys they make all take effect after it, in order.
void typeahead(const std::string& bytes);
// The terminal becomes rows x cols (the emulated screen with it) and says so,
// while the editor waits for its next key.
void resize(int rows, int cols);
// Bytes that arrive split: first, then rest after delay_ms (for decoder tests).
void key_split(const std::string& first, const std::string& rest, int delay_ms);

// Runs the key loop until the script is used up or the editor sets done.
void run();
// Runs any function that reads keys (a prompt, get_key...) against the script.
// Returns false when the script ran out before fn returned.
bool run_fn(void (*fn)());

// The screen as libvterm shows it: a row's text (UTF-8, trailing blanks cut).
std::string row(int r);
// The whole row, blanks kept, exactly cols cells.
std::string row_full(int r);
cell_attr attr(int r, int c);
// How the first width cells of row r look, in colour or not: '.' plain, 'F'
// a fold line's highlight, 'B' a block region's, 'X' a region's on a fold
// line, '?' any other. A wide character's second cell looks as its first.
std::string looks(int r, int width);
int cursor_row();
int cursor_col();

// The message line holds no message, question or answer: it shows the
// current buffer's status line, plainly.
bool message_line_free();

// Bells rung since harness_start.
int bells();
// Every byte the editor wrote since harness_start (or since bytes_reset).
const std::string& bytes_written();
void bytes_reset();
// What went to standard output, which is not the screen.
const std::string& stdout_written();
// The bytes written since the last resize was delivered.
std::string bytes_since_resize();
// How often text is among those bytes (a message, a notice, a prompt).
int times_written(const std::string& text);
// Keys delivered by the port so far.
int keys_read();
// While on, the port answers every notice with a key of its own instead of
// taking the next script key, so a script goes on in step whatever notices a
// failure brings, and it notes the message line at every wait for a key.
void answer_notices(bool on);
// Hands the editor the command line "plissed ARGS...", as main would.
void command_line(std::vector<std::string> args);
// The message-line texts noted since answer_notices(true), a text seen at
// several waits in a row noted once.
const std::vector<std::string>& message_lines();
// At the first wait for a key at which cut() holds, the keys left in the
// script give way to instead, each one key.
void cut_script_when(std::function<bool()> cut, const std::string& instead);

// Each text appears in what the editor wrote, after the one before it.
bool written_in_order(const std::vector<std::string>& texts);
