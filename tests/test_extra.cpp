// The extra menu with global delete and Vdelete, and the information
// screens: the = position line, the X buffer list and the ? cheat sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blok.h"
#include "buffer_test.h"
#include "harness.h"
#include "misc.h"
#include "output.h"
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

// Lines holding the string hidden in folds are told: those Delete leaves in
// a fold whose fold line stays, those Vdelete takes with a fold whose fold
// line goes. H at the question judges the hidden lines too and closes the
// folds again over what stays.
struct hidden_delete_case {
    const char* what;
    bool folded;
    std::string keys;                // after "-"
    std::vector<std::string> after;  // text order, each fold line with its size
    std::string told;                // the message line after; empty: the status line
};

TEST_F(ExtraTest, LinesHiddenInFoldsAreToldAndHJudgesThem) {
    const std::vector<std::string> text = {"debug = 1", "def f():", "    print(\"debug\")",
                                           "    x = 1", "y = 2",   "def debug():", "    pass"};
    const hidden_delete_case cases[] = {
        {"Delete leaves the hidden line", true, "ddebug\ryn",
         {"def f():|2", "    print(\"debug\")", "    x = 1", "y = 2"},
         "deleted 2 lines, 1 more hidden in folds"},
        {"Delete with H takes it, the fold closed over what stays", true, "ddebug\rhn",
         {"def f():|1", "    x = 1", "y = 2"}, ""},
        {"Vdelete takes it with its fold", true, "vdebug\ryn", {"debug = 1", "def debug():|1", "    pass"},
         "deleted 2 lines, with 1 hidden in folds that held the string"},
        {"Vdelete with H keeps it under its fold line", true, "vdebug\rHn",
         {"debug = 1", "def f():|1", "    print(\"debug\")", "def debug():"}, ""},
        {"no folds: Delete as always", false, "ddebug\ryn", {"def f():", "    x = 1", "y = 2", "    pass"}, ""},
        {"no folds: H the same", false, "ddebug\rhn", {"def f():", "    x = 1", "y = 2", "    pass"}, ""},
        {"no folds: Vdelete as always", false, "vdebug\ryn",
         {"debug = 1", "    print(\"debug\")", "def debug():"}, ""},
    };
    for (const hidden_delete_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(text);
        if (c.folded) {
            fold(buf, 5, 1);
            fold(buf, 1, 2);
        }
        redraw_screen(0);
        keys("-" + c.keys);
        run();
        EXPECT_EQ(check_records(), "");
        EXPECT_EQ(text_order_with_sizes(buf), c.after);
        if (c.told.empty())
            EXPECT_TRUE(message_line_free()) << row(24);
        else
            EXPECT_EQ(row(24), c.told);
        EXPECT_EQ(on_lnum, 0);
        EXPECT_EQ(bells(), 0);
        TearDown();
    }
    start_with(text);
    global('d', "debug", "h\r");
    EXPECT_EQ(times_written("Delete all lines that contain the string (H-hidden too)?[N]"), 1);
    global('v', "debug", "n");
    EXPECT_EQ(times_written("Delete all lines that DO NOT contain the string (H-hidden too)?[N]"), 1);
}

