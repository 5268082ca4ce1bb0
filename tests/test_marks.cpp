// Marks: the m menu's Set, Goto, Kill and Clear all, marks across buffers,
// going to a mark whose line moved or was folded away, and marks released
// with their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers.h"
#include "harness.h"
#include "marks.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

// Drives the mark menu with typed keys and checks where the cursor and window end up, the L_MARK
// flags, the mark count and the message row. A test builds its buffer with start_with, places the
// cursor through go, which writes the cursor globals directly, and then lets type queue keys and
// run the editor on them. Where lines must move, vanish or fold between setting a mark and going
// to it, the tests call the line store instead of typing. TearDown resets the editing state the
// tests share.
const std::string ESC = "\x1b";

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

class MarkTest : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    void start_with(const std::vector<std::string>& lines) {
        harness_start();
        buf = harness_buffer(lines);
    }

    void TearDown() override { reset_editing_state(); }

    void type(const std::string& k) {
        keys(k);
        run();
    }

    // Cursor on visible line n of the current buffer, the window centred.
    void go(int n, int column = 0) {
        on_line = nth_line(on_buf, n);
        on_lnum = n;
        // Near the top the window cannot be centred: go(3) gives top 0 and row 3, while go(50)
        // gives top 50 - pmid and row pmid.
        scr_top = n > pmid ? n - pmid : 0;
        sy = n - scr_top;
        // sx counts from the window's left edge, so column 27 with left_edge 20 is sx 7.
        sx = column - left_edge;
    }
};

TEST_F(MarkTest, GotoComesBackToTheMarkedPlaceExactly) {
    start_with(numbered(100));
    go(40, 5);
    scr_top = 30;
    sy = 10;
    type("msa");
    EXPECT_EQ(row(24), "Mark set.");
    EXPECT_TRUE(nth_line(buf, 40)->flags & L_MARK);
    go(0);
    type("mga");
    EXPECT_EQ(on_lnum, 40);
    EXPECT_EQ(scr_top, 30);
    EXPECT_EQ(sy, 10);
    EXPECT_EQ(sx, 5);
    EXPECT_EQ(row(10), "line 40");
}

TEST_F(MarkTest, SettingATagAgainMovesIt) {
    start_with(numbered(10));
    go(3);
    type("msamsb");
    go(5);
    type("msa");
    EXPECT_EQ(buf->mark_cnt, 2);
    EXPECT_EQ(find_mark(buf, 'a')->line, nth_line(buf, 5));
    EXPECT_TRUE(nth_line(buf, 3)->flags & L_MARK);  // b is still there
    go(5);
    type("msb");
    EXPECT_FALSE(nth_line(buf, 3)->flags & L_MARK);
    EXPECT_TRUE(nth_line(buf, 5)->flags & L_MARK);
}

TEST_F(MarkTest, GotoLooksInTheCurrentBufferFirstThenFromTheListHead) {
    start_with(numbered(10));
    buf_rec* second = harness_extra_buffer(numbered(10), "second");
    buf_rec* third = harness_extra_buffer(numbered(10), "third");
    go(2);
    type("msx");
    setup_buf(3);
    go(4);
    type("msx");
    go(0);
    type("mgx");
    EXPECT_EQ(on_buf, third);
    EXPECT_EQ(on_lnum, 4);
    setup_buf(2);
    EXPECT_EQ(on_buf, second);
    // The second buffer has no x, so the search starts at the list head and meets the first
    // buffer's x before the third's.
    type("mgx");
    EXPECT_EQ(on_buf, buf);
    EXPECT_EQ(on_bnum, 1);
    EXPECT_EQ(on_lnum, 2);
    type("mgy");
    EXPECT_EQ(row(24), "Mark not found!");
    EXPECT_EQ(on_lnum, 2);
}

TEST_F(MarkTest, GotoFindsALineThatMovedAndCentresOnItWithTheMarksColumns) {
    start_with(numbered(100));
    left_edge = 20;
    right_edge = 99;
    redraw_screen(0);
    go(50, 27);
    type("msa");
    for (int i = 0; i < 5; ++i) add_line(buf, nullptr, "new", 0, 3);
    left_edge = 0;
    right_edge = 79;
    go(0);
    type("mga");
    EXPECT_EQ(on_lnum, 55);
    EXPECT_EQ(line_text(on_line), "line 50");
    EXPECT_EQ(scr_top, 55 - pmid);
    EXPECT_EQ(sy, pmid);
    EXPECT_EQ(left_edge, 20);
    EXPECT_EQ(sx, 7);
}

TEST_F(MarkTest, AMarkOnTheLastLineAfterLinesAboveWentIsFoundWhereItIsNow) {
    start_with(numbered(10));
    go(9);
    type("msa");
    go(5);
    // Eight lines remain, so the 9 the mark was set at is past the end; the line itself must be
    // found, now at 7.
    remove_line(buf, nth_line(buf, 0));
    remove_line(buf, nth_line(buf, 0));
    go(3);
    type("mga");
    EXPECT_EQ(on_lnum, 7);
    EXPECT_EQ(line_text(on_line), "line 9");
}

