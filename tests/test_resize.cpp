// A terminal that changes size: the window redrawn at the new size with the
// cursor on the same line and text column, every saved position fitted, the
// exchanges on the message line moved to the new bottom row, a terminal too
// small to draw on, and paging by the height of a small pane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "buffers.h"
#include "harness.h"
#include "input.h"
#include "misc.h"
#include "output.h"
#include "plissed.h"
#include "records.h"
#include "terminal.h"

namespace {

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

// A line whose text column c holds the digit c % 10.
std::string digits(int n) {
    std::string s;
    for (int c = 0; c < n; ++c) s += char('0' + c % 10);
    return s;
}

// The first cursor placement in bytes outside a rows x cols screen, or "".
std::string placement_outside(const std::string& bytes, int rows, int cols) {
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || bytes[end] != 'H') continue;
        std::string params = bytes.substr(at + 2, end - at - 2);
        int row = atoi(params.c_str());
        size_t semi = params.find(';');
        int col = semi == std::string::npos ? 1 : atoi(params.c_str() + semi + 1);
        if (row > rows || col > cols) return params;
    }
    return "";
}

void expect_window(int first_line, int rows) {
    for (int r = 0; r < rows; ++r) EXPECT_EQ(row(r), "line " + std::to_string(first_line + r)) << "row " << r;
}

TEST(Resize, TheCursorKeepsItsLineAndTheWindowMovesAsLittleAsNeeded) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    keys("20j30l");
    resize(8, 80);
    run();
    EXPECT_EQ(on_lnum, 20);
    EXPECT_EQ(sy, 6);  // the last text row of the pane
    EXPECT_EQ(scr_top, 14);
    expect_window(15, 7);
    EXPECT_TRUE(message_line_free()) << row(7);  // the status line, on the pane's last row
    EXPECT_EQ(cursor_row(), 6);
    EXPECT_EQ(cursor_col(), 30);

    // Larger again: no scroll is needed, so none happens.
    resize(30, 100);
    run();
    EXPECT_EQ(scr_top, 14);
    EXPECT_EQ(sy, 6);
    expect_window(15, 29);
    EXPECT_EQ(cursor_row(), 6);
    EXPECT_EQ(cursor_col(), 30);
    EXPECT_EQ(placement_outside(bytes_since_resize(), 30, 100), "");

    keys("J");  // a page is the new number of text rows
    run();
    EXPECT_EQ(scr_top, 14 + 29);
    EXPECT_EQ(row(0), "line 44");
}

TEST(Resize, ANarrowerScreenKeepsTheTextColumn) {
    harness_start(25, 80);
    harness_buffer({digits(150), "short"});
    keys("70l");
    resize(10, 40);
    run();
    EXPECT_EQ(left_edge, 31);
    EXPECT_EQ(sx, 39);
    EXPECT_EQ(right_edge, 70);
    EXPECT_EQ(row(0), digits(71).substr(31));
    EXPECT_EQ(cursor_col(), 39);

    resize(10, 60);  // wider: the window stays where it is
    run();
    EXPECT_EQ(left_edge, 31);
    EXPECT_EQ(sx, 39);
    EXPECT_EQ(right_edge, 90);
    EXPECT_EQ(row(0), digits(91).substr(31));
}

TEST(Resize, AMessageMovesToTheNewBottomRowAndTheNextKeyClearsIt) {
    harness_start(25, 80);
    harness_buffer(numbered(30));
    keys("jp");
    resize(10, 80);
    run();
    EXPECT_EQ(row(9), "half-page jump ahead set");
    EXPECT_TRUE(attr(9, 0).reverse);
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(cursor_col(), 0);
    keys("j");
    run();
    EXPECT_TRUE(message_line_free()) << row(9);
    EXPECT_EQ(row(8), "line 9");
}