// Folds inside folds: each one looked into is closed again over what stays;
// one left empty is gone; one U gives everything back.
TEST_F(ExtraTest, HiddenLinesOfNestedFoldsAndUndo) {
    start_with({"a {", "  b {", "    foo", "    bar", "  }", "  c {", "    foo", "  }", "}", "z"});
    fold(buf, 5, 1);  // c hides its foo
    fold(buf, 1, 3);  // b hides foo, bar, }
    fold(buf, 0, 4);  // a hides b, c, } and }
    const std::vector<std::string> folded = text_order_with_sizes(buf);
    global('d', "foo", "hn");
    EXPECT_EQ(text_order_with_sizes(buf),
              (std::vector<std::string>{"a {|4", "  b {|2", "    bar", "  }", "  c {", "  }", "}", "z"}));
    EXPECT_EQ(trash->line_cnt, 2);
    keys("U");
    run();
    EXPECT_EQ(text_order_with_sizes(buf), folded);
    EXPECT_EQ(check_records(), "");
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

// An empty buffer's cursor stands on line 1, in the window and in the file
// alike, as the status line says.
TEST_F(ExtraTest, PositionLineInAnEmptyBuffer) {
    struct empty_case {
        const char* what;
        std::vector<std::string> text;
        const char* keys;
        const char* shown;
    };
    const empty_case cases[] = {
        {"a buffer with no lines", {}, "=", "-> (1 ) LINE=1/1  FILE LINE=1  CPOS=1/1  FILE=SCRATCH2 <-"},
        {"a buffer whose only line was deleted",
         {"x"},
         "D=",
         "->*(1 ) LINE=1/1  FILE LINE=1  CPOS=1/1  FILE=SCRATCH2 <-"},
    };
    for (const empty_case& c : cases) {
        start_with(c.text);
        keys(c.keys);
        run();
        ASSERT_EQ(buf->line_cnt, 0) << c.what;
        EXPECT_EQ(row(24), c.shown) << c.what;
        for (int r = 0; r < 24; ++r) EXPECT_TRUE(row(r).empty() || row(r) == "~") << c.what << " row " << r;
        TearDown();
    }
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

// The pages of the sheet on a rows x cols screen: ? and then k keys shows
// page k, until the window is back. Each page's rows joined by blanks.
std::vector<std::string> sheet_pages(int rows, int cols) {
    std::vector<std::string> pages;
    for (int k = 0; k < 60; ++k) {
        harness_start(rows, cols);
        harness_buffer({"one", "two"});
        keys("?" + std::string(size_t(k), ' '));
        run();
        bool back = row(0) == "one";
        std::string text;
        for (int r = 0; r < rows; ++r) text += row(r) + " ";
        reset_editing_state();
        if (back) break;
        pages.push_back(text);
    }
    return pages;
}

// Runs of blanks as one.
std::string squeezed(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

// Without any blanks: a phrase broken over rows reads whole.
std::string unbroken(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// On every screen the editor draws on, the sheet fits: the headings and the
// closing row whole on each page, the body over as many pages as it takes,
// and it names the commands as they are.
TEST_F(ExtraTest, CheatSheetFitsAnyScreenAndTellsTheTruth) {
    const struct {
        int rows, cols;
    } screens[] = {{25, 80}, {12, 40}, {12, 20}, {3, 80}};
    const char* const truths[] = {
        "mk-kill",       "x-filter the block through sortit or fmtit", "-d/-v: global delete/vdelete",
        "g #n-go to line n of the file", "E-next error line",      "!<command-its output to a buffer",
        "F-fold by braces", "=-position (visible and file line)",
    };
    for (const auto& sc : screens) {
        SCOPED_TRACE(std::to_string(sc.rows) + "x" + std::to_string(sc.cols));
        std::vector<std::string> pages = sheet_pages(sc.rows, sc.cols);
        ASSERT_FALSE(pages.empty());
        std::string all;  // the body, the pages' headings and closing rows left out
        for (const std::string& page : pages) {
            std::string body = unbroken(page);
            for (const char* banner : {"Toplevelcheatsheetfor", "PLISSED.", "--Hitanykeytocontinue--",
                                       "Whereappropriate,additionalpromptswillappearintheprogram."}) {
                size_t at = body.find(banner);
                if (at != std::string::npos) body.erase(at, std::strlen(banner));
            }
            all += body;
            if (sc.rows > 3) {
                EXPECT_NE(squeezed(page).find("Top level cheat sheet for"), std::string::npos) << page;
            }
            if (sc.cols >= 27) {
                EXPECT_NE(page.find("--Hit any key to continue--"), std::string::npos) << page;
            }
        }
        for (const char* t : truths) EXPECT_NE(all.find(unbroken(t)), std::string::npos) << t;
        if (sc.rows == 25) {
            EXPECT_EQ(pages.size(), 1u);
        }
        EXPECT_EQ(all.find("unimplemented"), std::string::npos);
        EXPECT_EQ(all.find("md-"), std::string::npos);
    }
}

TEST_F(ExtraTest, CheatSheetLooksAsBeforeOnAFullScreen) {
    start_with({"one", "two"});
    keys("?");
    run();
    EXPECT_EQ(row(0), "                    Top level cheat sheet for PLISSED.");
    EXPECT_TRUE(attr(0, 0).reverse);
    EXPECT_TRUE(attr(1, 0).reverse);
    EXPECT_EQ(row(8), " SEARCHES: ^n/^p-next/prev word, /-forward, \\-reverse, ^e-exact/inclusive");
    EXPECT_FALSE(attr(8, 1).reverse);
    EXPECT_EQ(row(24), "                          --Hit any key to continue--");
    EXPECT_TRUE(attr(24, 0).reverse);

    start_with({"one", "two"});
    keys("?j");
    run();
    EXPECT_EQ(row(0), "one");
    EXPECT_EQ(row(1), "two");
    EXPECT_EQ(on_lnum, 0);
}

// Escape leaves on any page.
TEST_F(ExtraTest, CheatSheetEscapeLeaves) {
    for (const char* k : {"?\x1b", "? \x1b"}) {
        start_with({"one"}, 12);
        keys(k);
        run();
        EXPECT_EQ(row(0), "one") << k;
        TearDown();
    }
}

// Lines of the block region go like any other; an end that goes moves to its
// neighbour, which joins the region.
TEST_F(ExtraTest, DeletingAnEndOfTheRegion) {
    start_with({"a", "x 1", "b", "x 2", "c"});
    mark_blok(buf, nth_line(buf, 1), 1, 0);
    mark_blok(buf, nth_line(buf, 3), 2, 4);
    global('d', "x", "yn");
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(line_text(buf->blok->first_line), "a");
    EXPECT_EQ(line_text(buf->blok->last_line), "c");
}

}  // namespace