TEST_F(MarkTest, AMarkInsideNestedFoldsLeadsToTheOutermostFoldLine) {
    start_with({"a", "b", "c", "d", "e", "f"});
    go(3);
    type("msa");
    add_snap(buf, nth_line(buf, 2), nth_line(buf, 3), 1);  // c hides d
    add_snap(buf, nth_line(buf, 1), nth_line(buf, 3), 2);  // b hides c (with d) and e
    go(0);
    // The q answers the "[hit a key]" prompt.
    type("mga" + std::string("q"));
    EXPECT_EQ(times_written("The mark is hidden in a fold. [hit a key]"), 1);
    EXPECT_EQ(on_lnum, 1);
    EXPECT_EQ(line_text(on_line), "b");
    EXPECT_EQ(buf->snap_cnt, 2);  // the folds stay closed
}

TEST_F(MarkTest, KillWithEnterTakesTheEarliestMarkOfTheLine) {
    start_with(numbered(10));
    go(2);
    type("msamsb");
    type("mk\r");
    EXPECT_EQ(row(24), "Mark deleted");
    EXPECT_EQ(find_mark(buf, 'a'), nullptr);
    // Enter took a, set first; b still holds the line's flag.
    EXPECT_TRUE(nth_line(buf, 2)->flags & L_MARK);
    go(7);
    type("mgb");
    EXPECT_EQ(on_lnum, 2);
    type("mk\r");
    EXPECT_FALSE(nth_line(buf, 2)->flags & L_MARK);
    type("mk\r");
    EXPECT_EQ(row(24), "Sorry, no mark on this line");
    type("mkz");
    EXPECT_EQ(row(24), "Sorry, mark not found in this buffer");
}

TEST_F(MarkTest, EnterIsATagForSetAndGoto) {
    start_with(numbered(10));
    go(6);
    type("ms\r");
    go(1);
    type("mg\r");
    EXPECT_EQ(on_lnum, 6);
}

TEST_F(MarkTest, EmptyBufferAndClearAll) {
    start_with(numbered(10));
    go(1);
    type("msamsb");
    type("mc");
    EXPECT_EQ(row(24), "All marks in buffer deleted");
    EXPECT_EQ(buf->mark_cnt, 0);
    EXPECT_FALSE(nth_line(buf, 1)->flags & L_MARK);
    type("mc");
    EXPECT_EQ(row(24), "All marks in buffer deleted");
    type("c");  // a new, empty scratch buffer
    ASSERT_EQ(on_buf->line_cnt, 0);
    // Forgets the output so far, so the counts below cover just the keys typed in the empty
    // buffer.
    bytes_reset();
    type("msz");  // z is no command: a tag key left unread does nothing either
    type("mk\r");
    type("mc");
    EXPECT_EQ(times_written("Tag key?"), 0);
    EXPECT_EQ(times_written("Which tag key?"), 0);
    EXPECT_EQ(times_written("deleted"), 0);
    EXPECT_EQ(on_buf->mark_cnt, 0);
}

struct menu_case {
    std::string keys;
    std::string message;
};

TEST_F(MarkTest, EscapeLeavesEachStepWithItsMessage) {
    const menu_case cases[] = {
        {"ms" + ESC, "Set mark aborted"},
        {"mk" + ESC, "delete mark aborted"},
        {"mg" + ESC, "goto mark aborted"},
        {"m" + ESC, ""},
    };
    for (const menu_case& c : cases) {
        start_with(numbered(3));
        type(c.keys);
        if (c.message.empty())
            EXPECT_TRUE(message_line_free()) << c.keys << ": " << row(24);
        else
            EXPECT_EQ(row(24), c.message) << c.keys;
    }
    start_with(numbered(3));
    // z is not in the menu and rings once; s and Escape must add no bell.
    type("mzs" + ESC);
    EXPECT_EQ(bells(), 1);
}

TEST_F(MarkTest, MenuIsRefusedWhileFoldsAreTemporarilyOpen) {
    start_with(numbered(3));
    // The s after the refused m must not set a mark either.
    type("\x06m" + std::string("s"));
    EXPECT_EQ(times_written("Sorry, Can't do that when temporarily unplissed"), 1);
    EXPECT_EQ(buf->mark_cnt, 0);
}

TEST_F(MarkTest, DeletingTheMarkedLineReleasesItsMarks) {
    start_with(numbered(10));
    go(4);
    type("msamsb");
    go(0);
    // Deleted lines go in after the trash's saved line, so it is put on the last one first.
    trash->saved.line = trash->last_line;
    xfer_line(X_DELETE, buf, trash, nth_line(buf, 4));
    EXPECT_EQ(buf->mark_cnt, 0);
    ASSERT_EQ(trash->line_cnt, 1);
    EXPECT_EQ(line_text(trash->first_line), "line 4");
    EXPECT_FALSE(trash->first_line->flags & L_MARK);
    type("mga");
    EXPECT_EQ(row(24), "Mark not found!");
}

}  // namespace
