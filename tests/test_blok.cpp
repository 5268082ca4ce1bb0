// Block regions: marking the ends, the stream, line and box shapes, the block
// menu, folding a region, the cursor check, and how regions show on screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blok.h"
#include "harness.h"
#include "misc.h"
#include "output.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

class BlokTest : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    void start_with(const std::vector<std::string>& lines, bool mono_screen = false) {
        harness_start(25, 80, mono_screen);
        buf = harness_buffer(lines);
    }

    void TearDown() override { reset_editing_state(); }

    line_rec* line(int n) const { return nth_line(buf, n); }  // visible line n

    void go(int n) {
        on_line = line(n);
        on_lnum = n;
        scr_top = n > plen ? n - plen : 0;
        sy = n - scr_top;
    }

    std::vector<int> bloked_lines() const {
        std::vector<int> out;
        int n = 0;
        for (const line_rec* l = buf->first_line; l; l = l->next, ++n)
            if (l->flags & L_BLOK) out.push_back(n);
        return out;
    }

    std::vector<std::string> visible() const { return visible_lines(buf); }

    // Which of the first width cells of a row are highlighted.
    std::string lit(int r, int width) const {
        std::string out;
        for (int c = 0; c < width; ++c) out += attr(r, c).reverse ? '#' : '.';
        return out;
    }
};

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

TEST_F(BlokTest, OneEndMarksNothing) {
    start_with(numbered(4));
    mark_blok(buf, line(1), 1, 2);
    ASSERT_NE(buf->blok, nullptr);
    EXPECT_EQ(buf->blok->bloked, 0);
    EXPECT_EQ(bloked_lines(), std::vector<int>{});
    EXPECT_EQ(check_records(), "");
}

// Start and End on one line: a box over the columns between, in either order,
// unless the region runs from column 0 past the line's end.
TEST_F(BlokTest, OneLineRegions) {
    struct one_line_case {
        const char* what;
        int start, end;
        int box;
        const char* lit;  // the line's first 14 cells
    };
    const one_line_case cases[] = {
        {"columns 4 and 9 make a box", 4, 9, 1, "....#####....."},
        {"marked right to left: the same box", 9, 4, 1, "....#####....."},
        {"from 0 past the end: the whole line", 0, 40, 0, "############.."},
        {"from 0 to the end exactly: a box", 0, 12, 1, "############.."},
        {"from 3 past the end: a box", 3, 40, 1, "...#########.."},
    };
    for (const one_line_case& c : cases) {
        start_with({"first", "abcdefghijkl", "last"});
        mark_blok(buf, line(1), 1, c.start);
        mark_blok(buf, line(1), 2, c.end);
        redraw_screen(1);  // the menu's part, after the store marked the lines
        term_flush();
        const blok_rec* b = buf->blok;
        EXPECT_EQ(b->bloked, 1) << c.what;
        EXPECT_EQ(b->box, c.box) << c.what;
        EXPECT_EQ(b->first_col, c.start) << c.what;
        EXPECT_EQ(b->last_col, c.end) << c.what;
        EXPECT_EQ(bloked_lines(), std::vector<int>{1}) << c.what;
        EXPECT_EQ(lit(1, 14), c.lit) << c.what;
        EXPECT_EQ(check_records(), "") << c.what;
        TearDown();
    }
}

