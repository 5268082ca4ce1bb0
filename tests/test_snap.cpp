// Folds: making and opening them, re-indenting on opening, the fold scratch
// record and rebuilding from it, Ctrl-F, f and F, and a random walk of folding
// and opening that must keep the records sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "harness.h"
#include "misc.h"
#include "modify.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

// A trash can and one working buffer on the emulated screen.
class FoldTest : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    buf_rec* start_with(const std::vector<std::string>& lines) {
        harness_start();
        buf = harness_buffer(lines);
        return buf;
    }

    void TearDown() override { reset_editing_state(); }

    line_rec* line(int n) const { return nth_line(buf, n); }  // visible line n

    void go(int n) {  // cursor to visible line n, on the window
        on_line = line(n);
        on_lnum = n;
        scr_top = n > plen ? n - plen : 0;
        sy = n - scr_top;
    }

    std::vector<std::string> visible() const { return visible_lines(buf); }

    std::vector<std::string> text_order() const {
        std::vector<std::string> out;
        for (line_rec* l = buf->first_line; l;) {
            out.push_back(line_text(l));
            l = (l->flags & L_SNAP) ? t_unsnap(buf, l, 0) : l->next;
        }
        scnt = 0;
        return out;
    }

    void fold(int n, int count) {  // collapse count lines below visible line n
        line_rec* last = line(n);
        for (int i = 0; i < count; ++i) last = last->next;
        add_snap(buf, line(n), last, count);
    }
};

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back("l" + std::to_string(i));
    return lines;
}

TEST_F(FoldTest, FoldOverTheLastLinesMovesLastLineAndBack) {
    start_with(numbered(5));
    line_rec* real_last = buf->last_line;
    fold(2, 2);
    EXPECT_EQ(buf->last_line, line(2));
    EXPECT_EQ(buf->vis_cnt, 3);
    EXPECT_EQ(buf->line_cnt, 5);
    EXPECT_EQ(buf->snap_cnt, 1);
    EXPECT_EQ(check_records(), "");
    unsnap(buf, line(2));
    EXPECT_EQ(buf->last_line, real_last);
    EXPECT_EQ(buf->vis_cnt, 5);
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(buf->first_snap, nullptr);
    EXPECT_EQ(buf->last_snap, nullptr);
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, OpeningTheOuterFoldLeavesTheInnerCollapsed) {
    start_with(numbered(8));
    fold(3, 2);  // l3 hides l4 l5
    fold(1, 3);  // l1 hides l2 l3(l4 l5) l6
    EXPECT_EQ(visible(), (std::vector<std::string>{"l0", "l1", "l7"}));
    EXPECT_EQ(text_order(), numbered(8));
    EXPECT_EQ(check_records(), "");
    unsnap(buf, line(1));
    EXPECT_EQ(buf->vis_cnt, 6);  // grew by the outer hidden_cnt only
    EXPECT_EQ(visible(), (std::vector<std::string>{"l0", "l1", "l2", "l3", "l6", "l7"}));
    EXPECT_TRUE(line(3)->flags & L_SNAP);
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, FoldThatCannotBeMadeLeavesTheLines) {
    start_with({"head", "  a", "  b", "tail"});
    modi.fail_record_at = modi.record_requests + 1;
    keys("f ");
    run();
    EXPECT_NE(bytes_written().find("not enough memory to add snap [hit a key]"), std::string::npos);
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(visible(), (std::vector<std::string>{"head", "  a", "  b", "tail"}));
    EXPECT_FALSE(line(0)->flags & L_SNAP);
}

TEST_F(FoldTest, UnsnapOfAPlainLineDoesNothing) {
    start_with(numbered(3));
    unsnap(buf, line(1));
    EXPECT_EQ(visible(), numbered(3));
    EXPECT_EQ(buf->vis_cnt, 3);
}

TEST_F(FoldTest, UnlinkingFromTheMiddleOfTheFoldListKeepsBothEnds) {
    start_with(numbered(9));
    line_rec* a = line(0);
    line_rec* b = line(3);
    line_rec* c = line(6);
    fold(0, 1);
    fold(2, 1);
    fold(4, 1);
    unsnap(buf, b);
    EXPECT_EQ(buf->snap_cnt, 2);
    EXPECT_EQ(buf->first_snap->fold_line, a);
    EXPECT_EQ(buf->last_snap->fold_line, c);
    EXPECT_EQ(check_records(), "");
    unsnap(buf, c);
    EXPECT_EQ(buf->last_snap->fold_line, a);
    unsnap(buf, a);
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(check_records(), "");
}

