// Substitute: the three questions, every option, whole words, the block
// limit, folds, growth into new records, and the cursor put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blok.h"
#include "buffer_test.h"
#include "harness.h"
#include "misc.h"
#include "output.h"
#include "records.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

// Drives the substitute command through queued keys and checks the text, the message on row 24,
// the cursor and the bells that result. A test fills a buffer with start_with(), places the
// cursor, folds or marks lines where needed, and then lets subs() type the whole dialogue and
// return the visible lines. Line numbers given to the helpers count visible lines from 0, so folds
// have to be made in an order that keeps the later numbers valid. Folded text is read through
// text_order_with_sizes() or the fold's own records, because the visible lines leave it out.
class SubsTest : public BufferTest {
   protected:
    // S, from, to, then the option key(s); the buffer's lines after.
    std::vector<std::string> subs(const std::string& from, const std::string& to, const std::string& option) {
        // Both strings end with a carriage return, but the option is a single key and takes none.
        // Keys for questions that come before it, such as the "y" of "yA", go in front of it in
        // the same string.
        keys("S" + from + "\r" + to + "\r" + option);
        run();
        // An empty answer means the records are consistent. Checking here covers each substitute
        // made through this helper, those that replace records with larger ones included.
        EXPECT_EQ(check_records(), "");
        return visible_lines(buf);
    }
};

struct option_case {
    const char* what;
    int line, col;       // the cursor
    const char* option;  // keys at the option question
    std::vector<std::string> after;
    int count;
};

TEST_F(SubsTest, Options) {
    const std::vector<std::string> text = {"foo a foo", "b foo foo", "c foo", "foo d"};
    const option_case cases[] = {
        {"A: all", 2, 3, "A", {"X a X", "b X X", "c X", "X d"}, 6},
        {"D: from the current line down", 1, 0, "D", {"foo a foo", "b X X", "c X", "X d"}, 4},
        {"U: above, and on the current line only left of the window",
         2,
         3,
         "U",
         {"X a X", "b X X", "c foo", "foo d"},
         4},
        {"Enter: the first at or after the window's first column, left of the cursor too",
         1,
         8,
         "\r",
         {"foo a foo", "b X foo", "c foo", "foo d"},
         1},
        {"lower case only rings, then A", 0, 0, "adueA", {"X a X", "b X X", "c X", "X d"}, 6},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(text);
        go(c.line, c.col);
        EXPECT_EQ(subs("foo", "X", c.option), c.after);
        EXPECT_EQ(row(24), "replaced " + std::to_string(c.count) + " occurances");
        EXPECT_EQ(buf->text_changed, 1);
        // The cursor has to return to where it was, even though the search went through other
        // lines.
        EXPECT_EQ(on_lnum, c.line);
        EXPECT_EQ(sx, c.col);
        // The cases share one test body, so the fixture is torn down by hand after each; the
        // framework calls it again when the body ends.
        TearDown();
    }
    start_with(text);
    subs("foo", "X", "adue" + ESC);
    // One ring for each of the four lower case letters, none for the escape.
    EXPECT_EQ(bells(), 4);
}

TEST_F(SubsTest, TheWordUnderTheCursorIsTheDefault) {
    start_with({"  alpha beta", "beta alpha"});
    go(0, 3);
    // The bare carriage return after S accepts the word offered in the question, here the "alpha"
    // around column 3.
    keys("S\rgamma\rA");
    run();
    EXPECT_NE(bytes_written().find("Change from [alpha]: "), std::string::npos);
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"  gamma beta", "beta gamma"}));
}

TEST_F(SubsTest, ExactMatchesWholeWordsOnly) {
    start_with({"foo foo( foobar x.foo", "(foo) _foo foo"});
    // "foobar" and "_foo" stay, as a letter or '_' next to the match makes it part of a longer
    // word. A bracket or '.' doesn't, so "x.foo" becomes "x.Y", although get_word() takes '.' as a
    // word character.
    EXPECT_EQ(subs("foo", "Y", "E"), (std::vector<std::string>{"Y Y( foobar x.Y", "(Y) _foo Y"}));
}

TEST_F(SubsTest, ShorterLongerAndEmpty) {
    // Each call works on the result of the one before. Removing "--" leaves "abc" and an empty
    // line, which must survive as a line; then one "b" becomes three, and those three become six.
    start_with({"a--b--c", "--"});
    EXPECT_EQ(subs("--", "", "A"), (std::vector<std::string>{"abc", ""}));
    EXPECT_EQ(subs("b", "bbb", "A"), (std::vector<std::string>{"abbbc", ""}));
    // Downward the search goes on after the replacement, so it is not found again.
    EXPECT_EQ(subs("b", "bb", "A"), (std::vector<std::string>{"abbbbbbc", ""}));
}