// Each exchange waits for its key when the size changes: it is shown again on
// the new bottom row with the cursor where it stood, and nothing is placed
// outside the new screen.
TEST(Resize, ExchangesOnTheMessageLineGoOnAtTheNewBottomRow) {
    struct exchange_case {
        const char* name;
        const char* keys;
        std::string bottom_row;
        int cursor_col;
    };
    const exchange_case cases[] = {
        {"answer", "g1", "Which line number [ESC]:  1", 27},
        {"menu", "b",
         std::string("blok-? (Start, End, Box, Norm, Move, Copy, Kill, Unset, Fold, Line <ESC>)", 0, 60), 5},
        {"question", "Q", "You haven't saved your changes! Still want to exit [N]?", 55},
    };
    for (const exchange_case& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(25, 80);
        harness_buffer(numbered(30))->text_changed = 1;
        keys(c.keys);
        resize(10, 60);
        run();
        EXPECT_EQ(row(9), c.bottom_row);
        EXPECT_EQ(cursor_row(), 9);
        EXPECT_EQ(cursor_col(), c.cursor_col);
        expect_window(1, 9);
        EXPECT_EQ(placement_outside(bytes_since_resize(), 10, 60), "");
    }
}

TEST(Resize, AnAnswerTypedAcrossAResizeIsWholeAndEchoedOnTheNewRow) {
    struct answer_case {
        int from_rows, to_rows;
        bool finish;
    };
    const answer_case cases[] = {{25, 10, false}, {10, 25, false}, {25, 10, true}};
    for (const answer_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from_rows) + " to " + std::to_string(c.to_rows) + " rows" +
                     (c.finish ? ", finished" : ""));
        harness_start(c.from_rows, 80);
        harness_buffer(numbered(100));
        keys("g1");
        resize(c.to_rows, 40);
        keys(c.finish ? "5\r" : "5");
        run();
        int bottom = c.to_rows - 1;
        if (!c.finish) {
            EXPECT_EQ(row(bottom), "Which line number [ESC]:  15");
            EXPECT_EQ(cursor_row(), bottom);
            EXPECT_EQ(cursor_col(), 28);
            expect_window(1, bottom);
            continue;
        }
        EXPECT_EQ(on_lnum, 14);
        EXPECT_EQ(row(sy), "line 15");
        EXPECT_TRUE(message_line_free()) << row(bottom);
    }
}

// An answer echoed past the last column of a narrow screen is not drawn and
// moves no cursor off the screen; it is whole all the same.
TEST(Resize, AnAnswerPastTheLastColumnDrawsNothingThere) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    keys("g");
    resize(6, 24);
    keys("42");
    run();
    EXPECT_EQ(row(5), "Which line number [ESC]:");
    EXPECT_EQ(placement_outside(bytes_since_resize(), 6, 24), "");

    harness_start(25, 80);
    harness_buffer(numbered(100));
    keys("g");
    resize(6, 24);
    keys("42\r");
    run();
    EXPECT_EQ(on_lnum, 41);
}

void info_screen() {
    clear_screen();
    printcr(1, 1, "Buffer Info");
    promptw(30, "--Hit any key to continue--");
}

// A screen drawn over the window keeps what it shows; its prompt moves to the
// new bottom row and the old one is wiped.
TEST(Resize, AScreenDrawnOverTheWindowIsLeftToItsOwnRedraw) {
    harness_start(10, 60);
    harness_buffer(numbered(30));
    resize(25, 80);
    EXPECT_FALSE(run_fn(info_screen));
    EXPECT_EQ(row(1), " Buffer Info");
    EXPECT_EQ(row(9), "");
    EXPECT_EQ(row(24), "--Hit any key to continue--");
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_col(), 30);
}

// At start-up, before any window is drawn, the file-name question moves.
TEST(Resize, TheFirstQuestionMovesBeforeAnyWindowIsDrawn) {
    harness_start(10, 60);
    char name[] = "plissed";
    char* argv[] = {name, nullptr};
    commandline(1, argv);
    resize(25, 80);
    EXPECT_FALSE(run_fn(ws_init));
    EXPECT_EQ(row(9), "");
    EXPECT_EQ(row(24), "New Buffer-Enter File Name:");
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_col(), 29);
}