// The fold line is shifted while collapsed; opening shifts its run along,
// clamping at 0, and leaves the line after the fold alone.
TEST_F(FoldTest, OpeningShiftsTheRunByTheFoldLinesIndentChange) {
    struct shift_case {
        int new_indent;
        std::vector<int> indents;
    };
    const shift_case cases[] = {
        {14, {14, 7, 16, 10}},  // right by 4
        {0, {0, 0, 2, 10}},     // left by 10: indent 3 clamps
        {10, {10, 3, 12, 10}},  // unchanged
    };
    for (const shift_case& c : cases) {
        start_with({"          head", "   three", "            twelve", "          after"});
        fold(0, 2);
        line(0)->indent = c.new_indent;
        unsnap(buf, line(0));
        std::vector<int> indents;
        for (const line_rec* l = buf->first_line; l; l = l->next) indents.push_back(l->indent);
        EXPECT_EQ(indents, c.indents) << "to " << c.new_indent;
        TearDown();
    }
}

// A fold inside the run keeps its lines hidden; when it is opened later its
// lines move as far as the outer run did, even where their fold line stopped
// at 0.
TEST_F(FoldTest, NestedFoldShiftsItsLinesWhenOpenedLater) {
    start_with({"    outer", "   inner", "        deep", "   after", "end"});
    fold(1, 1);           // inner hides deep
    fold(0, 2);           // outer hides inner(deep) after
    line(0)->indent = 0;  // outer shifted left by 4
    unsnap(buf, line(0));
    EXPECT_EQ(line(1)->indent, 0);  // 3 - 4 clamps
    EXPECT_EQ(line(2)->indent, 0);
    unsnap(buf, line(1));
    EXPECT_EQ(line(2)->indent, 4);  // deep moved by the same 4
    EXPECT_EQ(check_records(), "");

    TearDown();
    start_with({"outer", "  inner", "    deep", "end"});
    fold(1, 1);
    fold(0, 2);
    line(0)->indent = 3;
    unsnap(buf, line(0));
    EXPECT_EQ(line(1)->indent, 5);
    unsnap(buf, line(1));
    EXPECT_EQ(line(2)->indent, 7);
}

TEST_F(FoldTest, TUnsnapRecordsInTextOrderAndResnapRebuilds) {
    start_with(numbered(10));
    fold(6, 2);  // l6 hides l7 l8
    fold(2, 1);  // l2 hides l3
    fold(1, 3);  // l1 hides l2(l3) l4 l5
    scnt = 0;
    int n = 0;
    for (line_rec* l = buf->first_line; l; ++n) l = (l->flags & L_SNAP) ? t_unsnap(buf, l, n) : l->next;
    ASSERT_EQ(scnt, 3);
    EXPECT_EQ(snp.sline[0], 1);
    EXPECT_EQ(snp.ssize[0], 3);
    EXPECT_EQ(snp.sline[1], 2);
    EXPECT_EQ(snp.sline[2], 6);
    EXPECT_EQ(buf->snap_cnt, 3);  // recording leaves the folds collapsed

    std::vector<int> sline(snp.sline.begin(), snp.sline.begin() + 3),
        ssize(snp.ssize.begin(), snp.ssize.begin() + 3);
    for (line_rec* l = buf->first_line; l; l = l->next) unsnap(buf, l);
    ASSERT_EQ(buf->snap_cnt, 0);
    scnt = 0;
    for (int i = 0; i < 3; ++i) push_scratch(sline[i], ssize[i]);
    line_rec* top = resnap(buf, buf->last_line, nullptr, buf->line_cnt);
    EXPECT_EQ(top, line(1));
    EXPECT_EQ(scnt, 0);
    EXPECT_EQ(visible(), (std::vector<std::string>{"l0", "l1", "l6", "l9"}));
    EXPECT_EQ(text_order(), numbered(10));
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, ResnapAppliesWhatFitsAndDropsTheRest) {
    struct resnap_case {
        const char* what;
        std::vector<std::pair<int, int>> entries;
        int stop;  // visible line of the stop line, -1 for none
        std::vector<std::string> visible;
    };
    const resnap_case cases[] = {
        {"entries beyond the last line are dropped, the others made",
         {{1, 1}, {3, 1}, {12, 2}, {20, 1}},
         -1,
         {"l0", "l1", "l3", "l5"}},
        {"a run past the end is shortened to the lines there", {{4, 9}}, -1, {"l0", "l1", "l2", "l3", "l4"}},
        {"size 0 is skipped", {{1, 0}, {3, 1}}, -1, {"l0", "l1", "l2", "l3", "l5"}},
        {"entries at or above the stop line are never met",
         {{0, 1}, {1, 1}, {4, 1}},
         1,
         {"l0", "l1", "l2", "l3", "l4"}},
        {"the last line itself has no run", {{5, 3}}, -1, numbered(6)},
    };
    for (const resnap_case& c : cases) {
        start_with(numbered(6));
        scnt = 0;
        for (auto [number, size] : c.entries) push_scratch(number, size);
        resnap(buf, buf->last_line, c.stop < 0 ? nullptr : line(c.stop), buf->line_cnt);
        EXPECT_EQ(visible(), c.visible) << c.what;
        EXPECT_EQ(scnt, 0) << c.what;
        EXPECT_EQ(text_order(), numbered(6)) << c.what;
        EXPECT_EQ(check_records(), "") << c.what;
        TearDown();
    }
}

