// Block transfers: Move, Copy and Kill of stream and box regions within a
// buffer and into others, box inserts, folds carried whole, the destination
// prompt and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blok.h"
#include "buffer_test.h"
#include "harness.h"
#include "misc.h"
#include "modify.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

// Plays keystrokes into the editor and compares whole buffers with the expected text after each
// block transfer. A test fills the current buffer, often adds a second one and tags it, sets a
// region directly through the mark helpers, then queues keys and lets done() run them and check
// the records. In the keys, b opens the block command, m, c or k picks Move, Copy or Kill, and the
// next letter names the destination: c the current buffer, t the tagged one, s a chosen one. For a
// box, y or n then answers whether it goes in as a box.
class XferTest : public BufferTest {
   protected:
    // Line numbers count from 0 and last_col is the first column left out: mark(1, 4, 3, 6) ends
    // after six characters of the fourth line.
    void mark(int first, int first_col, int last, int last_col) {
        mark_blok(buf, line(first), 1, first_col);
        mark_blok(buf, line(last), 2, last_col);
    }

    // A box, as the menu's Box makes one.
    void mark_box(int first, int first_col, int last, int last_col) {
        mark(first, first_col, last, last_col);
        buf->blok->box = 1;
    }

    // The texts of b's region lines, none when it has no marked region.
    static std::vector<std::string> region_of(const buf_rec* b) {
        std::vector<std::string> out;
        // A missing or unmarked region gives an empty list, so a comparison fails instead of
        // crashing.
        if (!b->blok || !b->blok->bloked) return out;
        // Lines are given whole, even for a partial stream or a box. Should last_line not be
        // reached, the walk runs to the end of the buffer and the surplus lines show in the
        // comparison.
        for (const line_rec* l = b->blok->first_line; l; l = l->next) {
            out.push_back(line_text(l));
            if (l == b->blok->last_line) break;
        }
        return out;
    }

    void done() {
        run();
        EXPECT_EQ(check_records(), "");
    }
};

// Texts count from 1 but line indexes from 0, so line(2) holds "l3".
std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("l" + std::to_string(i));
    return lines;
}

TEST_F(XferTest, MoveLinesDownInTheSameBuffer) {
    start_with(numbered(12));
    // Indexes 2 to 4 are l3 to l5; they go in after the cursor's line, l10.
    mark_lines(2, 4);
    go(9);
    keys("bmc");
    done();
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"l1", "l2", "l6", "l7", "l8", "l9", "l10", "l3",
                                                            "l4", "l5", "l11", "l12"}));
    EXPECT_EQ(line_text(on_line), "l10");
    // Three lines left from above the cursor, so its index drops from 9 to 6 though it stays on
    // l10.
    EXPECT_EQ(on_lnum, 6);
    EXPECT_EQ(region_of(buf), (std::vector<std::string>{"l3", "l4", "l5"}));
    EXPECT_EQ(trash->line_cnt, 0);
    EXPECT_EQ(row(6), "l10");
}

TEST_F(XferTest, MoveLinesUpAndCopyOntoTheRegionsLastLine) {
    start_with(numbered(8));
    mark_lines(5, 6);
    go(1);
    // Capitals after b work as the small letters do.
    keys("bMC");
    done();
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"l1", "l2", "l6", "l7", "l3", "l4", "l5", "l8"}));
    EXPECT_EQ(line_text(on_line), "l2");

    // The copy goes right after the region, and becomes the region.
    go(3);
    keys("bcc");
    done();
    EXPECT_EQ(visible_lines(buf),
              (std::vector<std::string>{"l1", "l2", "l6", "l7", "l6", "l7", "l3", "l4", "l5", "l8"}));
    EXPECT_EQ(region_of(buf), (std::vector<std::string>{"l6", "l7"}));
    // Index 4 is the copied l6 and index 2 the original: the flag must leave the old lines when
    // the region passes to the copy.
    EXPECT_EQ(nth_line(buf, 4)->flags & L_BLOK, L_BLOK);
    EXPECT_EQ(nth_line(buf, 2)->flags & L_BLOK, 0);
}

TEST_F(XferTest, TheCursorsLineLeavingPutsTheCursorBeforeTheRegion) {
    start_with(numbered(6));
    buf_rec* other = harness_extra_buffer({"x"}, "other");
    tagged_buf = other;
    mark_lines(2, 3);
    go(3);
    keys("bmt");
    done();
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"l1", "l2", "l5", "l6"}));
    // The cursor stood on l4, which left with the region, so it falls back to the line above the
    // first moved one.
    EXPECT_EQ(line_text(on_line), "l2");
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"x", "l3", "l4"}));
    EXPECT_EQ(region_of(other), (std::vector<std::string>{"l3", "l4"}));
    EXPECT_EQ(buf->text_changed, 1);
    EXPECT_EQ(other->text_changed, 1);
}