// A screen that wiped the message line (the help sheet, its foot on the
// bottom row) leaves nothing there to be shown again.
TEST(Resize, AMessageLineWipedWithTheScreenStaysEmpty) {
    harness_start(12, 80);
    harness_buffer(numbered(30));
    keys("?");
    key("\x1b");
    resize(10, 60);
    run();
    EXPECT_TRUE(message_line_free()) << row(9);
    expect_window(1, 9);
}

TEST(Resize, EveryBufferAndMarkKeepsItsLineAndColumn) {
    harness_start(25, 80);
    std::vector<std::string> long_lines = numbered(100);
    for (std::string& l : long_lines) l += " " + digits(80);
    buf_rec* first = harness_buffer(long_lines);
    harness_extra_buffer(numbered(5), "second");
    line_rec* marked = nth_line(first, 22);
    first->first_mark = new mark_rec{{marked, 22, 70, 22, 0, 0, 79}, nullptr, 'a'};
    first->mark_cnt = 1;
    marked->flags |= L_MARK;
    keys("20j50l ");  // to row 20, column 50, then to the second buffer
    resize(8, 40);
    run();
    EXPECT_EQ(first->saved.sy, 6);
    EXPECT_EQ(first->saved.scr_top, 14);
    EXPECT_EQ(first->saved.sx, 39);
    EXPECT_EQ(first->saved.left_edge, 11);
    EXPECT_EQ(first->saved.right_edge, 50);
    const mark_rec* m = first->first_mark;
    EXPECT_EQ(m->sy + m->scr_top, 22);
    EXPECT_EQ(m->sy, 6);
    EXPECT_EQ(m->sx + m->left_edge, 70);
    EXPECT_EQ(m->right_edge, m->left_edge + 39);

    keys(" ");  // back to the first buffer
    run();
    EXPECT_EQ(on_lnum, 20);
    EXPECT_EQ(row(6), long_lines[20].substr(11, 40));
    EXPECT_EQ(cursor_row(), 6);
    EXPECT_EQ(cursor_col(), 39);
}

// Below the smallest size one line says so, keys do nothing, and the window
// comes back when the terminal grows.
TEST(Resize, ATerminalTooSmallShowsOneLineUntilItGrows) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    keys("5j");
    resize(2, 10);
    keys("jjj");
    run();
    EXPECT_EQ(row(0), "Terminal t");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(on_lnum, 5);
    EXPECT_EQ(sc_height, 25);  // the geometry waits for a usable size

    resize(MIN_ROWS, MIN_COLS);
    keys("j");
    run();
    EXPECT_EQ(on_lnum, 6);
    EXPECT_EQ(sy, 1);
    EXPECT_EQ(row(0), "line 6");
    EXPECT_EQ(row(1), "line 7");
    EXPECT_EQ(cursor_row(), 1);
}

TEST(Resize, AnEditorStartedTooSmallDrawsOnlyWhenTheTerminalGrows) {
    harness_start(2, 30);
    EXPECT_EQ(bytes_written().rfind("\x1b[?1049h", 0), 0u);  // on the alternate screen all the same
    harness_buffer(numbered(100));
    EXPECT_EQ(row(0), "");  // the window was not drawn
    keys("j");
    run();
    EXPECT_EQ(row(0), "Terminal too small");
    EXPECT_EQ(on_lnum, 0);
    resize(8, 30);
    keys("j");
    run();
    EXPECT_EQ(on_lnum, 1);
    expect_window(1, 7);
    EXPECT_EQ(cursor_row(), 1);
}

// The tty handed to a command, and the ordinary screen left showing its output
// while the editor waits for a key after it, are not the editor's to draw on;
// the new size is taken for when it draws again.
void read_one_key() { get_key(); }

