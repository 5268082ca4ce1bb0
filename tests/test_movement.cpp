// Moving the cursor and the window: one-row scrolls in both scrolling modes,
// counts, paging, the first and last line, and the horizontal moves.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "harness.h"
#include "input.h"
#include "output.h"
#include "records.h"
#include "terminal.h"

namespace {

const std::string CLEAR = "\x1b[2J";
const std::string HOME_KEY = "\x1b[H";
const std::string END_KEY = "\x1b[F";

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

std::string label(int visible_line) { return "line " + std::to_string(visible_line + 1); }

void type(const std::string& k) {
    keys(k);
    run();
}

void move(int n) {
    page_vertical(n);
    term_flush();
}

void press(const std::string& k) {
    key(k);
    run();
}

bool redrew() { return bytes_written().find(CLEAR) != std::string::npos; }

// Rows 0 to plen show visible lines from top on, "~" past the end.
void expect_window(int top, int vis_cnt) {
    for (int r = 0; r <= plen; ++r) {
        std::string want = top + r < vis_cnt ? label(top + r) : "~";
        ASSERT_EQ(row(r), want) << "row " << r;
    }
}

void expect_position(int lnum, int top, int row) {
    EXPECT_EQ(on_lnum, lnum);
    EXPECT_EQ(scr_top, top);
    EXPECT_EQ(sy, row);
}

// Vertical movement on 25- and 50-row screens, in both scrolling modes.
class MovementVertical : public ::testing::TestWithParam<std::tuple<int, int>> {
   protected:
    int rows() const { return std::get<0>(GetParam()); }
    int mode() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        harness_start(rows(), 80);
        harness_buffer(numbered(200));
        page_it = mode();
    }

    // Puts the cursor on the bottom row without moving the window.
    void to_bottom_row() { type(std::to_string(plen) + "j"); }
};

TEST_P(MovementVertical, GeometryFollowsTheScreen) {
    EXPECT_EQ(plen, rows() - 2);
    EXPECT_EQ(pbot, rows() - 1);
    EXPECT_EQ(pmid, plen / 2 + 1);
}

TEST_P(MovementVertical, DownOffTheBottomRow) {
    to_bottom_row();
    expect_position(plen, 0, plen);
    bytes_reset();
    type("j");
    if (mode() == 0) {
        expect_position(plen + 1, 1, plen);
        EXPECT_FALSE(redrew());
    } else {
        expect_position(plen + 1, plen + 1 - pmid, pmid);
        EXPECT_TRUE(redrew());
    }
    expect_window(scr_top, 200);
    EXPECT_TRUE(message_line_free()) << row(pbot);
    EXPECT_EQ(cursor_row(), sy);
}

TEST_P(MovementVertical, UpOffTheTopRow) {
    type("9j");  // within the window
    expect_position(9, 0, 9);
    move(100);  // the window moves along, the row stays
    expect_position(109, 100, 9);
    type("8k");
    type("k");
    expect_position(100, 100, 0);
    bytes_reset();
    type("k");
    if (mode() == 0) {
        expect_position(99, 99, 0);
        EXPECT_FALSE(redrew());
    } else {
        expect_position(99, 99 - pmid, pmid);
        EXPECT_TRUE(redrew());
    }
    expect_window(scr_top, 200);
    EXPECT_TRUE(message_line_free()) << row(pbot);
}

TEST_P(MovementVertical, UpOffTheTopRowNearTheStart) {
    type("J");
    move(-(pbot - 5));
    expect_position(5, 5, 0);
    type("k");
    if (mode() == 0)
        expect_position(4, 4, 0);
    else
        expect_position(4, 0, 4);
    expect_window(scr_top, 200);
}

TEST_P(MovementVertical, DownNearTheEnd) {
    move(195 - plen);
    move(plen);
    ASSERT_EQ(on_lnum, 195);
    ASSERT_EQ(sy, plen);
    type("j");
    if (mode() == 0) {
        expect_position(196, 196 - plen, plen);
    } else {  // fewer than pmid lines remain: the last line goes to row plen - 1
        expect_position(196, 200 - plen, plen - 4);
        EXPECT_EQ(row(plen - 1), label(199));
        EXPECT_EQ(row(plen), "~");
    }
    expect_window(scr_top, 200);
}

