// The loop a programmer runs on a code base: file line numbers from other
// programs, Ctrl-F keeping the place, programmer's words for the searches,
// the status line that stays, and block transfers, substitutes and deletes
// that keep to what they were given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "file_io.h"
#include "buffer_test.h"
#include "harness.h"
#include "extra.h"
#include "help.h"
#include "misc.h"
#include "output.h"
#include "records.h"
#include "relate.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

class CodeWorkTest : public BufferTest {
   protected:
    void done() {
        run();
        EXPECT_EQ(check_records(), "");
    }
};

// A C file of 13 lines folded into 4 visible ones: f hides lines 3-6, g
// hides 8-12, and inside g the if hides 10-11.
const std::vector<std::string> C_FILE = {"int a;", "int f(void)", "{", "    int x = 0;", "    return x;",
                                         "}", "int g(void)", "{", "    if (a) {", "        a = 2;",
                                         "    }", "}", "int b;"};

buf_rec* fold_c_file(buf_rec* b) {
    add_snap(b, nth_line(b, 8), nth_line(b, 10), 2);
    add_snap(b, nth_line(b, 6), nth_line(b, 9), 3);
    add_snap(b, nth_line(b, 1), nth_line(b, 5), 4);
    return b;
}

// ---- file line numbers --------------------------------------------------------

struct file_line_case {
    const char* error_line;
    int lnum;           // visible line the cursor lands on
    const char* text;   // its text
    bool hidden;        // "Hidden in a fold."
};

const file_line_case FILE_LINE_CASES[] = {
    {"main.c:1:5: error: x", 0, "int a;", false},
    {"main.c:13:1: error: y", 3, "int b;", false},
    {"main.c:7:1: note: here", 2, "int g(void)", false},
    {"main.c:4:12: warning: z", 1, "int f(void)", true},
    {"main.c:10:9: error: nested", 2, "int g(void)", true},
    {"\"main.c\", line 13: error", 3, "int b;", false},
    {"\"main.c\", line 3: error", 1, "int f(void)", true},
    {"main.c:999:1: past the end", 3, "int b;", false},
};

// An error line's number counts every line of the file; a line hidden in a
// fold leaves the cursor on the outermost fold line, the fold closed; Pop
// comes back.
TEST_F(CodeWorkTest, ErrorLinesGoToTheFilesLineNumber) {
    for (const file_line_case& c : FILE_LINE_CASES) {
        SCOPED_TRACE(c.error_line);
        start_with({c.error_line});
        buf_rec* target = fold_c_file(harness_extra_buffer(C_FILE, "main.c"));
        keys("Rge");
        done();
        EXPECT_EQ(on_buf, target);
        EXPECT_EQ(on_lnum, c.lnum);
        EXPECT_EQ(line_text(on_line), c.text);
        EXPECT_EQ(target->snap_cnt, 3);
        EXPECT_EQ(row(pbot) == "Hidden in a fold. [hit a key]", c.hidden) << row(pbot);
        keys(std::string(c.hidden ? " " : "") + "Rp");
        done();
        EXPECT_EQ(on_buf, buf);
        reset_editing_state();
    }
}

// g counts visible lines; g #n goes to line n of the file.
TEST_F(CodeWorkTest, GoToTakesAVisibleOrAFileLineNumber) {
    struct go_case {
        const char* answer;
        int lnum;
        bool hidden;
    };
    const go_case cases[] = {
        {"3", 2, false}, {"#3", 1, true}, {"#7", 2, false}, {"#13", 3, false}, {"#11", 2, true}, {"#0", 0, false},
        {"#", 0, false},
    };
    for (const go_case& c : cases) {
        SCOPED_TRACE(c.answer);
        start_with(C_FILE);
        fold_c_file(buf);
        keys(std::string("g") + c.answer + "\r");
        done();
        EXPECT_EQ(on_lnum, c.lnum);
        EXPECT_EQ(row(pbot) == "Hidden in a fold. [hit a key]", c.hidden) << row(pbot);
        EXPECT_EQ(buf->snap_cnt, 3);
        reset_editing_state();
    }
}