TEST(Resize, NothingIsDrawnWhileTheScreenIsACommands) {
    for (bool command_over : {false, true}) {
        SCOPED_TRACE(command_over ? "after the command" : "while it runs");
        harness_start(25, 80);
        harness_buffer(numbered(30));
        keys("9j");
        run();
        command_mode();
        if (command_over) command_ended();
        bytes_reset();
        resize(6, 40);
        keys("x");
        EXPECT_TRUE(run_fn(read_one_key));
        EXPECT_EQ(bytes_written(), "");
        EXPECT_EQ(plen, 4);
        EXPECT_EQ(sy, 4);
        EXPECT_EQ(scr_top, 5);
    }
}

TEST(Resize, InsertModeGoesOnAtTheNewSize) {
    for (bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "while typing");
        harness_start(25, 80);
        harness_buffer(numbered(100));
        keys("20j3liab");
        resize(8, 40);
        if (!finish) {
            run();  // the script ends in insert mode
            EXPECT_EQ(row(6), "linabe 21");
            EXPECT_EQ(row(7),
                      std::string("Insert mode (^p-toggle auto indent). <ESC> when done.").substr(0, 40));
            EXPECT_EQ(cursor_row(), 6);
            EXPECT_EQ(cursor_col(), 5);
            expect_window(15, 6);
            continue;
        }
        keys("c");
        key("\x1b");
        run();
        EXPECT_EQ(line_text(on_line), "linabce 21");
        EXPECT_EQ(row(6), "linabce 21");
        EXPECT_TRUE(message_line_free()) << row(7);
        EXPECT_EQ(cursor_row(), 6);
        EXPECT_EQ(cursor_col(), 6);
    }
}

// On a screen narrower than the 30 columns the window moves while typing, it
// moves by half the width: what is typed and the cursor stay on the screen.
TEST(Resize, TypingOnANarrowScreenKeepsTheCursorOnIt) {
    for (bool backspaces : {false, true}) {
        SCOPED_TRACE(backspaces ? "typed and rubbed out" : "typed");
        harness_start(6, 20);
        harness_buffer({"abc"});
        keys("A" + std::string(25, 'x') + "\t");
        if (!backspaces) {
            run();  // the script ends in insert mode
            EXPECT_EQ(left_edge + sx, 32);
            EXPECT_EQ(left_edge, 20);
            EXPECT_EQ(row(1), std::string(5, 'x'));
            EXPECT_EQ(cursor_col(), 12);
            continue;
        }
        keys(std::string(20, '\b'));
        key("\x1b");
        run();
        EXPECT_EQ(line_text(nth_line(on_buf, 1)), std::string(12, 'x'));
        EXPECT_EQ(left_edge + sx, 12);
        EXPECT_EQ(left_edge, 10);
        EXPECT_EQ(row(1), "xx");
    }
}

// An 8-row pane: 7 text rows, the message line on the last row, and a page of 7.
TEST(Resize, AnEightRowPanePagesByItsHeight) {
    harness_start(8, 80);
    harness_buffer(numbered(30));
    expect_window(1, 7);
    keys("J");
    run();
    expect_window(8, 7);
    keys("Kg");
    run();
    expect_window(1, 7);
    EXPECT_EQ(row(7), "Which line number [ESC]:");
}

// Random keys and random sizes, the sizes also arriving inside menus, typed
// answers, notices, information screens, marks and insert mode, some too
// small to draw on. Whenever the key loop waits,
// the screen must be the window drawn from the records at the size of the
// moment, with the cursor at (sx, sy).
struct resize_run {
    std::mt19937 rng;
    std::string log;  // the last action, for a failure
    explicit resize_run(unsigned seed) : rng(seed) {}