// In half-page mode the window re-centres while pmid lines remain from the
// new current line to the end, counting it; with fewer the last line goes to
// row plen - 1.
TEST_P(MovementVertical, ReCentresOnlyWithEnoughLinesLeft) {
    for (int remaining : {pmid, pmid - 1}) {
        SCOPED_TRACE(remaining);
        harness_start(rows(), 80);
        harness_buffer(numbered(200));
        page_it = mode();
        move(199 - remaining - plen);
        move(plen);
        ASSERT_EQ(sy, plen);
        type("j");
        int lnum = 200 - remaining;
        if (mode() == 0)
            expect_position(lnum, lnum - plen, plen);
        else if (remaining == pmid)
            expect_position(lnum, lnum - pmid, pmid);
        else
            expect_position(lnum, 200 - plen, plen - remaining);
        expect_window(scr_top, 200);
    }
}

TEST_P(MovementVertical, StopsAtEitherEndWithoutABell) {
    type("k");
    expect_position(0, 0, 0);
    press(END_KEY);
    type("j");
    expect_position(199, 199 - plen, plen);
    type("3j");
    expect_position(199, 199 - plen, plen);
    EXPECT_EQ(bells(), 0);
}

TEST_P(MovementVertical, CountsBelowNineScrollOneRowAtATime) {
    type(std::to_string(plen - 2) + "j");
    bytes_reset();
    type("5j");
    if (mode() == 0) {
        expect_position(plen + 3, 3, plen);
        EXPECT_FALSE(redrew());
    } else {  // the third step re-centres, two more move the cursor
        expect_position(plen + 3, plen + 1 - pmid, pmid + 2);
    }
    expect_window(scr_top, 200);
}

TEST_P(MovementVertical, CountOfNineIsOneMove) {
    bytes_reset();
    type("9j");
    expect_position(9, 0, 9);
    EXPECT_FALSE(redrew());
    type(std::to_string(plen) + "j");  // off the window: it moves by the count, row kept
    expect_position(9 + plen, plen, 9);
    expect_window(plen, 200);
    type("9k");  // reaching row 0 moves the window instead
    expect_position(plen, plen - 9, 9);
}

TEST_P(MovementVertical, PagesMoveByTheTextRows) {
    type("J");
    expect_position(pbot, pbot, 0);
    expect_window(pbot, 200);
    type("3j");
    type("J");
    expect_position(2 * pbot + 3, 2 * pbot, 3);
    type("K");
    expect_position(pbot + 3, pbot, 3);
    type("2K");  // held at the first line
    expect_position(0, 0, 0);
    for (int i = 0; i < 12; ++i) type("J");
    expect_position(199, 199 - plen, plen);  // the last line on the bottom row
    expect_window(199 - plen, 200);
}

TEST_P(MovementVertical, HomeAndEndKeepTheColumn) {
    type("7l");
    press(END_KEY);
    expect_position(199, 199 - plen, plen);
    EXPECT_EQ(sx, 7);
    press(HOME_KEY);
    expect_position(0, 0, 0);
    EXPECT_EQ(sx, 7);
    EXPECT_EQ(cursor_col(), 7);
    EXPECT_EQ(cursor_row(), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, MovementVertical,
                         ::testing::Combine(::testing::Values(25, 50), ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "rows" +
                                    (std::get<1>(info.param) ? "HalfPage" : "LineScroll");
                         });

// Only the text rows scroll: the message line keeps what it shows.
TEST(Movement, WholeScreenScrollsLeaveTheMessageLineInPlace) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    user_msg(0, "hello");
    do_vertical(0);  // rows move up: the last text row comes blank
    term_flush();
    EXPECT_EQ(row(0), "line 2");
    EXPECT_EQ(row(22), "line 24");
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(row(24), "hello");
    do_vertical(1);  // rows move down: the last text row is pushed off
    term_flush();
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), "line 2");
    EXPECT_EQ(row(23), "line 24");
    EXPECT_EQ(row(24), "hello");
}

TEST(Movement, HomeAndEndReachTheEndsOfAHugeBuffer) {
    harness_start(25, 80);
    harness_buffer(numbered(200000));
    type("3j");
    press(END_KEY);
    expect_position(199999, 199999 - 23, 23);
    EXPECT_EQ(row(23), "line 200000");
    type("5k");
    press(HOME_KEY);
    expect_position(0, 0, 0);
    EXPECT_EQ(row(0), "line 1");
    EXPECT_EQ(on_line, on_buf->first_line);
}

TEST(Movement, CountsStopOnTheLastLineOfAShortBuffer) {
    harness_start(25, 80);
    harness_buffer(numbered(5));
    type("9j");
    expect_position(4, 0, 4);
    bytes_reset();
    type("20j");
    expect_position(4, 0, 4);
    EXPECT_FALSE(redrew());  // the window could not move
    type("J");
    expect_position(4, 0, 4);
    move(-3);
    expect_position(1, 0, 1);
}