// The current line grows into a new record: the cursor comes back to it.
TEST_F(SubsTest, TheCursorComesBackToAGrownLine) {
    std::vector<std::string> text(40, "-");
    text[30] = "a x x x b";
    start_with(text);
    go(30, 4);
    // Kept to show that the line really moved to another record. A cursor still pointing at the
    // old one would no longer be on a line of the buffer.
    line_rec* before = on_line;
    int kept_top = scr_top, kept_sy = sy;
    std::string y(79, 'y');
    // The line grows from 9 characters to 243: three runs of 79 and six others.
    std::string grown = "a " + y + " " + y + " " + y + " b";
    EXPECT_EQ(subs("x", y, "A")[30], grown);
    EXPECT_NE(on_line, before);
    EXPECT_EQ(line_text(on_line), grown);
    EXPECT_EQ(on_lnum, 30);
    EXPECT_EQ(scr_top, kept_top);
    EXPECT_EQ(sy, kept_sy);
    EXPECT_EQ(sx, 4);
    EXPECT_EQ(left_edge, 0);
}

TEST_F(SubsTest, TheBlockLimit) {
    start_with({"foo foo foo", "foo foo foo", "foo foo foo", "foo"});
    // The region runs from column 4 of the first line to column 4 of the third.
    mark_blok(buf, nth_line(buf, 0), 1, 4);
    mark_blok(buf, nth_line(buf, 2), 2, 4);
    go(1);
    // On the first line the "foo" at column 0 lies before the region and stays. On the third line
    // the one starting at column 4, the end column itself, is still changed, and the one at column
    // 8 is not.
    EXPECT_EQ(subs("foo", "bar", "yA"),
              (std::vector<std::string>{"foo bar bar", "bar bar bar", "bar bar foo", "foo"}));
    // Answered no, the whole buffer.
    go(1);
    // Three occurrences were left by the limited run, two of them outside the region on its own
    // lines and one below it.
    EXPECT_EQ(subs("foo", "Z", "nA"),
              (std::vector<std::string>{"Z bar bar", "bar bar bar", "bar bar Z", "Z"}));
}

TEST_F(SubsTest, HiddenLinesAreNotChanged) {
    start_with({"top foo", "{ foo", "  foo", "}", "foo"});
    // The two lines below the "{" line are hidden, which leaves three visible ones.
    add_snap(buf, nth_line(buf, 1), nth_line(buf, 3), 2);
    subs("foo", "X", "A");
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"top X", "{ X", "X"}));
    EXPECT_EQ(line_text(buf->first_snap->first_hidden), "  foo");
}

// Occurrences hidden in the folds a substitute passes over are told; H
// before the option changes them too, and the folds stay closed.
struct hidden_case {
    const char* what;
    bool folded;
    int line;            // the cursor's visible line
    std::string option;  // keys at the option question
    std::string to;
    std::vector<std::string> after;  // text order, each fold line with its size
    std::string told;
};