// Rebuilding a range in the middle of a buffer never reaches past its last line.
TEST_F(FoldTest, ResnapStaysInsideTheLinesGiven) {
    start_with(numbered(8));
    scnt = 0;
    push_scratch(1, 1);
    push_scratch(2, 9);                // would swallow l5 and on if unchecked
    resnap(buf, line(4), line(1), 4);  // lines l2..l4 numbered 1..3
    EXPECT_EQ(visible(), (std::vector<std::string>{"l0", "l1", "l2", "l5", "l6", "l7"}));
    EXPECT_EQ(text_order(), numbered(8));
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, ScratchRecordGrowsPastFifteenHundred) {
    start_with({"x"});
    scnt = 0;
    for (int i = 0; i < 4000; ++i) push_scratch(i, i % 7 + 1);
    ASSERT_EQ(scnt, 4000);
    EXPECT_EQ(snp.sline[3999], 3999);
    EXPECT_EQ(snp.ssize[2000], 2000 % 7 + 1);
    scnt = 0;
    push_scratch(5, 6);  // reuses the room
    EXPECT_EQ(snp.sline[0], 5);
    EXPECT_EQ(scnt, 1);
}

TEST_F(FoldTest, CtrlFOpensNestedFoldsAndRestoresThem) {
    start_with(numbered(12));
    fold(5, 2);
    fold(3, 1);
    fold(1, 4);  // l1 hides l2 l3(l4) l5(l6 l7) l8
    EXPECT_EQ(buf->vis_cnt, 5);
    toggle_folding(1);
    EXPECT_EQ(fold_flag, 0);
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(visible(), numbered(12));
    EXPECT_EQ(scnt, 3);
    EXPECT_EQ(check_records(), "");
    go(7);
    toggle_folding(1);
    EXPECT_EQ(fold_flag, 1);
    EXPECT_EQ(visible(), (std::vector<std::string>{"l0", "l1", "l9", "l10", "l11"}));
    EXPECT_EQ(text_order(), numbered(12));
    EXPECT_EQ(buf->snap_cnt, 3);
    // l7 is hidden in l5's fold, inside l1's: the cursor goes to l1.
    EXPECT_EQ(line_text(on_line), "l1");
    EXPECT_EQ(on_lnum, 1);
    EXPECT_EQ(sy, 1);
    EXPECT_EQ(scr_top, 0);
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, CtrlFKeepsTheCursorOnItsLineBelowAFold) {
    start_with(numbered(10));
    fold(1, 4);  // l1 hides l2..l5
    go(3);       // l7
    ASSERT_EQ(line_text(on_line), "l7");
    toggle_folding(1);
    EXPECT_EQ(line_text(on_line), "l7");
    EXPECT_EQ(on_lnum, 7);
    EXPECT_EQ(scr_top + sy, 7);
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, CtrlFOnABufferWithoutFoldsLeavesTheCursor) {
    start_with(numbered(4));
    go(2);
    toggle_folding(1);
    EXPECT_EQ(on_lnum, 2);
    toggle_folding(1);
    EXPECT_EQ(on_lnum, 2);
    EXPECT_EQ(check_records(), "");
}

