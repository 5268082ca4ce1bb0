// The loop a programmer runs on a code base: file line numbers from other
// programs, Ctrl-F keeping the place, programmer's words for the searches,
// the status line that stays, and block transfers, substitutes and deletes
// that keep to what they were given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blok.h"
#include "buffer_test.h"
#include "harness.h"
#include "misc.h"
#include "records.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

class CodeWorkTest : public BufferTest {
   protected:
    line_rec* line(int n) const { return nth_line(buf, n); }

    void mark_lines(int first, int last) {
        mark_blok(0, buf, line(first), 1, 0);
        line_rec* l = line(last);
        mark_blok(0, buf, l, 2, l->indent + l->len + 1);
    }

    void done() {
        run();
        EXPECT_EQ(check_records(), "");
    }
};

// ---- review faults ----------------------------------------------------------

struct region_subs_case {
    const char* what;
    int first_col, last_col;  // the region on the line
    const char* to;
    const char* after;
};

// Occurrences are inside or outside the region by their columns before the
// line changed.
TEST_F(CodeWorkTest, BlockLimitedSubstituteKeepsToTheOriginalColumns) {
    const region_subs_case cases[] = {
        {"shorter: the foo at column 10 lies outside", 0, 8, "X", "X 3 X foo"},
        {"longer: the foo at column 6 lies inside", 0, 8, "XXXXX", "XXXXX 3 XXXXX foo"},
        {"equal length", 0, 8, "bar", "bar 3 bar foo"},
        {"start inside the line", 2, 12, "XXXXX", "foo 3 XXXXX XXXXX"},
    };
    for (const region_subs_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with({"foo 3 foo foo", "foo"});
        mark_blok(0, buf, line(0), 1, c.first_col);
        mark_blok(0, buf, line(0), 2, c.last_col);
        go(0);
        keys(std::string("Sfoo\r") + c.to + "\ryA");
        done();
        EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{c.after, "foo"}));
        reset_editing_state();
    }
}

struct own_line_case {
    const char* what;
    bool nested;     // the fold line holds a fold of its own
    const char* to;  // where the cursor goes before the move: "own", "up", "down"
    int folds;       // folds after the move
};

// A fold moved onto its own line, or a line up or down, keeps every fold.
TEST_F(CodeWorkTest, BlockMoveOfAFoldLineKeepsItsFolds) {
    const own_line_case cases[] = {
        {"nested, onto its own line", true, "own", 2},
        {"flat, onto its own line", false, "own", 1},
        {"nested, one line down", true, "down", 2},
        {"nested, one line up", true, "up", 2},
    };
    for (const own_line_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with({"above", "X {", "  inner {", "    a", "  }", "  b", "}", "below"});
        if (c.nested) add_snap(buf, line(2), line(3), 1);
        int run = c.nested ? 4 : 5;
        add_snap(buf, line(1), line(1 + run), run);
        ASSERT_EQ(buf->vis_cnt, 3);
        mark_lines(1, 1);
        go(std::string(c.to) == "own" ? 1 : std::string(c.to) == "down" ? 2 : 0);
        keys("bmc");
        done();
        EXPECT_EQ(buf->snap_cnt, c.folds);
        EXPECT_EQ(buf->line_cnt, 8);
        std::vector<std::string> order = text_order(buf);
        std::vector<std::string> want = {"above", "X {", "  inner {", "    a", "  }", "  b", "}", "below"};
        if (std::string(c.to) == "down") want = {"above", "below", "X {", "  inner {", "    a", "  }", "  b", "}"};
        if (std::string(c.to) == "up") want = {"above", "X {", "  inner {", "    a", "  }", "  b", "}", "below"};
        EXPECT_EQ(order, want);
        reset_editing_state();
    }
}

// A box inserted within a buffer that fits the window leaves every line shown.
TEST_F(CodeWorkTest, BoxInsertWithinTheBufferKeepsTheWindowAtTheTop) {
    start_with({"ab12cd", "ef34gh", "line three", "line four", "line five"});
    mark_blok(0, buf, line(0), 1, 2);
    mark_blok(0, buf, line(1), 2, 4);
    buf->blok->box = 1;
    go(3, 4);
    keys("bccy");
    done();
    EXPECT_EQ(scr_top, 0);
    EXPECT_EQ(row(0), "ab12cd");
    EXPECT_EQ(row(4), "line34 five");
    EXPECT_EQ(on_lnum, sy);
}

struct global_delete_case {
    const char* what;
    const char* keys;
    std::vector<std::string> after;
};

// A string that ends in a non-word character is a whole word where its word
// characters meet a boundary.
TEST_F(CodeWorkTest, ExactGlobalDeleteOfAStringEndingInAPunctuation) {
    const global_delete_case cases[] = {
        {"Vdelete keeps the lines holding foo(", "-vfoo(\ryy", {"a = foo(1);", "c = foo(2);"}},
        {"Delete takes the lines holding foo(", "-dfoo(\ryy", {"b = 0;", "d = xfoo(3);", "foo_bar"}},
        {"foo as a word is not part of xfoo or foo_bar", "-dfoo\ryy", {"b = 0;", "d = xfoo(3);", "foo_bar"}},
    };
    for (const global_delete_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with({"a = foo(1);", "b = 0;", "c = foo(2);", "d = xfoo(3);", "foo_bar"});
        keys(c.keys);
        done();
        EXPECT_EQ(visible_lines(buf), c.after);
        reset_editing_state();
    }
}

}  // namespace