TEST_F(BlokTest, ABoxStaysABoxWhenEndMoves) {
    start_with(numbered(6));
    mark_blok(buf, line(1), 1, 2);
    mark_blok(buf, line(1), 2, 5);
    ASSERT_EQ(buf->blok->box, 1);
    mark_blok(buf, line(4), 2, 5);
    EXPECT_EQ(buf->blok->box, 1);
    EXPECT_EQ(bloked_lines(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(check_records(), "");
}

// End above Start: the lines are put in order and a stream's columns go with
// them; marking again takes the flag off lines that left the region.
TEST_F(BlokTest, EndAboveStartIsPutInOrder) {
    start_with(numbered(8));
    mark_blok(buf, line(5), 1, 3);
    mark_blok(buf, line(2), 2, 6);
    const blok_rec* b = buf->blok;
    EXPECT_EQ(b->first_line, line(2));
    EXPECT_EQ(b->last_line, line(5));
    EXPECT_EQ(b->first_col, 6);
    EXPECT_EQ(b->last_col, 3);
    EXPECT_EQ(b->box, 0);
    EXPECT_EQ(bloked_lines(), (std::vector<int>{2, 3, 4, 5}));
    mark_blok(buf, line(3), 2, 1);  // End again, now the upper end's partner
    EXPECT_EQ(bloked_lines(), (std::vector<int>{2, 3}));
    EXPECT_EQ(check_records(), "");
}

TEST_F(BlokTest, UnsetClearsTheLinesAndKeepsTheColumns) {
    start_with(numbered(5));
    mark_blok(buf, line(1), 1, 2);
    mark_blok(buf, line(3), 2, 4);
    unblok_lines(buf);
    const blok_rec* b = buf->blok;
    EXPECT_EQ(b->first_line, nullptr);
    EXPECT_EQ(b->last_line, nullptr);
    EXPECT_EQ(b->bloked, 0);
    EXPECT_EQ(b->first_col, 2);
    EXPECT_EQ(b->last_col, 4);
    EXPECT_EQ(bloked_lines(), std::vector<int>{});
    EXPECT_TRUE(line(2)->flags & L_REDRAW);  // left for the caller to draw
    EXPECT_EQ(check_records(), "");
}

TEST_F(BlokTest, UnsetWithoutARegionDoesNothing) {
    start_with(numbered(3));
    keys("bu");
    run();
    EXPECT_EQ(buf->blok, nullptr);
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(row(0), "line 0");
}

TEST_F(BlokTest, MenuKeysWorkInBothCases) {
    for (const char* k : {"bsjjbe", "bSjjbE"}) {
        start_with(numbered(5));
        keys(k);
        run();
        ASSERT_NE(buf->blok, nullptr) << k;
        EXPECT_EQ(bloked_lines(), (std::vector<int>{0, 1, 2})) << k;
        TearDown();
    }
    for (const char* k : {"blbu", "bLbU"}) {
        start_with(numbered(5));
        keys(k);
        run();
        EXPECT_EQ(bloked_lines(), std::vector<int>{}) << k;
        TearDown();
    }
}

TEST_F(BlokTest, LineMarksTheWholeCurrentLine) {
    start_with({"a", "    word", "b"});
    keys("jlllbsjbekbl");  // a region first; Line replaces it
    run();
    const blok_rec* b = buf->blok;
    EXPECT_EQ(b->first_line, line(1));
    EXPECT_EQ(b->last_line, line(1));
    EXPECT_EQ(b->first_col, 0);
    EXPECT_EQ(b->last_col, 9);
    EXPECT_EQ(b->box, 0);
    EXPECT_EQ(bloked_lines(), std::vector<int>{1});
}

TEST_F(BlokTest, MenuAsksAgainAfterAnotherKeyAndEscapeLeaves) {
    start_with(numbered(3));
    keys("bx");
    key("\x1b");
    run();
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(buf->blok, nullptr);
    EXPECT_EQ(row(pbot).find("blok-?"), std::string::npos);
    keys("bxs");
    run();
    ASSERT_NE(buf->blok, nullptr);
    EXPECT_EQ(buf->blok->first_line, line(0));
}

// Box takes the columns in either order; Norm gives back the stream as marked.
TEST_F(BlokTest, BoxAndNormSwitchTheShape) {
    start_with(numbered(4));
    mark_blok(buf, line(0), 1, 6);
    mark_blok(buf, line(2), 2, 2);
    ASSERT_EQ(buf->blok->box, 0);
    keys("bb");
    run();
    EXPECT_EQ(buf->blok->box, 1);
    for (int r = 0; r <= 2; ++r) EXPECT_EQ(lit(r, 8), "..####..") << "row " << r;
    keys("bn");
    run();
    EXPECT_EQ(buf->blok->box, 0);
    EXPECT_EQ(buf->blok->first_col, 6);
    EXPECT_EQ(buf->blok->last_col, 2);
    EXPECT_EQ(lit(0, 8), "........");  // from column 6 of a 6-column line
    EXPECT_EQ(lit(1, 8), "######..");
    EXPECT_EQ(lit(2, 8), "##......");
}

// A region of five lines whose third is a fold line becomes one fold of four
// hidden lines; the inner fold stays collapsed inside it.
TEST_F(BlokTest, FoldOverFiveLinesWithAFoldInside) {
    start_with({"zero", "one", "two", "three", "  a", "  b", "four", "five", "six"});
    go(3);
    keys("f");  // three hides a b
    run();
    mark_blok(buf, line(1), 1, 0);
    mark_blok(buf, line(5), 2, 0);
    keys("bf");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"zero", "one", "six"}));
    const snap_rec* s = find_snap(buf, line(1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->hidden_cnt, 4);
    const line_rec* third = s->first_hidden->next;
    EXPECT_EQ(line_text(third), "three");
    EXPECT_TRUE(third->flags & L_SNAP);
    EXPECT_EQ(on_line, line(1));
    EXPECT_EQ(buf->blok->bloked, 0);
    EXPECT_EQ(buf->text_changed, 1);
    EXPECT_EQ(bloked_lines(), std::vector<int>{});
}