// The restore before a buffer switch is silent: nothing is drawn.
TEST_F(FoldTest, SilentRestoreDrawsNothing) {
    start_with(numbered(6));
    fold(1, 2);
    toggle_folding(1);
    bytes_reset();
    toggle_folding(0);
    EXPECT_EQ(fold_flag, 1);
    EXPECT_EQ(visible(), (std::vector<std::string>{"l0", "l1", "l4", "l5"}));
    EXPECT_EQ(bytes_written().find("All folds"), std::string::npos);
    EXPECT_EQ(check_records(), "");
}

// A region marked over lines of an opened fold is unset when the fold comes
// back, as making any fold unsets it.
TEST_F(FoldTest, RestoringTheFoldsUnsetsARegionMarkedMeanwhile) {
    start_with({"a", "  b", "  c", "d"});
    keys("f\x06jbsjbe\x06");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(buf->blok->bloked, 0);
    EXPECT_EQ(buf->blok->first_line, nullptr);
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, FoldCommandsAreRefusedWhileTemporarilyOpened) {
    start_with({"a", "    b", "c"});
    fold(0, 1);
    keys("\x06");
    run();
    for (const char* k : {"f", "F"}) {
        int rung = bells();
        keys(k);
        keys(" ");
        run();
        EXPECT_EQ(buf->snap_cnt, 0) << k;
        EXPECT_EQ(buf->vis_cnt, 3) << k;
        EXPECT_EQ(bells(), rung + 2) << k;
    }
    keys("f");
    run();
    EXPECT_EQ(row(pbot), "Sorry, Can't do that when temporarily unplissed [hit a key]");
}

// f: the reach by indentation, from the current (first) line.
TEST_F(FoldTest, FoldByIndentation) {
    struct f_case {
        const char* what;
        std::vector<std::string> text;
        std::vector<std::string> visible;
    };
    const f_case cases[] = {
        {"deeper body, closing brace at the same indent goes with it",
         {"    if (x) {", "        a;", "        b;", "    }", "z"},
         {"    if (x) {", "z"}},
        {"same indent, then the first other line is always taken",
         {"    a", "    b", "    c", "}", "d"},
         {"    a", "d"}},
        {"a trailing empty line is given back", {"f", "    body", "", "g"}, {"f", "", "g"}},
        {"of two trailing empty lines only the last is given back",
         {"f", "    body", "", "", "g"},
         {"f", "", "g"}},
        {"empty lines inside the body are taken", {"f", "    a", "", "    b", "g"}, {"f", "g"}},
        {"the body runs to the end of the buffer", {"f", "  a", "  b"}, {"f"}},
    };
    for (const f_case& c : cases) {
        start_with(c.text);
        indent_snap();
        EXPECT_EQ(visible(), c.visible) << c.what;
        EXPECT_EQ(text_order(), c.text) << c.what;
        EXPECT_EQ(buf->info_changed, 1) << c.what;
        EXPECT_EQ(check_records(), "") << c.what;
        TearDown();
    }
}