// The second Ctrl-F keeps the cursor on its line, or on the outermost fold
// line that hides it again, with the window around it.
TEST_F(CodeWorkTest, CtrlFGivesThePlaceBack) {
    struct place_case {
        int open_lnum;  // the cursor's line while the folds are open
        int lnum;       // after they are restored
        const char* text;
    };
    const place_case cases[] = {
        {0, 0, "int a;"}, {12, 3, "int b;"}, {6, 2, "int g(void)"}, {3, 1, "int f(void)"}, {9, 2, "int g(void)"},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.open_lnum);
        start_with(C_FILE);
        fold_c_file(buf);
        keys("\x06");
        done();
        ASSERT_EQ(buf->vis_cnt, 13);
        go(c.open_lnum);
        keys("\x06");
        done();
        EXPECT_EQ(line_text(on_line), c.text);
        EXPECT_EQ(on_lnum, c.lnum);
        EXPECT_EQ(row(sy), c.text);
        reset_editing_state();
    }
}

// A long buffer: the line comes back to the middle of the window.
TEST_F(CodeWorkTest, CtrlFRestoreCentresTheWindowOnTheLine) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("l" + std::to_string(i));
    start_with(lines);
    add_snap(buf, line(0), line(99), 99);
    redraw_screen(0);
    keys("\x06");
    done();
    go(150);
    keys("\x06");
    done();
    EXPECT_EQ(line_text(on_line), "l150");
    EXPECT_EQ(on_lnum, 51);
    EXPECT_EQ(sy, pmid);
    EXPECT_EQ(row(pmid), "l150");
}

// ---- words ---------------------------------------------------------------------

struct word_case {
    const char* line;  // the cursor on its first character
    const char* keys;
    const char* wanted;  // what the command took for the word
};

// ^N, ^P and substitute's default take a programmer's word; ^V and the
// relations take a word that may name a file.
TEST_F(CodeWorkTest, SearchesTakeAProgrammersWordAndFileNamesKeepTheirs) {
    const word_case cases[] = {
        {"args.k = 1;", "\x0e", "args"},
        {"args.k = 1;", "\x10", "args"},
        {"foo_bar2(x)", "\x0e", "foo_bar2"},
        {"größe = 3", "\x0e", "größe"},
        {"a->b", "\x0e", "a"},
        {"'quoted'", "\x0e", ""},
    };
    for (const word_case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.keys);
        start_with({c.line, "end"});
        go(0, 0);
        lookfor[0] = 0;
        keys(c.keys);
        done();
        EXPECT_STREQ(on_word, c.wanted);
        if (*c.wanted) {
            EXPECT_STREQ(lookfor, c.wanted);
        }
        reset_editing_state();
    }
    start_with({"args.k = 1;"});
    keys("S\x1b");
    done();
    EXPECT_TRUE(written_in_order({"Change from [args]: "}));
    reset_editing_state();

    // ^V reads the file the dotted word names.
    start_with({"notes.txt here"});
    keys("\x16n");
    done();
    EXPECT_TRUE(written_in_order({"Can't open notes.txt. New file? [N]"}));
}

// A word search in exact mode finds the programmer's word inside dotted names.
TEST_F(CodeWorkTest, ExactWordSearchFindsTheWordBeforeAPeriod) {
    start_with({"int args;", "argsx = 1;", "args.k = 2;"});
    srch.exactness = 1;
    go(0, 4);
    keys("\x0e");
    done();
    EXPECT_EQ(on_lnum, 2);
    EXPECT_EQ(sx, 0);
}

// ---- the status line ---------------------------------------------------------------

struct status_case {
    const char* what;
    std::vector<std::string> lines;
    bool folded;       // the C file folded
    int lnum, col;     // the cursor
    const char* keys;  // then typed
    const char* shown;
};