// A stream from line 2 column 4 to line 4 column 6: the ends keep what lies
// outside, the middle leaves whole.
TEST_F(XferTest, PartialStreamMove) {
    start_with({"first", "0123456789", "middle line", "abcdefghij", "last"});
    buf_rec* other = harness_extra_buffer({"x"}, "other");
    tagged_buf = other;
    mark(1, 4, 3, 6);
    keys("bmt");
    done();
    // The two cut ends stay separate lines; "0123" and "ghij" are not joined.
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"first", "0123", "ghij", "last"}));
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"x", "456789", "middle line", "abcdef"}));
    EXPECT_EQ(region_of(other), (std::vector<std::string>{"456789", "middle line", "abcdef"}));
}

// A box of columns 4 to 7 over three lines into a buffer of two lines, the
// cursor there on its first line at column 10.
TEST_F(XferTest, BoxInsertIntoFewerLines) {
    start_with({"0123ABCD89", "0123EFGH89", "0123IJKL89"});
    buf_rec* other = harness_extra_buffer({"abcdefghijklmn", "ABCDEFGHIJKLMN"}, "other");
    // The tagged buffer is not the current one, so its cursor column is set in its saved state.
    other->saved.sx = 10;
    tagged_buf = other;
    mark_box(0, 4, 2, 8);
    keys("bmty");
    done();
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"012389", "012389", "012389"}));
    // The third row has no line to go into, so a new one is made and padded with ten blanks to
    // reach column 10.
    EXPECT_EQ(visible_lines(other),
              (std::vector<std::string>{"abcdefghijABCDklmn", "ABCDEFGHIJEFGHKLMN", "          IJKL"}));
    EXPECT_EQ(region_of(other),
              (std::vector<std::string>{"abcdefghijABCDklmn", "ABCDEFGHIJEFGHKLMN", "          IJKL"}));
    EXPECT_EQ(other->blok->box, 1);
    EXPECT_EQ(other->blok->first_col, 10);
    // Four columns put in at column 10 end before column 14.
    EXPECT_EQ(other->blok->last_col, 14);
    EXPECT_EQ(bloks.box.insert, 0);
}

TEST_F(XferTest, BoxWithoutBoxInsertGivesOneLinePerRow) {
    start_with({"0123ABCD89", "0123EFGH89", "short"});
    buf_rec* other = harness_extra_buffer({"x"}, "other");
    tagged_buf = other;
    mark_box(0, 4, 2, 8);
    keys("bctn");
    done();
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"0123ABCD89", "0123EFGH89", "short"}));
    // "short" has only column 4 inside the box, so its row is the single "t", without padding.
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"x", "ABCD", "EFGH", "t"}));
    EXPECT_EQ(region_of(other), (std::vector<std::string>{"ABCD", "EFGH", "t"}));
    EXPECT_EQ(other->blok->box, 0);
}

// A box insert into the current buffer lands at the cursor and leaves the
// cursor after the last row that went in.
TEST_F(XferTest, BoxInsertWithinTheBuffer) {
    start_with({"ab12cd", "ef34gh", "line three", "line four", "line five"});
    mark_box(0, 2, 1, 4);
    go(3, 4);
    keys("bccy");
    done();
    // The first row goes in at column 4 of the cursor's line, the second at the same column of the
    // line below.
    EXPECT_EQ(visible_lines(buf),
              (std::vector<std::string>{"ab12cd", "ef34gh", "line three", "line12 four", "line34 five"}));
    EXPECT_EQ(region_of(buf), (std::vector<std::string>{"line12 four", "line34 five"}));
}

TEST_F(XferTest, AFoldTravelsWhole) {
    start_with({"a", "fold {", "  in 1", "  in 2", "}", "b"});
    add_snap(buf, line(1), line(4), 3);
    // The fold must be closed before the transfer: six lines less three hidden leave three.
    ASSERT_EQ(buf->vis_cnt, 3);
    buf_rec* other = harness_extra_buffer({"x"}, "other");
    tagged_buf = other;
    // Only the fold's visible line is marked; the three hidden ones must follow it.
    mark_lines(1, 1);
    keys("bmt");
    done();
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(buf->line_cnt, 2);
    EXPECT_EQ(other->snap_cnt, 1);
    // line_cnt includes hidden lines: one already there plus the fold's four.
    EXPECT_EQ(other->line_cnt, 5);
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"x", "fold {"}));
    EXPECT_EQ(other->first_snap->hidden_cnt, 3);
}