// f through the keys: a line at the head's indent that opens with a closing
// bracket right after the indented run belongs to the fold, and the run goes
// on after it; the fold line shows alone and highlighted.
TEST_F(FoldTest, KeysFoldTakesTheClosingBracketLine) {
    struct bracket_case {
        const char* what;
        std::vector<std::string> text;
        int at;                         // the line f is typed on
        std::vector<std::string> rows;  // the screen's first rows after f
    };
    const bracket_case cases[] = {
        {"a wrapped Python signature folds with its body",
         {"def f(", "    a: int,", "    b: str,", ") -> bool:", "    return a", "", "def g():"},
         0,
         {"def f(", "", "def g():", "~"}},
        {"a call's wrapped arguments",
         {"    x = call(", "        one,", "        two,", "    )", "    y = 2"},
         0,
         {"    x = call(", "    y = 2", "~"}},
        {"a JSON object with an array inside",
         {"{", "    \"a\": [", "        1", "    ],", "    \"b\": 2", "}"},
         0,
         {"{", "~"}},
        {"a closing line after empty lines of the run", {"f(", "    a,", "", ")", "g"}, 0, {"f(", "g", "~"}},
        {"brackets closing one after the other", {"f({", "    a", "}", ")", "g"}, 0, {"f({", "g", "~"}},
        {"an else between two blocks goes on with the second",
         {"if (x) {", "    a;", "} else {", "    b;", "}", "z;"},
         0,
         {"if (x) {", "z;", "~"}},
        {"a closing line less indented than the head stays",
         {"    f(", "        a,", ")", "g"},
         0,
         {"    f(", ")", "g", "~"}},
        {"a closing line with no indented run before it stays",
         {"    a", "b", "    ]", "c"},
         0,
         {"    a", "    ]", "c", "~"}},
        {"a line that closes a bracket after other text stays",
         {"f(", "    a,", "x)", "g"},
         0,
         {"f(", "x)", "g", "~"}},
        {"from a line inside, the run's own closing line",
         {"class A:", "    def f(", "        a,", "    ):", "        pass",
          "    def g(self):", "        pass"},
         1,
         {"class A:", "    def f(", "    def g(self):", "        pass", "~"}},
    };
    for (const bracket_case& c : cases) {
        start_with(c.text);
        for (int i = 0; i < c.at; ++i) keys("j");
        keys("f");
        run();
        for (size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(row(static_cast<int>(r)), c.rows[r]) << c.what << " row " << r;
        int head_col = static_cast<int>(c.text[c.at].find_first_not_of(' '));
        EXPECT_TRUE(attr(c.at, head_col).reverse) << c.what;  // the fold line is drawn as one
        EXPECT_EQ(text_order(), c.text) << c.what;
        EXPECT_EQ(check_records(), "") << c.what;
        TearDown();
    }
}

TEST_F(FoldTest, FoldByIndentationMakesNothing) {
    struct none_case {
        const char* what;
        std::vector<std::string> text;
        int at;
        int info_changed;
    };
    const none_case cases[] = {
        {"only an empty line follows", {"x", ""}, 0, 1},
        {"the last line", {"x", "y"}, 1, 1},
        {"an empty line", {"", "  y", "z"}, 0, 1},
    };
    for (const none_case& c : cases) {
        start_with(c.text);
        go(c.at);
        indent_snap();
        EXPECT_EQ(buf->snap_cnt, 0) << c.what;
        EXPECT_EQ(visible(), c.text) << c.what;
        EXPECT_EQ(buf->info_changed, c.info_changed) << c.what;
        TearDown();
    }
}

TEST_F(FoldTest, FOnAViewOnlyBufferLeavesInfoChanged) {
    start_with({"x", ""});
    buf->editable = 0;
    indent_snap();
    EXPECT_EQ(buf->info_changed, 0);
}

TEST_F(FoldTest, FAndFOpenAFoldLine) {
    for (void (*cmd)() : {indent_snap, block_snap}) {
        start_with({"head", "  a", "  b", "tail"});
        fold(0, 2);
        cmd();
        EXPECT_EQ(buf->snap_cnt, 0);
        EXPECT_EQ(visible(), (std::vector<std::string>{"head", "  a", "  b", "tail"}));
        EXPECT_EQ(check_records(), "");
        TearDown();
    }
}

// F stops on an empty line before it would open a fold there; f opens it.
TEST_F(FoldTest, FStopsOnAFoldLineWithoutTextAndfOpensIt) {
    start_with({"", "  a", "b"});
    fold(0, 1);
    buf->info_changed = 0;
    block_snap();
    EXPECT_EQ(buf->snap_cnt, 1);
    EXPECT_EQ(buf->vis_cnt, 2);
    EXPECT_EQ(buf->info_changed, 0);
    indent_snap();
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(buf->vis_cnt, 3);
    EXPECT_EQ(check_records(), "");
}

// When f or F then stops without folding, the region they cleared is no
// longer shown.
TEST_F(FoldTest, ARegionClearedByAFoldCommandLeavesTheScreen) {
    for (const char* k : {"f", "F"}) {
        start_with({"one", "two"});
        keys("bsjbe");
        run();
        ASSERT_TRUE(attr(0, 0).reverse) << k;
        keys(k);  // on the last line: no fold
        run();
        EXPECT_FALSE(attr(0, 0).reverse) << k;
        EXPECT_FALSE(attr(1, 0).reverse) << k;
        EXPECT_EQ(buf->snap_cnt, 0) << k;
        TearDown();
    }
}

TEST_F(FoldTest, FTakesAFoldLineWithWhatItHides) {
    start_with({"f", "  a", "    b", "    c", "  d", "g"});
    go(1);
    indent_snap();  // a hides b c
    ASSERT_EQ(buf->snap_cnt, 1);
    go(0);
    indent_snap();
    EXPECT_EQ(visible(), (std::vector<std::string>{"f", "g"}));
    EXPECT_EQ(buf->first_snap->next->hidden_cnt, 2);  // a(b c) and d
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, FAndFClearTheBlockRegion) {
    for (void (*cmd)() : {indent_snap, block_snap}) {
        start_with({"f {", "  a", "}", "z"});
        mark_blok(buf, line(1), 1, 0);
        mark_blok(buf, line(3), 2, 1);
        ASSERT_TRUE(line(2)->flags & L_BLOK);
        cmd();
        EXPECT_EQ(buf->blok->bloked, 0);
        EXPECT_EQ(buf->blok->first_line, nullptr);
        EXPECT_EQ(check_records(), "");
        TearDown();
    }
}

// F: the reach by braces, from the current (first) line.
TEST_F(FoldTest, FoldByLogic) {
    struct F_case {
        const char* what;
        std::vector<std::string> text;
        std::vector<std::string> visible;
    };
    const F_case cases[] = {
        {"heading, then a block of five lines",
         {"int f()", "{", "  a;", "  b;", "  c;", "}", "next"},
         {"int f()", "next"}},
        {"opening brace on the line hides down to its match",
         {"if (x) {", "  a;", "}", "b"},
         {"if (x) {", "b"}},
        {"a brace in a string is not counted", {"f {", "  s = \"}\";", "}", "z"}, {"f {", "z"}},
        {"a brace in a comment is not counted", {"f {", "  /* } */", "}", "z"}, {"f {", "z"}},
        {"a comment spans lines", {"f {", "  /* start", "  } still", "  end */", "}", "z"}, {"f {", "z"}},
        {"a double quote between single quotes opens nothing",
         {"f {", "  c = '\"';", "}", "z"},
         {"f {", "z"}},
        {"a brace between single quotes is not counted", {"f {", "  c = '}';", "}", "z"}, {"f {", "z"}},
        {"an unclosed brace hides to the end", {"f {", "  a", "  b"}, {"f {"}},
        {"nested blocks close at the outer brace", {"f {", "  if {", "  }", "}", "z"}, {"f {", "z"}},
    };
    for (const F_case& c : cases) {
        start_with(c.text);
        block_snap();
        EXPECT_EQ(visible(), c.visible) << c.what;
        EXPECT_EQ(text_order(), c.text) << c.what;
        EXPECT_EQ(check_records(), "") << c.what;
        TearDown();
    }
}

TEST_F(FoldTest, FoldByLogicMakesNothing) {
    struct none_case {
        const char* what;
        std::vector<std::string> text;
        int info_changed;
    };
    const none_case cases[] = {
        {"an else between two blocks", {"} else {", "  a", "}"}, 1},
        {"braces closing on their own line", {"x = {1};", "y"}, 1},
        {"an empty line", {"", "{", "}"}, 0},
        {"the only line", {"f {"}, 1},
    };
    for (const none_case& c : cases) {
        start_with(c.text);
        block_snap();
        EXPECT_EQ(buf->snap_cnt, 0) << c.what;
        EXPECT_EQ(visible(), c.text) << c.what;
        EXPECT_EQ(buf->info_changed, c.info_changed) << c.what;
        TearDown();
    }
}

// F does not scan a fold line met below: its braces and hidden lines are skipped.
TEST_F(FoldTest, FoldByLogicTakesAFoldLineUnscanned) {
    start_with({"f", "{", "  g {", "  }", "}", "z"});
    go(2);
    block_snap();  // g { hides }
    ASSERT_EQ(buf->snap_cnt, 1);
    go(0);
    block_snap();
    EXPECT_EQ(visible(), (std::vector<std::string>{"f", "z"}));
    EXPECT_EQ(check_records(), "");
}

TEST(BlockTest, ScannerStateCarriesAcrossLines) {
    struct scan_case {
        const char* text;
        int opened;
        int depth, comment, single, dbl;
    };
    const scan_case cases[] = {
        {"a { b", 1, 1, 0, 0, 0},      {"} {", 1, 0, 0, 0, 0},        {"}", 0, -1, 0, 0, 0},
        {"\"{\" '{'", 0, 0, 0, 0, 0},  {"/* {", 0, 0, 1, 0, 0},       {"/* */ {", 1, 1, 0, 0, 0},
        {"x = \"open", 0, 0, 0, 0, 1}, {"c = '\"' {", 1, 1, 0, 0, 0}, {"'it", 0, 0, 0, 1, 0},
        {"/*/ {", 1, 1, 0, 0, 0},
    };
    for (const scan_case& c : cases) {
        snp.in_block = snp.in_comment = snp.in_single = snp.in_double = 0;
        std::string s = c.text;
        std::vector<char> rec(FULL_HEADER + s.size());
        auto* l = reinterpret_cast<line_rec*>(rec.data());
        l->len = static_cast<int>(s.size());
        l->indent = 0;
        s.copy(l->text(), s.size());
        EXPECT_EQ(block_test(l), c.opened) << c.text;
        EXPECT_EQ(snp.in_block, c.depth) << c.text;
        EXPECT_EQ(snp.in_comment, c.comment) << c.text;
        EXPECT_EQ(snp.in_single, c.single) << c.text;
        EXPECT_EQ(snp.in_double, c.dbl) << c.text;
    }
    snp.in_block = snp.in_comment = snp.in_single = snp.in_double = 0;
}

// A fold line replaced by a larger record keeps its fold.
TEST_F(FoldTest, GrowingAFoldLineMovesItsFold) {
    start_with({"ab", "  x", "  y", "z"});
    fold(0, 2);
    line_rec* old = line(0);
    std::string more(300, 'q');
    line_rec* grown = stuff_chars_in_line(buf, old, 1, more.data(), static_cast<int>(more.size()));
    ASSERT_NE(grown, nullptr);
    on_line = grown;
    EXPECT_NE(find_snap(buf, grown), nullptr);
    EXPECT_EQ(find_snap(buf, grown)->fold_line, grown);
    EXPECT_EQ(check_records(), "");
    unsnap(buf, grown);
    EXPECT_EQ(visible(), (std::vector<std::string>{"a" + more + "b", "  x", "  y", "z"}));
    EXPECT_EQ(check_records(), "");
}

TEST_F(FoldTest, MoveFoldLineRetargetsTheRecord) {
    start_with({"head", "  a", "tail"});
    fold(0, 1);
    line_rec* old = line(0);
    // a replacement record taking the fold line's place, as a column edit makes
    line_rec* nw = add_line(buf, nullptr, old->text(), old->indent, old->len);
    nw->next = old->next;
    nw->next->prev = nw;
    nw->flags = old->flags;
    --buf->line_cnt;
    --buf->vis_cnt;
    on_line = first_screen_line = nw;
    move_fold_line(buf, old, nw);
    free_line(old);
    ASSERT_NE(find_snap(buf, nw), nullptr);
    EXPECT_EQ(find_snap(buf, nw)->fold_line, nw);
    EXPECT_EQ(find_snap(buf, nw)->first_hidden->prev, nw);
    EXPECT_EQ(check_records(), "");
    unsnap(buf, nw);
    EXPECT_EQ(visible(), (std::vector<std::string>{"head", "  a", "tail"}));
}

TEST_F(FoldTest, ReleaseSnapsForgetsEveryFold) {
    start_with(numbered(6));
    fold(3, 1);
    fold(1, 1);
    fold(0, 2);  // l0 hides l1(l2) l3(l4)
    std::vector<line_rec*> lines;
    for (line_rec* l = buf->first_line; l;) {
        lines.push_back(l);
        l = (l->flags & L_SNAP) ? find_snap(buf, l)->first_hidden : l->next;
    }
    release_snaps(buf);
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(buf->first_snap, nullptr);
    EXPECT_EQ(buf->last_snap, nullptr);
    for (line_rec* l : lines) EXPECT_EQ(find_snap(buf, l), nullptr);
    // lay the lines out flat again so that the buffer can be freed
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i]->flags &= ~L_SNAP;
        lines[i]->next = i + 1 < lines.size() ? lines[i + 1] : nullptr;
    }
    buf->vis_cnt = buf->line_cnt;
    buf->last_line = lines.back();
}