TEST_F(BlokTest, FoldOverOneLineMakesNoFold) {
    start_with(numbered(4));
    keys("jblbf");
    run();
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(buf->blok->bloked, 0);
    EXPECT_EQ(buf->blok->first_line, nullptr);
    EXPECT_EQ(bloked_lines(), std::vector<int>{});
}

TEST_F(BlokTest, FoldRefusals) {
    struct refusal_case {
        const char* what;
        const char* keys;
        const char* message;
        int folds;
    };
    const refusal_case cases[] = {
        {"no region", "bf", "You must define a block region first!", 0},
        {"one end only", "bsbf", "You must define a block region first!", 0},
        {"temporarily opened",
         "jbsjbe\x06"
         "bf",
         "Sorry, Can't do that when temporarily unplissed", 0},
        {"first line a fold", "fbsjbebf", "Can't fold when first line of block is a fold", 1},
    };
    for (const refusal_case& c : cases) {
        start_with({"a", "  b", "c", "d"});
        keys(c.keys);
        run();
        EXPECT_EQ(row(pbot), std::string(c.message) + " [hit a key]") << c.what;
        EXPECT_EQ(bells(), 2) << c.what;
        EXPECT_EQ(buf->snap_cnt, c.folds) << c.what;
        TearDown();
    }
}

// Fold brings the window to the region's first line when it lies off the window.
TEST_F(BlokTest, FoldMovesTheCursorToTheFirstLine) {
    struct window_case {
        const char* what;
        int first, last;  // region
        int cursor;       // where the cursor is when Fold is chosen
        int scr_top, sy;
    };
    const window_case cases[] = {
        {"inside the window", 5, 8, 10, 0, 5},
        {"above the window", 5, 8, 60, 5, 0},
        {"below the window", 70, 72, 0, 70 - 12, 12},
    };
    for (const window_case& c : cases) {
        start_with(numbered(100));
        mark_blok(buf, line(c.first), 1, 0);
        mark_blok(buf, line(c.last), 2, 0);
        go(c.cursor);
        fold_bloked();
        EXPECT_EQ(on_line, line(c.first)) << c.what;
        EXPECT_EQ(on_lnum, c.first) << c.what;
        EXPECT_EQ(scr_top, c.scr_top) << c.what;
        EXPECT_EQ(sy, c.sy) << c.what;
        EXPECT_EQ(find_snap(buf, line(c.first))->hidden_cnt, c.last - c.first) << c.what;
        EXPECT_EQ(check_records(), "") << c.what;
        TearDown();
    }
}

TEST_F(BlokTest, VerifyLnum) {
    struct verify_case {
        const char* what;
        int on_lnum, scr_top, sy, n;
        int want_lnum, want_top, want_sy;
    };
    const verify_case cases[] = {
        {"consistent: nothing changes", 30, 20, 10, 5, 30, 20, 10},
        {"past the end: the last line on the middle row", 150, 140, 10, 5, 99, 87, 12},
        {"out of step: to line n", 30, 0, 3, 40, 40, 28, 12},
        {"near the top: the window cannot go above line 0", 30, 0, 3, 4, 4, 0, 4},
        {"negative n: line 0", 30, 0, 3, -6, 0, 0, 0},
    };
    for (const verify_case& c : cases) {
        start_with(numbered(100));
        go(c.on_lnum < 100 ? c.on_lnum : 99);
        on_lnum = c.on_lnum;
        scr_top = c.scr_top;
        sy = c.sy;
        verify_lnum(c.n);
        EXPECT_EQ(on_lnum, c.want_lnum) << c.what;
        EXPECT_EQ(scr_top, c.want_top) << c.what;
        EXPECT_EQ(sy, c.want_sy) << c.what;
        EXPECT_EQ(on_line, line(c.want_lnum)) << c.what;
        TearDown();
    }
}

// What the screen highlights for each shape, on colour and mono terminals.
TEST_F(BlokTest, RegionsShowTheirColumns) {
    struct shape_case {
        const char* what;
        const char* keys;
        std::vector<std::string> rows;  // rows 0..3, first 12 cells
    };
    const std::vector<std::string> text = {"abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"};
    const shape_case cases[] = {
        {"stream",
         "jllbsjjlbe",
         {
             "............",
             "..########..",
             "##########..",
             "###.........",
         }},
        {"one line", "jllbslllbe", {"............", "..###.......", "............", "............"}},
        {"box", "jllbsjjllbebb", {"............", "..##........", "..##........", "..##........"}},
        {"line", "jjbl", {"............", "............", "##########..", "............"}},
    };
    for (bool mono_screen : {false, true}) {
        for (const shape_case& c : cases) {
            start_with(text, mono_screen);
            keys(c.keys);
            run();
            for (int r = 0; r < 4; ++r) EXPECT_EQ(lit(r, 12), c.rows[r]) << c.what << " row " << r;
            int lit_col = static_cast<int>(c.rows[1].find('#'));
            if (lit_col < 0) lit_col = static_cast<int>(c.rows[2].find('#'));
            int lit_row = c.rows[1].find('#') != std::string::npos ? 1 : 2;
            EXPECT_EQ(attr(lit_row, lit_col).bg, mono_screen ? -1 : 6) << c.what;
            TearDown();
        }
    }
}

