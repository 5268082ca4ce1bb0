// The extra menu with global delete and Vdelete, and the information
// screens: the = position line, the X buffer list and the ? cheat sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blok.h"
#include "buffer_test.h"
#include "harness.h"
#include "misc.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

class ExtraTest : public BufferTest {
   protected:
    // - then the menu key, the string and the answers.
    void global(char which, const std::string& s, const std::string& answers) {
        keys(std::string("-") + which + s + "\r" + answers);
        run();
        EXPECT_EQ(check_records(), "");
    }
};

const std::vector<std::string> FOLDED = {"foo 1", "{ foo", "  in",   "}",     "bar {",
                                         "  foo", "}",     "foobar", "x foo("};

// Lines 1 to 3 folded under "{ foo", lines 4 to 6 under "bar {".
void fold_both(buf_rec* buf) {
    add_snap(buf, nth_line(buf, 1), nth_line(buf, 3), 2);
    add_snap(buf, nth_line(buf, 2), nth_line(buf, 4), 2);
}

struct delete_case {
    const char* what;
    char which;
    const char* answers;  // confirmation, then exact
    std::vector<std::string> left;
    int trash_lines;
};

TEST_F(ExtraTest, DeleteAndVdelete) {
    const delete_case cases[] = {
        {"delete, substrings", 'd', "yn", {"bar {"}, 6},
        {"delete, whole words", 'D', "yy", {"bar {", "foobar"}, 5},
        {"vdelete, substrings", 'v', "yn", {"foo 1", "{ foo", "foobar", "x foo("}, 3},
        {"vdelete, whole words", 'V', "y\r", {"foo 1", "{ foo", "x foo("}, 4},
    };
    for (const delete_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(FOLDED);
        fold_both(buf);
        go(3);
        global(c.which, "foo", c.answers);
        EXPECT_EQ(visible_lines(buf), c.left);
        EXPECT_EQ(trash->line_cnt, c.trash_lines);
        EXPECT_EQ(on_lnum, 0);
        EXPECT_EQ(on_line, buf->first_line);
        TearDown();
    }
}

TEST_F(ExtraTest, AStringThatOccursNowhere) {
    start_with({"a", "b"});
    global('d', "zz", "yy");
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(buf->text_changed, 1);
    global('v', "zz", "yy");
    EXPECT_EQ(buf->line_cnt, 0);
    EXPECT_EQ(on_line, nullptr);
    EXPECT_EQ(visible_lines(trash), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ExtraTest, InTheTrashCanLinesGoForGood) {
    start_with({"foo", "bar"});
    global('v', "zz", "yy");
    keys("T");
    run();
    ASSERT_EQ(on_buf, trash);
    global('d', "foo", "yy");
    EXPECT_EQ(visible_lines(trash), std::vector<std::string>{"bar"});
}

struct quiet_case {
    const char* what;
    std::string keys;
};

TEST_F(ExtraTest, LeavingQuietlyAndRefusals) {
    const quiet_case cases[] = {
        {"Escape at the string", "-d" + ESC}, {"empty string", "-v\r"},
        {"not confirmed", "-dfoo\rn"},        {"Escape at the menu", "-" + ESC},
        {"another key at the menu", "-z"},
    };
    for (const quiet_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with({"foo", "bar"});
        keys(c.keys);
        run();
        EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"foo", "bar"}));
        EXPECT_EQ(bells(), 0);
        EXPECT_EQ(buf->text_changed, 0);
        TearDown();
    }
    start_with({"foo"});
    buf->editable = 0;
    keys("-d");
    run();
    EXPECT_EQ(row(24), "Can't do that to a read only buffer [hit a key]");
    keys(" ");
    run();
    EXPECT_EQ(visible_lines(buf), std::vector<std::string>{"foo"});
}

TEST_F(ExtraTest, KillTheBufferAsksFirst) {
    start_with({"text"});
    keys("-kn");
    run();
    EXPECT_EQ(buf_cnt, 2);
    keys("-Ky");
    run();
    EXPECT_EQ(buf_cnt, 1);
    EXPECT_EQ(on_buf, trash);
    EXPECT_EQ(check_records(), "");
}

// ---- information screens ----

// The screens wait for a key: each case types its keys from a fresh start and
// looks at the screen where the script ends.

std::vector<std::string> ten_lines() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) lines.push_back("line number " + std::to_string(i));
    return lines;
}

TEST_F(ExtraTest, PositionLine) {
    start_with(ten_lines());
    go(4, 10);
    keys("=");
    run();
    EXPECT_EQ(row(24), "-> (1 ) LINE=5/5  FILE LINE=5  CPOS=11/11  FILE=SCRATCH2 <-");
    EXPECT_TRUE(attr(24, 0).reverse);
    EXPECT_EQ(row(4), "line number 5");

    start_with(ten_lines());
    buf->text_changed = 1;
    go(4, 10);
    keys("=");
    run();
    EXPECT_EQ(row(24).substr(0, 8), "->*(1 ) ");

    // The key after it clears it and does its own work.
    start_with(ten_lines());
    go(4, 10);
    keys("=j");
    run();
    EXPECT_EQ(row(24).find("->"), std::string::npos);
    EXPECT_EQ(on_lnum, 5);
}

// Below a fold the file's numbering runs ahead of the visible one.
TEST_F(ExtraTest, PositionLineCountsHiddenLinesInTheFileLine) {
    start_with(ten_lines());
    add_snap(buf, nth_line(buf, 1), nth_line(buf, 4), 3);
    go(3, 0);
    keys("=");
    run();
    EXPECT_EQ(row(24).substr(0, 32), "-> (1 ) LINE=4/4  FILE LINE=7  C");
}