TEST_F(FoldTest, KillingABufferDropsOnlyItsFoldsFromTheIndex) {
    start_with(numbered(4));
    fold(0, 2);
    buf_rec* other = harness_extra_buffer({"x", "y", "z"}, "other");
    add_snap(other, other->first_line, other->first_line->next, 1);
    ASSERT_EQ(snp.by_line.size(), 2u);
    kill_buf(buf);
    EXPECT_EQ(snp.by_line.size(), 1u);
    ASSERT_NE(find_snap(other, other->first_line), nullptr);
    EXPECT_EQ(find_snap(other, other->first_line)->hidden_cnt, 1);
}

// Random folding and opening: the text-order walk always meets every line once
// in file order and the records stay sound.
TEST_F(FoldTest, RandomFoldingKeepsTheTextOrder) {
    const int total = 60;
    start_with(numbered(total));
    std::mt19937 rng(20261222);
    for (int step = 0; step < 400; ++step) {
        int vis = buf->vis_cnt;
        int n = static_cast<int>(rng() % vis);
        line_rec* l = line(n);
        int what = static_cast<int>(rng() % 10);
        if (what < 5) {
            if (l->flags & L_SNAP || n == vis - 1) continue;
            fold(n, 1 + static_cast<int>(rng() % std::min(vis - 1 - n, 6)));
        } else if (what < 7) {
            unsnap(buf, l);
        } else if (what == 7) {
            go(n);
            toggle_folding(1);
            toggle_folding(1);
            go(0);  // the folds made above by hand do not move the cursor
        } else {
            go(n);
            if (what == 8)
                indent_snap();
            else
                block_snap();
            go(0);
        }
        ASSERT_EQ(text_order(), numbered(total)) << "step " << step;
        ASSERT_EQ(check_records(), "") << "step " << step;
    }
}