// While the message line holds no message it shows the status line, plain,
// kept up to date; a message takes its place until the next key.
TEST_F(CodeWorkTest, TheStatusLineStaysWhileNoMessageIsShown) {
    const status_case cases[] = {
        {"at the start", {"one", "two"}, false, 0, 0, "", " (1) LINE:1      FILE:SCRATCH2  COL:1"},
        {"moved", {"one", "two"}, false, 0, 0, "jll", " (1) LINE:2      FILE:SCRATCH2  COL:3"},
        {"changed", {"one", "two"}, false, 0, 0, "sX", "*(1) LINE:1      FILE:SCRATCH2  COL:1"},
        {"below folds", C_FILE, true, 3, 0, "", " (1) LINE:4      FILE:SCRATCH2  FILE LINE:13  COL:1"},
        {"on a fold line", C_FILE, true, 2, 0, "", " (1) LINE:3      FILE:SCRATCH2  FILE LINE:7  COL:1"},
        {"folds opened", C_FILE, true, 3, 0, "\x06\x1b", " (1) LINE:13     FILE:SCRATCH2  COL:1"},
        {"after a message and a key", {"one", "two"}, false, 0, 0, "\x02j", " (1) LINE:2      FILE:SCRATCH2  COL:1"},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(c.lines);
        if (c.folded) fold_c_file(buf);
        go(c.lnum, c.col);
        keys(c.keys);
        done();
        EXPECT_EQ(row(pbot), c.shown);
        EXPECT_FALSE(attr(pbot, 1).reverse);
        reset_editing_state();
    }
}

TEST_F(CodeWorkTest, AMessageReplacesTheStatusLineUntilTheNextKey) {
    start_with({"one", "two"});
    buf->editable = 0;
    keys("\x02");
    done();
    EXPECT_EQ(row(pbot), "Buffer tagged for future moves/copies");
    EXPECT_TRUE(attr(pbot, 0).reverse);
    keys("j");
    done();
    EXPECT_EQ(row(pbot), "R(1) LINE:2      FILE:SCRATCH2  COL:1");
    // A prompt right of column 0 has the line to itself.
    keys("/");
    done();
    EXPECT_EQ(row(pbot), "    Searching For:");
}

// ---- command output into a buffer ----------------------------------------------