// Whole lines moved onto the region's own last line stay where they are: the
// text, the region, the cursor and the window are as before, and nothing is
// changed.
TEST_F(BlokTest, WholeLinesMovedOntoThemselvesStay) {
    struct self_case {
        const char* what;
        int lines;
        int at;            // the line the keys start on
        const char* keys;  // mark the region and move it to the current buffer
        int cursor_row;
    };
    const self_case cases[] = {
        {"the first of three lines", 3, 0, "blbmc", 0},
        {"the middle line", 3, 1, "blbmc", 1},
        {"the last line", 3, 2, "blbmc", 2},
        {"two lines marked past the end of the second", 3, 0, "bsjllllllllbebmc", 1},
        {"a line at the bottom of a scrolled window", 40, 30, "blbmc", 23},
    };
    for (const self_case& c : cases) {
        start_with(numbered(c.lines));
        go(c.at);
        redraw_screen(0);
        term_flush();
        std::vector<std::string> rows_before;
        for (int r = 0; r < pbot; ++r) rows_before.push_back(row(r));
        int top_before = scr_top;
        keys(c.keys);
        run();
        std::vector<std::string> rows_after;
        for (int r = 0; r < pbot; ++r) rows_after.push_back(row(r));
        EXPECT_EQ(rows_after, rows_before) << c.what;
        EXPECT_EQ(visible(), numbered(c.lines)) << c.what;
        EXPECT_EQ(scr_top, top_before) << c.what;
        EXPECT_EQ(cursor_row(), c.cursor_row) << c.what;
        EXPECT_EQ(line_text(on_line), line_text(line(on_lnum))) << c.what;
        EXPECT_EQ(on_lnum, scr_top + c.cursor_row) << c.what;
        EXPECT_EQ(buf->text_changed, 0) << c.what;
        EXPECT_EQ(buf->blok->bloked, 1) << c.what;
        EXPECT_EQ(line_text(buf->blok->last_line), line_text(on_line)) << c.what;
        TearDown();
    }
}

// A region never looks like a fold line, in colour or not: its columns on a
// fold line are the region's, marked as the fold line's (F fold, B region,
// X region on a fold line).
TEST_F(BlokTest, RegionsAndFoldLinesLookApart) {
    struct look_case {
        const char* what;
        const char* keys;                // typed on the fold line "head"
        std::vector<std::string> looks;  // rows 0 and 1, first 6 cells
    };
    const look_case cases[] = {
        {"no region", "", {"FFFF..", "......"}},
        {"a line region below the fold line", "jbl", {"FFFF..", "BBB..."}},
        {"a stream from the fold line", "bsjlbe", {"XXXX..", "B....."}},
        {"a box across the fold line", "lbsjllbebb", {"FXXF..", ".BB..."}},
        {"the fold line as a line region", "bl", {"XXXX..", "......"}},
        {"a region unset", "blbu", {"FFFF..", "......"}},
    };
    for (bool mono_screen : {false, true}) {
        for (const look_case& c : cases) {
            start_with({"head", "    a", "    b", "mid", "tail"}, mono_screen);
            keys("f");
            keys(c.keys);
            run();
            ASSERT_EQ(row(1), "mid") << c.what;
            for (int r = 0; r < 2; ++r)
                EXPECT_EQ(looks(r, 6), c.looks[r]) << c.what << (mono_screen ? " mono" : "") << " row " << r;
            TearDown();
        }
    }
}

}  // namespace

// A global delete that takes every line of a region takes the region: a new
// End afterwards starts afresh instead of closing a region with no start.
TEST_F(BlokTest, ARegionWhoseLinesAllWentIsGone) {
    start_with({"x one", "x two"});
    keys("bsjbe-dx\ryy");
    run();
    ASSERT_EQ(buf->line_cnt, 0);
    EXPECT_EQ(buf->blok->bloked, 0);
    keys("Anew\x1b" "be");
    run();
    EXPECT_EQ(buf->blok->bloked, 0);
    EXPECT_EQ(check_records(), "");
}