// Through the keys: fold, open, Ctrl-F and back, with the records checked
// after every key.
TEST_F(FoldTest, KeysFoldOpenAndToggle) {
    start_with({"int main()", "{", "    a;", "    b;", "}", "tail"});
    keys("F");
    run();
    EXPECT_EQ(row(0), "int main()");
    EXPECT_EQ(row(1), "tail");
    EXPECT_EQ(attr(0, 0).reverse, true);  // the fold line is highlighted
    EXPECT_EQ(attr(1, 0).reverse, false);
    keys("\x06");
    run();
    EXPECT_EQ(row(1), "{");
    EXPECT_EQ(row(5), "tail");
    EXPECT_EQ(row(pbot), "All folds temporarily removed");
    EXPECT_EQ(attr(0, 0).reverse, false);
    keys("jjj\x06");
    run();
    EXPECT_EQ(row(1), "tail");
    EXPECT_EQ(row(pbot), "All folds restored");
    EXPECT_EQ(on_lnum, 0);
    EXPECT_EQ(cursor_row(), 0);
    keys("f");  // on a fold line: opens it
    run();
    EXPECT_EQ(row(2), "    a;");
    EXPECT_EQ(buf->snap_cnt, 0);
    keys("jjf");  // the first line of another indent always goes too
    run();
    EXPECT_EQ(row(2), "    a;");
    EXPECT_EQ(row(3), "tail");
    EXPECT_TRUE(attr(2, 4).reverse);
    EXPECT_FALSE(attr(2, 0).reverse);  // the indent is not highlighted
}

TEST_F(FoldTest, KeysCtrlFRestoresBeforeASwitchAndComesBackCollapsed) {
    start_with({"a", "  b", "  c", "d"});
    harness_extra_buffer({"other"}, "other");
    keys("f\x06");
    run();
    ASSERT_EQ(fold_flag, 0);
    keys(" ");  // next buffer: the folds are put back silently first
    run();
    EXPECT_EQ(fold_flag, 1);
    EXPECT_EQ(row(0), "other");
    EXPECT_EQ(row(pbot).find("All folds"), std::string::npos);
    EXPECT_EQ(buf->snap_cnt, 1);
    EXPECT_EQ(buf->vis_cnt, 2);
    keys(" ");
    run();
    EXPECT_EQ(row(0), "a");
    EXPECT_EQ(row(1), "d");
}

}  // namespace