// The capture's scratch file goes to a directory of the test's own.
class CaptureTest : public CodeWorkTest {
   protected:
    std::string dir;
    std::string saved_tmpdir;
    void SetUp() override {
        char tmpl[] = "/tmp/plissed-capture-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        saved_tmpdir = getenv("TMPDIR") ? getenv("TMPDIR") : "";
        setenv("TMPDIR", dir.c_str(), 1);
    }
    void TearDown() override {
        CodeWorkTest::TearDown();
        if (saved_tmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        std::system(("rm -rf " + dir).c_str());
    }
};

const char ERRORS_COMMAND[] =
    "<printf 'a.c: In function f:\\na.c:9:1: error: one\\n    9 |   x;\\nb.c:2:5: warning: two\\n' >&2";

TEST_F(CaptureTest, OutputBecomesAViewOnlyBufferAndEachErrorLineIsVisited) {
    start_with({"x"});
    buf_rec* a = fold_c_file(harness_extra_buffer(C_FILE, "a.c"));
    buf_rec* b = harness_extra_buffer({"b one", "b two"}, "b.c");
    keys(std::string("!") + ERRORS_COMMAND + "\r");
    done();
    ASSERT_EQ(buf_cnt, 5);
    EXPECT_STREQ(get_file_name(on_buf->file_index), ERRORS_COMMAND);
    EXPECT_EQ(on_buf->editable, 0);
    EXPECT_EQ(visible_lines(on_buf),
              (std::vector<std::string>{"a.c: In function f:", "a.c:9:1: error: one", "    9 |   x;",
                                        "b.c:2:5: warning: two"}));
    EXPECT_EQ(on_lnum, 0);
    buf_rec* list = on_buf;

    keys("E");
    done();
    EXPECT_EQ(on_buf, a);
    EXPECT_EQ(line_text(on_line), "int g(void)");  // line 9 is hidden in g's fold
    EXPECT_EQ(row(pbot), "Hidden in a fold. [hit a key]");
    keys(" E");
    done();
    EXPECT_EQ(on_buf, b);
    EXPECT_EQ(line_text(on_line), "b two");
    EXPECT_EQ(list->saved.lnum, 3);
    keys("E");
    done();
    EXPECT_EQ(row(pbot), "No more error lines [hit a key]");
    EXPECT_EQ(on_buf, b);
    keys(" ");
    done();
    EXPECT_EQ(stack_cnt, 2);

    // A new capture takes the place of the old one.
    keys(std::string("!") + ERRORS_COMMAND + "\r");
    done();
    EXPECT_EQ(buf_cnt, 5);
    EXPECT_EQ(on_lnum, 0);
    keys("E");
    done();
    EXPECT_EQ(on_buf, a);
}

TEST_F(CaptureTest, NothingCapturedMeansNoErrorLines) {
    start_with({"x"});
    keys("E");
    done();
    EXPECT_EQ(row(pbot), "No more error lines [hit a key]");
    keys(" !<true\r");
    done();
    EXPECT_EQ(buf_cnt, 3);
    EXPECT_EQ(on_buf->line_cnt, 0);
    keys("E");
    done();
    EXPECT_EQ(row(pbot), "No more error lines [hit a key]");
}

// ---- the error walk over files on disk ----------------------------------------

// A capture directory that is also the current one, holding lib.c and
// sub/util.py; lib.c is in a buffer, read by its relative name.
class ErrorWalkTest : public CaptureTest {
   protected:
    std::string here;
    buf_rec* lib = nullptr;

    void SetUp() override {
        CaptureTest::SetUp();
        char back[4096];
        ASSERT_NE(getcwd(back, sizeof back), nullptr);
        here = back;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(std::system("mkdir sub && printf 'int a;\\nint b;\\nint c = d;\\nint e;\\n' >lib.c && "
                              "printf 'def f():\\n    return g\\n    pass\\n' >sub/util.py"),
                  0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(here.c_str()), 0);
        CaptureTest::TearDown();
    }

    void start() {
        start_with({"x"});
        ASSERT_TRUE(do_read(buf_cnt, "lib.c"));
        lib = on_buf;
        setup_buf(1);
    }