TEST_F(SubsTest, OccurrencesHiddenInFoldsAreToldAndHChangesThem) {
    const std::vector<std::string> text = {"foo top", "def f():", "    foo(1)", "    foo(2) foobar", "foo end"};
    const std::string y(79, 'y');  // long enough that the hidden lines move to larger records
    // Two occurrences are visible and three hidden, one of those inside "foobar". So A tells of 3
    // more and E of only 2. From the last line U changes "foo top" but not "foo end", which isn't
    // left of the window. A single replacement from the fold line passes the hidden three on its
    // way to "foo end", and with H it stops at the first of them.
    const hidden_case cases[] = {
        {"A", true, 0, "A", "X", {"X top", "def f():|2", "    foo(1)", "    foo(2) foobar", "X end"},
         "replaced 2 occurances, 3 more hidden in folds"},
        {"H A", true, 0, "HA", "X", {"X top", "def f():|2", "    X(1)", "    X(2) Xbar", "X end"},
         "replaced 5 occurances"},
        {"E counts whole words only", true, 0, "E", "X",
         {"X top", "def f():|2", "    foo(1)", "    foo(2) foobar", "X end"},
         "replaced 2 occurances, 2 more hidden in folds"},
        {"H E", true, 0, "HE", "X", {"X top", "def f():|2", "    X(1)", "    X(2) foobar", "X end"},
         "replaced 4 occurances"},
        {"D from the fold line", true, 1, "D", "X",
         {"foo top", "def f():|2", "    foo(1)", "    foo(2) foobar", "X end"},
         "replaced 1 occurances, 3 more hidden in folds"},
        {"U from the last line", true, 2, "HU", "X",
         {"X top", "def f():|2", "    X(1)", "    X(2) Xbar", "foo end"}, "replaced 4 occurances"},
        {"U without H", true, 2, "U", "X",
         {"X top", "def f():|2", "    foo(1)", "    foo(2) foobar", "foo end"},
         "replaced 1 occurances, 3 more hidden in folds"},
        {"once passes the fold", true, 1, "\r", "X",
         {"foo top", "def f():|2", "    foo(1)", "    foo(2) foobar", "X end"},
         "replaced 1 occurances, 3 more hidden in folds"},
        {"H once takes the first hidden one", true, 1, "H\r", "X",
         {"foo top", "def f():|2", "    X(1)", "    foo(2) foobar", "foo end"}, "replaced 1 occurances"},
        {"hidden lines grow into new records", true, 0, "HA", y,
         {y + " top", "def f():|2", "    " + y + "(1)", "    " + y + "(2) " + y + "bar", y + " end"},
         "replaced 5 occurances"},
        {"H twice rings, then A", true, 0, "HHA", "X",
         {"X top", "def f():|2", "    X(1)", "    X(2) Xbar", "X end"}, "replaced 5 occurances"},
        {"no folds: as always", false, 0, "A", "X", {"X top", "def f():", "    X(1)", "    X(2) Xbar", "X end"},
         "replaced 5 occurances"},
        {"no folds, H: the same", false, 0, "HA", "X",
         {"X top", "def f():", "    X(1)", "    X(2) Xbar", "X end"}, "replaced 5 occurances"},
    };
    for (const hidden_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(text);
        if (c.folded) fold(buf, 1, 2);
        redraw_screen(0);
        go(c.line, 0);
        subs("foo", c.to, c.option);
        EXPECT_EQ(text_order_with_sizes(buf), c.after);
        EXPECT_EQ(row(24), c.told);
        // Once H is given it is no longer among the options, so a second one rings and the
        // question stays open for the A.
        EXPECT_EQ(bells(), c.option == "HHA" ? 1 : 0);
        EXPECT_EQ(on_lnum, c.line);
        TearDown();
    }
    start_with(text);
    subs("foo", "X", "HA");
    // H doesn't start the substitute. It brings the same question again with other wording, so
    // both forms must have been written.
    EXPECT_NE(bytes_written().find("Option (A-all, U-up, D-down, E-exact, H-hidden too, <ESC>) [once]: "),
              std::string::npos);
    EXPECT_NE(bytes_written().find("Option, hidden too (A-all, U-up, D-down, E-exact, <ESC>) [once]: "),
              std::string::npos);
}

// The hidden lines changed are part of the one substitute: U gives them back.
TEST_F(SubsTest, UndoGivesBackTheHiddenLinesChanged) {
    const std::vector<std::string> text = {"a foo", "b:", "  foo", "  c:", "    foo", "d"};
    start_with(text);
    fold(buf, 3, 1);
    fold(buf, 1, 2);
    const std::vector<std::string> folded = text_order_with_sizes(buf);
    // The fold keeps its own pointer to the first hidden record, so that pointer has to follow
    // when a larger record replaces it.
    const line_rec* first_hidden = find_snap(buf, nth_line(buf, 1))->first_hidden;
    subs("foo", std::string(79, 'z'), "HA");
    EXPECT_NE(find_snap(buf, nth_line(buf, 1))->first_hidden, first_hidden);  // a larger record took its place
    // One visible occurrence, one in the outer fold and one in the inner fold.
    EXPECT_EQ(row(24), "replaced 3 occurances");
    EXPECT_EQ(text_order_with_sizes(buf)[4], "    " + std::string(79, 'z'));
    // A single undo has to restore visible and hidden lines together, with the folds as they were.
    keys("U");
    run();
    EXPECT_EQ(text_order_with_sizes(buf), folded);
    EXPECT_EQ(check_records(), "");
}

// Limited to the block region, the folds inside it are looked into, those
// outside are not.
TEST_F(SubsTest, TheBlockLimitHoldsTheFoldsInsideIt) {
    start_with({"foo", "a:", "  foo", "foo", "b:", "  foo"});
    fold(buf, 4, 1);
    fold(buf, 1, 1);
    mark_lines(1, 2);
    go(1);
    subs("foo", "X", "yHA");
    EXPECT_EQ(text_order_with_sizes(buf), (std::vector<std::string>{"foo", "a:|1", "  X", "X", "b:|1", "  foo"}));
    // The "foo" hidden under "b:" is neither changed nor mentioned, because its fold lies outside
    // the region.
    EXPECT_EQ(row(24), "replaced 2 occurances");
}

struct abort_case {
    const char* what;
    std::string keys;
};