// Kill puts the region in the trash can as its region; moving it back to the
// tagged buffer gives the text back exactly. A Kill inside the trash can
// discards.
TEST_F(XferTest, KillThenMoveBackFromTheTrashCan) {
    const std::vector<std::string> text = {"one", "two", "  three", "four", "five"};
    start_with(text);
    tagged_buf = buf;
    // Takes "o" from "two", all of "  three" and "fo" from "four".
    mark(1, 2, 3, 2);
    go(1);
    keys("bk");
    done();
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"one", "tw", "ur", "five"}));
    EXPECT_EQ(visible_lines(trash), (std::vector<std::string>{"o", "  three", "fo"}));
    EXPECT_EQ(region_of(trash), visible_lines(trash));
    EXPECT_EQ(line_text(on_line), "tw");

    // Back: into the line the kill left, the pieces rejoin as lines of their own.
    keys("Tbmt");
    done();
    EXPECT_EQ(on_buf, trash);
    EXPECT_EQ(trash->line_cnt, 0);
    EXPECT_EQ(visible_lines(buf),
              (std::vector<std::string>{"one", "tw", "o", "  three", "fo", "ur", "five"}));

    keys("t");
    done();
    start_with(text);
    tagged_buf = buf;
    // Whole lines have no cut ends, so this time the round trip must restore the text exactly.
    mark_lines(1, 3);
    keys("bkTbmt");
    done();
    EXPECT_EQ(visible_lines(buf), text);
}

TEST_F(XferTest, KillInsideTheTrashCanDiscards) {
    start_with(numbered(4));
    mark_lines(1, 2);
    keys("bk");
    done();
    ASSERT_EQ(trash->line_cnt, 2);
    keys("T");
    done();
    ASSERT_EQ(on_buf, trash);
    ASSERT_EQ(region_of(trash), (std::vector<std::string>{"l2", "l3"}));
    keys("bk");
    done();
    EXPECT_EQ(trash->line_cnt, 0);
    // The region's record outlives the discard; only its mark is cleared.
    EXPECT_FALSE(trash->blok->bloked);
}

struct refusal_case {
    const char* what;
    // May start with a capital that picks the setup and is not typed.
    std::string keys;
    const char* notice;  // the start of the message line
};

TEST_F(XferTest, Refusals) {
    const refusal_case cases[] = {
        {"no region", "bm", "You must define a block region first!"},
        {"move out of a view-only buffer",
         "V"
         "bmc",
         "Can't do that to a read only buffer"},
        {"kill in a view-only buffer",
         "V"
         "bk",
         "Can't do that to a read only buffer"},
        {"copy into a view-only buffer",
         "O"
         "bct",
         "Can't do that to a read only buffer"},
        {"copy into the region",
         "R"
         "bcc",
         "Sorry, can't move/copy into a selected block"},
        {"box insert onto the box's last line",
         "B"
         "bccy",
         "Sorry, can't move/copy into a selected block"},
        {"Escape at the destination",
         "R"
         "bm" +
             ESC,
         "aborted..."},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(numbered(6));
        buf_rec* other = harness_extra_buffer({"x"}, "other");
        tagged_buf = other;
        std::string k = c.keys;
        char setup = k[0];
        // The first case starts with a real b, so nothing is removed and, below, no region is
        // marked.
        if (setup == 'V' || setup == 'O' || setup == 'R' || setup == 'B') k.erase(0, 1);
        if (setup != 'b') mark_lines(1, 3);
        if (setup == 'V') buf->editable = 0;
        if (setup == 'O') other->editable = 0;
        // Index 2 is inside the region of 1 to 3; on its last line a stream copy would be
        // accepted.
        if (setup == 'R') go(2);
        // A box insert changes the cursor's own line, so here even the region's last line is
        // refused.
        if (setup == 'B') {
            unblok_lines(buf);
            mark_box(1, 1, 3, 3);
            go(3, 2);
        }
        keys(k);
        // Not done() yet: the notice is read from row 24 before the space is typed.
        run();
        // rfind from position 0 matches only at the start of the row.
        EXPECT_EQ(row(24).rfind(c.notice, 0), 0u) << row(24);
        keys(" ");
        done();
        EXPECT_EQ(visible_lines(buf), numbered(6));
        EXPECT_EQ(visible_lines(other), std::vector<std::string>{"x"});
        // Each case needs a fresh start within one test. GoogleTest calls TearDown again after the
        // loop, so it must bear a repeated call.
        TearDown();
    }
}

TEST_F(XferTest, TaggedWithoutATagRingsAndAsksAgain) {
    start_with(numbered(4));
    mark_lines(0, 1);
    keys("bmtx" + ESC);
    done();
    // One bell for t with nothing tagged and one for x, which is no destination; Escape then
    // aborts.
    EXPECT_EQ(bells(), 2);
    EXPECT_EQ(row(24), "aborted...");
    EXPECT_EQ(visible_lines(buf), numbered(4));
}

// The chooser: s then j to the next buffer and Enter.
TEST_F(XferTest, CopyToAChosenBuffer) {
    start_with(numbered(3));
    buf_rec* other = harness_extra_buffer({"x"}, "other");
    mark_lines(0, 0);
    keys("bcs\r");
    done();
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"x", "l1"}));
    EXPECT_EQ(visible_lines(buf), numbered(3));
    // A copy leaves its source unchanged, where a move sets this flag in both buffers.
    EXPECT_EQ(buf->text_changed, 0);
}

}  // namespace