    int any(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    void to_size(int rows, int cols) {
        resize(rows, cols);
        log += "[" + std::to_string(rows) + "x" + std::to_string(cols) + "]";
    }

    // A spell too small to draw on is over before the next key: keys typed
    // meanwhile are dropped, which would leave an exchange open.
    void maybe_resize() {
        if (any(100) >= 25) return;
        if (any(10) == 0) to_size(1 + any(MIN_ROWS - 1), 5 + any(MIN_COLS - 5));
        to_size(MIN_ROWS + any(40), MIN_COLS + any(120));
    }

    void k(const std::string& bytes) {
        key(bytes);
        log += bytes[0] == 27 ? "<esc>" + bytes.substr(1) : bytes == "\r" ? "<cr>" : bytes;
    }

    void action() {
        log.clear();
        const char* const actions[] = {"j",      "k",      "h",      "l",  "J",   "K",  "H", "L",
                                       "^",      "$",      "\r",     "p",  "u",   " ",  "t", "\x1b[H",
                                       "\x1b[F", "\x1b[B", "\x1b[A", "7j", "12k", "30l"};
        int what = any(40);
        if (what < 22) {
            maybe_resize();
            k(actions[what]);
        } else if (what < 26) {  // a typed answer
            k("g");
            for (int i = any(3); i >= 0; --i) {
                maybe_resize();
                k(std::string(1, char('0' + any(10))));
            }
            maybe_resize();
            k(any(4) ? "\r" : "\x1b");
        } else if (what < 28) {  // a menu
            k("b");
            maybe_resize();
            k("\x1b");
        } else if (what < 31) {  // a screen drawn over the window, or over its current line
            k(std::string(1, "X?="[what - 28]));
            maybe_resize();
            k("\x1b");
        } else if (what < 33) {  // a mark set or gone to, perhaps after another size
            k("m");
            maybe_resize();
            k(what == 31 ? "s" : "g");
            maybe_resize();
            k("a");
            k("\x1b");           // ends a notice if one came
        } else if (what < 38) {  // typing in insert mode
            k(std::string(1, "iaIA"[any(4)]));
            const char* const typed[] = {"x", "y", " ", "\t", "\b", "\r", "\x1b[C", "\x1b[B"};
            for (int i = any(8); i >= 0; --i) {
                maybe_resize();
                k(typed[any(8)]);
            }
            maybe_resize();
            k("\x1b");
        } else {
            // three notices
            k("v");
            for (int i = 0; i < 3; ++i) {
                maybe_resize();
                k("x");
            }
        }
    }
};

// An empty buffer shows a blank window, a buffer's end is followed by "~".
std::string expected_row(int r) {
    if (on_buf->vis_cnt == 0) return "";
    if (scr_top + r >= on_buf->vis_cnt) return "~";
    std::string text = line_text(nth_line(on_buf, scr_top + r));
    if (left_edge >= static_cast<int>(text.size())) return "";
    std::string shown = text.substr(left_edge, sc_width);
    return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

void expect_screen_true() {
    for (int r = 0; r <= plen; ++r) {
        // Opening the first line of an empty buffer leaves the blank rows below it blank.
        if (expected_row(r) == "~" && row(r).empty()) continue;
        ASSERT_EQ(row(r), expected_row(r)) << "row " << r;
    }
    EXPECT_EQ(cursor_row(), sy);
    EXPECT_EQ(cursor_col(), sx);
}

TEST(Resize, RandomKeysAndSizesKeepTheScreenTrue) {
    std::vector<std::string> first = numbered(300), second = numbered(40);
    for (size_t i = 0; i < first.size(); i += 7)
        first[i] = std::string(i % 50, ' ') + first[i] + " " + digits(150);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        harness_start(25, 80);
        harness_buffer(first);
        harness_extra_buffer(second, "second");
        resize_run gen(seed);
        for (int n = 0; n < 300 && !::testing::Test::HasFailure(); ++n) {
            gen.action();
            SCOPED_TRACE("action " + std::to_string(n) + ": " + gen.log);
            run();
            expect_screen_true();
        }
    }
}

}  // namespace