TEST_F(SubsTest, EscapeAndRefusals) {
    // Escape at any of the three questions gives the same message and leaves the text and its
    // changed flag alone.
    const abort_case aborts[] = {
        {"at the from-question", "S" + ESC},
        {"at the to-question", "Sfoo\r" + ESC},
        {"at the option", "Sfoo\rX\r" + ESC},
    };
    for (const abort_case& c : aborts) {
        SCOPED_TRACE(c.what);
        start_with({"foo"});
        keys(c.keys);
        run();
        EXPECT_EQ(row(24), "Substitute aborted");
        EXPECT_EQ(visible_lines(buf), std::vector<std::string>{"foo"});
        EXPECT_EQ(buf->text_changed, 0);
        TearDown();
    }

    // An empty answer with no word under the cursor, and a string of 80
    // characters, ring and ask again.
    start_with({"  foo"});
    // The first ring is for the empty answer, as the cursor is on a blank, the second for 80
    // characters as the from-string, the third for 80 as the to-string. Other tests use 79, which
    // is accepted.
    keys("S\r" + std::string(80, 'f') + "\rfoo\r" + std::string(80, 'g') + "\rX\rA");
    run();
    EXPECT_EQ(bells(), 3);
    EXPECT_EQ(visible_lines(buf), std::vector<std::string>{"  X"});

    start_with({"foo"});
    buf->editable = 0;
    // A read-only buffer is refused at the S itself, before the first question.
    keys("S");
    run();
    EXPECT_EQ(row(24), "Can't do that to a read only buffer [hit a key]");
}

TEST_F(SubsTest, NoOccurrence) {
    start_with({"abc"});
    EXPECT_EQ(subs("zz", "y", "A"), std::vector<std::string>{"abc"});
    EXPECT_EQ(row(24), "replaced 0 occurances");
    // A substitute that finds nothing must not mark the buffer as changed.
    EXPECT_EQ(buf->text_changed, 0);
}

// A line grows as long as the replacements make it.
TEST_F(SubsTest, LinesGrowWithoutALimit) {
    std::string many;
    for (int i = 0; i < 60; ++i) many += "x ";
    start_with({many});
    std::string y(79, 'y');
    subs("x", y, "A");
    EXPECT_EQ(row(24), "replaced 60 occurances");
    // Each "x " of two characters becomes 79 characters and a blank, so 120 characters grow to 60
    // * 80 = 4800.
    EXPECT_EQ(buf->first_line->len, 60 * 80);
    EXPECT_EQ(line_text(buf->first_line).substr(0, 81), y + " y");
}

// All means all, however many there are.
TEST_F(SubsTest, EveryOccurrenceOfABigBuffer) {
    start_with(std::vector<std::string>(25000, "w w"));
    subs("w", "ww", "A");
    // Two occurrences on each of 25000 lines.
    EXPECT_EQ(row(24), "replaced 50000 occurances");
    EXPECT_EQ(line_text(buf->last_line), "ww ww");
}

// One line of many occurrences, each replaced once, whichever way the line
// changes length and whichever way the substitute goes; a to-string holding
// the from-string is not found again, and matches never overlap.
TEST_F(SubsTest, EveryOccurrenceOfOneLongLine) {
    const int n = 100000;
    auto times = [](const std::string& piece, int k) {
        std::string out;
        for (int i = 0; i < k; ++i) out += piece;
        return out;
    };
    const struct {
        const char* what;
        std::string line, from, to, option;
        std::string after;
        int count;
    } cases[] = {
        {"longer", times("a", n), "a", "aa", "A", times("aa", n), n},
        {"shorter", times("ab", n), "ab", "c", "A", times("c", n), n},
        {"same length", times("a-", n), "a", "b", "A", times("b-", n), n},
        {"empty", times("xy", n) + "z", "xy", "", "A", "z", n},
        {"overlapping, down", "aaaaa", "aa", "b", "A", "bba", 2},
        {"overlapping, up", "aaaaa", "aa", "b", "U", "abb", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The line "first" holds none of the from-strings, so it adds nothing to the counts.
        start_with({"first", c.line});
        go(c.option == "U" ? 1 : 0, 0);
        // On the current line U takes only what lies left of the window. Starting the window at
        // column 5 puts the five characters of the line there; right_edge is set along with
        // left_edge to keep the window's width.
        if (c.option == "U") {
            sx = 0;
            left_edge = 5;
            right_edge = left_edge + sc_width - 1;
        }
        subs(c.from, c.to, c.option);
        EXPECT_EQ(line_text(buf->last_line), c.after);
        EXPECT_EQ(row(24), "replaced " + std::to_string(c.count) + " occurances");
    }
}

}  // namespace