TEST_F(ExtraTest, PositionLineInAnEmptyBuffer) {
    start_with({});
    keys("=");
    run();
    EXPECT_EQ(row(24).substr(0, 33), "-> (1 ) LINE=1/1  FILE LINE=0  CP");
    for (int r = 0; r < 24; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(ExtraTest, BufferList) {
    const std::vector<std::string> first = {"  indented current line here", "two"};
    start_with(first);
    harness_extra_buffer({"other"}, "second.txt");
    keys(" X");
    run();
    EXPECT_EQ(row(0), "                      Buffer Info");
    EXPECT_TRUE(attr(0, 0).reverse);
    EXPECT_EQ(row(1), "  B# lines line# col row   first part of line              name");
    EXPECT_EQ(row(2), "  -- ----- ----- --- ---  --------------------  -----------------------------");
    EXPECT_EQ(row(3), "   0     0     1   0   0                        TRASH_CAN");
    EXPECT_EQ(row(4), "   1     2     1   0   0  indented current lin  SCRATCH2");
    EXPECT_EQ(row(5), "   2     1     1   0   0  other                 second.txt");
    EXPECT_TRUE(attr(5, 1).reverse);
    EXPECT_FALSE(attr(4, 1).reverse);
    EXPECT_EQ(row(6), " Current buffer: #marks=0  #folds=0  #w/lrelates= 0/0  #vlines=1");
    EXPECT_EQ(row(24), "--Hit any key to continue--");
    EXPECT_EQ(cursor_col(), 30);

    start_with(first);
    harness_extra_buffer({"other"}, "second.txt");
    keys(" Xj");
    run();
    EXPECT_EQ(row(0), "other");
    EXPECT_EQ(on_lnum, 0);
}

// More buffers than rows: a page at a time.
TEST_F(ExtraTest, BufferListPages) {
    auto start = [this] {
        start_with({"a"});
        for (int i = 0; i < 22; ++i) harness_extra_buffer({"b"}, ("buf" + std::to_string(i)).c_str());
    };
    start();
    keys("X");
    run();
    EXPECT_EQ(row(22).substr(0, 4), "  19");
    EXPECT_EQ(row(23).substr(0, 16), " Current buffer:");
    start();
    keys("X ");
    run();
    EXPECT_EQ(row(3).substr(0, 4), "  20");
    EXPECT_EQ(row(6).substr(0, 4), "  23");
    EXPECT_EQ(row(7).substr(0, 16), " Current buffer:");
    start();
    keys("X  ");
    run();
    EXPECT_EQ(row(0), "a");
    start();
    keys("X\x1b");
    run();
    EXPECT_EQ(row(0), "a");
}

TEST_F(ExtraTest, CheatSheet) {
    start_with({"one", "two"});
    keys("?");
    run();
    EXPECT_EQ(row(0), "                    Top level cheat sheet for PLISSED.");
    EXPECT_TRUE(attr(0, 0).reverse);
    EXPECT_TRUE(attr(1, 0).reverse);
    EXPECT_EQ(row(7), " |SEARCHES: ^n/^p-find next/prev word, /-forward, \\-reverse, ^e-exactmode  |");
    EXPECT_FALSE(attr(7, 1).reverse);
    EXPECT_EQ(row(20), " |          '['/']'-start/stop key training, e-execute trained sequence    |");
    EXPECT_EQ(row(21), "                          --Hit any key to continue--");
    EXPECT_TRUE(attr(21, 0).reverse);

    start_with({"one", "two"});
    keys("?j");
    run();
    EXPECT_EQ(row(0), "one");
    EXPECT_EQ(row(1), "two");
    EXPECT_EQ(on_lnum, 0);
}

TEST_F(ExtraTest, CheatSheetOnAShortScreen) {
    const struct {
        std::string keys;
        int row;
        const char* text;
    } pages[] = {
        {"?", 2, " |MOVEMENT: k-up, j-down, h-left, l-right, K/J/H/L for page movement       |"},
        {"?", 11, "                          --Hit any key to continue--"},
        {"? ", 2, " |BLOCKS  : b-Go to block options (define start/end, moving, copying, etc) |"},
        {"? ", 10, " |EXTRAS  : Q-quit, !-run program/shell, x-execute macro (unimplemented)   |"},
        {"? ", 11, "                          --Hit any key to continue--"},
        {"?  ", 2, " |          '['/']'-start/stop key training, e-execute trained sequence    |"},
        {"?  ", 3, "                          --Hit any key to continue--"},
        {"?  ", 0, "                    Top level cheat sheet for PLISSED."},
        {"?   ", 0, "one"},
        {"?\x1b", 0, "one"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.keys + " row " + std::to_string(p.row));
        start_with({"one"}, 12);
        keys(p.keys);
        run();
        EXPECT_EQ(row(p.row), p.text);
        TearDown();
    }
}

// Lines of the block region go like any other; an end that goes moves to its
// neighbour, which joins the region.
TEST_F(ExtraTest, DeletingAnEndOfTheRegion) {
    start_with({"a", "x 1", "b", "x 2", "c"});
    mark_blok(0, buf, nth_line(buf, 1), 1, 0);
    mark_blok(0, buf, nth_line(buf, 3), 2, 4);
    global('d', "x", "yn");
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(line_text(buf->blok->first_line), "a");
    EXPECT_EQ(line_text(buf->blok->last_line), "c");
}

}  // namespace