    void expect_place(const char* file, const char* text, int col) {
        EXPECT_STREQ(get_file_name(on_buf->file_index), file);
        ASSERT_NE(on_line, nullptr);
        EXPECT_EQ(line_text(on_line), text);
        EXPECT_EQ(left_edge + sx, col);
    }
};

// E passes over make's own lines and names that are no file, goes to a file
// named by its absolute path in the buffer that holds it, and puts the
// cursor on the column given.
TEST_F(ErrorWalkTest, TheWalkStopsOnlyAtFilesThatAreThere) {
    start();
    std::ofstream("build.out") << "cc -c lib.c\n"
                                  "make: *** [Makefile:282: lib.o] Error 1\n"
                                  "  File \"<string>\", line 1\n"
                                  "lib.c:3:9: error: d undeclared\n"
                                  "gone.c:1:1: error: no such file\n"
                               << dir << "/lib.c:2: warning: absolute\n"
                               << "  File \"sub/util.py\", line 2, in f\n"
                                  "make: *** [Makefile:3: all] Error 2\n";
    keys("!<cat build.out\r");
    done();
    ASSERT_EQ(buf_cnt, 4);

    keys("E");
    done();
    EXPECT_EQ(on_buf, lib);
    expect_place("lib.c", "int c = d;", 8);
    keys("E");
    done();
    EXPECT_EQ(on_buf, lib);
    expect_place("lib.c", "int b;", 8);  // no column given: the column stays
    EXPECT_EQ(times_written("already in buffer"), 0);
    keys("En");
    done();
    EXPECT_EQ(buf_cnt, 5);
    expect_place("sub/util.py", "    return g", 0);
    keys("E");
    done();
    EXPECT_EQ(row(pbot), "No more error lines [hit a key]");
    EXPECT_EQ(times_written("New file?"), 0);
}

struct error_jump_case {
    const char* list_name;  // the buffer the error line is in
    std::string error;
    const char* file;  // the buffer it leads to
    const char* text;
    int col;
};

// R g e: a name relative to the directory of the buffer the line is in, then
// to the current one; an absolute one to the buffer of that file.
TEST_F(ErrorWalkTest, GotoErrorFindsTheFileFromTheBuffersDirectory) {
    const error_jump_case cases[] = {
        {"sub/notes.txt", "util.py:3:5: note", "sub/util.py", "    pass", 4},
        {"sub/notes.txt", "lib.c:4: in the current directory", "lib.c", "int e;", 0},
        {"notes.txt", "sub/util.py:1:5: x", "sub/util.py", "def f():", 4},
        {"notes.txt", dir + "/lib.c:3:7: x", "lib.c", "int c = d;", 6},
        {"notes.txt", dir + "/sub/../lib.c:1:200: x", "lib.c", "int a;", 199},
    };
    for (const error_jump_case& c : cases) {
        SCOPED_TRACE(c.error);
        start();
        buf_rec* list = harness_extra_buffer({c.error}, c.list_name);
        list->disk.known = 1;
        setup_buf(3);
        keys("Rgen");
        done();
        expect_place(c.file, c.text, c.col);
        EXPECT_EQ(times_written("already in buffer"), 0);
        EXPECT_EQ(buf_cnt, std::string(c.file) == "lib.c" ? 4 : 5);
        reset_editing_state();
    }
}

// ---- no whitespace nobody typed ----

struct given_indent_case {
    const char* keys;  // on line 1, "    int x;"
    std::vector<std::string> lines;  // the lines after, indentation as blanks
};

// Every line as it would be written, indentation as blanks.
std::vector<std::string> all_lines(const buf_rec* b) {
    std::vector<std::string> out;
    for (const line_rec* l = b->first_line; l; l = l->next) out.push_back(line_text(l));
    return out;
}

// The indentation A, I and Enter give a new line goes again when the line
// is left with nothing typed on it; blanks typed stay.
TEST_F(CodeWorkTest, AutoIndentLeftUntypedIsTakenAway) {
    const given_indent_case cases[] = {
        {"A\x1b", {"{", "    int x;", "", "}"}},
        {"I\x1b", {"{", "", "    int x;", "}"}},
        {"Ay\x1b", {"{", "    int x;", "    y", "}"}},
        {"A\r\ry\x1b", {"{", "    int x;", "", "", "    y", "}"}},
        {"A  \x1b", {"{", "    int x;", "      ", "}"}},
        {"$a\r\x1b", {"{", "    int x;", "", "}"}},
        {"$a\rz\x1b", {"{", "    int x;", "    z", "}"}},
        {"A\x10\x1b", {"{", "    int x;", "", "}"}},
    };
    for (const given_indent_case& c : cases) {
        SCOPED_TRACE(c.keys);
        start_with({"{", "    int x;", "}"});
        go(1, 4);
        keys(c.keys);
        done();
        EXPECT_EQ(all_lines(buf), c.lines);
        reset_editing_state();
    }
}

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
        mark_blok(buf, line(0), 1, c.first_col);
        mark_blok(buf, line(0), 2, c.last_col);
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
    mark_blok(buf, line(0), 1, 2);
    mark_blok(buf, line(1), 2, 4);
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