TEST(Movement, MoveUpThreeFromRowThree) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    move(50);
    type("3j");
    expect_position(53, 50, 3);
    type("3k");  // single scrolls: the cursor reaches row 0, the window stays
    expect_position(50, 50, 0);
    type("3j");
    move(-3);  // one move: reaching row 0 moves the window instead
    expect_position(50, 47, 3);
    expect_window(47, 100);
}

TEST(Movement, OneRowScrollWritesLittle) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    type("23j");
    bytes_reset();
    type("j");
    EXPECT_LT(bytes_written().size(), 48u) << bytes_written();
    EXPECT_NE(bytes_written().find("line 25"), std::string::npos);
    bytes_reset();
    type("k");
    // Within the window: the cursor, and the one digit of the status line that changed.
    EXPECT_LT(bytes_written().size(), 20u) << bytes_written();
    EXPECT_NE(bytes_written().find("\x1b[25;12H4"), std::string::npos) << bytes_written();
}

TEST(Movement, RightStopsAtColumnTwoHundred) {
    harness_start(25, 80);
    harness_buffer({std::string(190, 'a')});
    type("$9h");
    ASSERT_EQ(right_edge, 190);
    ASSERT_EQ(sx, 70);
    type("L");
    EXPECT_EQ(right_edge, 200);
    EXPECT_EQ(left_edge, 121);
    EXPECT_EQ(sx, 79);
    bytes_reset();
    type("l");  // on the last column at 200: redrawn, unchanged
    EXPECT_TRUE(redrew());
    EXPECT_EQ(right_edge, 200);
    EXPECT_EQ(left_edge, 121);
    EXPECT_EQ(sx, 79);
    EXPECT_EQ(row(0), std::string(69, 'a'));
}

TEST(Movement, RightPastTwoHundredDoesNothing) {
    harness_start(25, 80);
    harness_buffer({std::string(300, 'a')});
    type("$");
    bytes_reset();
    type("l");
    EXPECT_EQ(right_edge, 300);
    EXPECT_EQ(sx, 79);
    EXPECT_FALSE(redrew());
    type("h3l");  // off the last column a shift brings the edge back to 200
    EXPECT_EQ(right_edge, 200);
    EXPECT_EQ(sx, 79);
}

TEST(Movement, LeftAtColumnZeroDoesNothing) {
    harness_start(25, 80);
    harness_buffer({"abc"});
    bytes_reset();
    type("h");
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(left_edge, 0);
    EXPECT_FALSE(redrew());
    EXPECT_EQ(bells(), 0);
}

TEST(Movement, ScrollingModeToggles) {
    harness_start(25, 80);
    harness_buffer({"x"});
    type("p");
    EXPECT_EQ(page_it, 1);
    EXPECT_EQ(row(24), "half-page jump ahead set");
    type("p");
    EXPECT_EQ(page_it, 0);
    EXPECT_EQ(row(24), "page scrolling set");
}

TEST(Movement, ScrolledOffLinesAreNoLongerShown) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    type("23j");
    line_rec* top = first_screen_line;
    type("j");
    EXPECT_FALSE(top->flags & L_SHOWN);
    EXPECT_EQ(first_screen_line, top->next);
    EXPECT_EQ(last_screen_line, on_line);
    line_rec* bottom = last_screen_line;
    type("22k");
    type("k");
    expect_position(1, 1, 0);
    type("k");
    EXPECT_FALSE(bottom->flags & L_SHOWN);
    EXPECT_EQ(last_screen_line, bottom->prev);
    EXPECT_EQ(first_screen_line, on_buf->first_line);
    expect_window(0, 100);
}

// A tilde on the bottom row (left by a half-page jump near the end) gives way
// to the last line when the screen scrolls down; that line then leaves in turn.
TEST(Movement, TildeRowScrolledDownShowsTheLastLine) {
    harness_start(25, 80);
    harness_buffer(numbered(100));
    page_it = 1;
    move(72);
    move(23);
    type("j");
    ASSERT_EQ(row(23), "~");
    ASSERT_EQ(last_screen_line, nullptr);
    page_it = 0;
    type("8k8k3k");
    expect_position(77, 77, 0);
    type("k");
    expect_window(76, 100);
    EXPECT_EQ(last_screen_line, on_buf->last_line);
    type("k");
    expect_window(75, 100);
    EXPECT_FALSE(on_buf->last_line->flags & L_SHOWN);
    EXPECT_EQ(last_screen_line, on_buf->last_line->prev);
}

}  // namespace
