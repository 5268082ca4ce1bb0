// Searching: the incremental search with / and \, the word searches ^N and ^P
// in inclusive and exact mode, the word rule, and how a match is brought onto
// the window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "input.h"
#include "misc.h"
#include "output.h"
#include "records.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

const std::string ESC = "\x1b";
const std::string CTRL_E = "\x05";
const std::string CTRL_F = "\x06";
const std::string CTRL_N = "\x0e";
const std::string CTRL_P = "\x10";
const std::string BS = "\x08";
const std::string CLEAR = "\x1b[2J";
const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~";
const std::string UP = "\x1b[A", DOWN = "\x1b[B", F1 = "\x1bOP";

class SearchTest : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    void start_with(const std::vector<std::string>& lines, int cols = 80) {
        harness_start(25, cols);
        buf = harness_buffer(lines);
    }

    void TearDown() override { reset_editing_state(); }

    // Queues the keys and runs the editor on them. A search left open without ESC is still waiting
    // afterwards, so its prompt can be examined.
    void type(const std::string& k) {
        keys(k);
        run();
    }

    // Keys in one burst, escape sequences among them.
    void press(const std::string& k) {
        key(k);
        run();
    }

    // Cursor on text column col of visible line n, the window unmoved.
    void go(int n, int col) {
        // These values describe one position and must change together. Line n and column col must
        // already lie on the window, or sy and sx fall outside it.
        on_line = nth_line(buf, n);
        on_lnum = n;
        sy = n - scr_top;
        sx = col - left_edge;
    }

    // The column is taken as left_edge + sx, so it holds however far the window has shifted
    // sideways. The pointer is checked too, since on_line and on_lnum could drift apart.
    void expect_at(int lnum, int col) {
        EXPECT_EQ(on_lnum, lnum);
        EXPECT_EQ(left_edge + sx, col);
        EXPECT_EQ(on_line, nth_line(buf, lnum));
    }
};

struct step_case {
    std::string keys;  // typed from the start; the search may still be waiting
    int lnum, col;
};

// Each row starts afresh and types its keys: where the search has brought the
// cursor by the time it waits for the next key.
TEST_F(SearchTest, IncrementalSearchFollowsTheTypedStringAndBackspaceStepsBack) {
    const step_case cases[] = {
        {"/fo", 1, 2},
        {"/foo", 2, 4},
        {"/foo" + BS, 1, 2},
        {"/foo" + BS + BS + BS, 0, 0},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.keys);
        start_with({"start", "a fox b", "the foo c", "foo"});
        type(c.keys);
        expect_at(c.lnum, c.col);
    }
    // The last row erased its whole string and is still searching, so the prompt stands alone.
    EXPECT_EQ(row(24), "    Searching For:");
    start_with({"start", "a fox b", "the foo c", "foo"});
    type("/foo");
    EXPECT_EQ(row(24), "    Searching For:foo");
    start_with({"start", "a fox b", "the foo c", "foo"});
    type("/foo" + ESC);
    EXPECT_STREQ(on_word, "foo");
    EXPECT_TRUE(message_line_free()) << row(24);
    // Leaving with an emptied string also replaces the remembered foo.
    type("/f" + BS + ESC);
    EXPECT_STREQ(on_word, "");
}

// The character that stops the string matching rings the bell and says so
// without waiting; it and the keys after it stay in the string.
TEST_F(SearchTest, UnmatchedCharacterStaysAndTheCursorStays) {
    start_with({"start", "a fox b", "the foo c"});
    type("/fo" + std::string("z") + "q");
    EXPECT_EQ(row(24), "    Searching For:fozq" + std::string(28, ' ') + "Sorry. No Match.");
    start_with({"start", "a fox b", "the foo c"});
    type("/fo" + std::string("z") + "q" + ESC);
    EXPECT_EQ(times_written("Sorry. No Match."), 1);
    EXPECT_EQ(times_written("Hit a key"), 0);
    EXPECT_EQ(bells(), 1);
    EXPECT_STREQ(on_word, "fozq");
    expect_at(1, 2);
}

// Typed quickly, in one burst, a string that stops matching is kept whole:
// the notice waits for no key, so none of the burst is lost to it.
TEST_F(SearchTest, ABurstOfKeysIsSearchedForWhole) {
    const struct {
        std::vector<std::string> text;
        std::string burst;
        std::string string;  // the search string at the end
        int lnum, col;
        bool sorry;  // the string matches nowhere from its start on
        int bells;   // one where it stopped matching
    } cases[] = {
        // clang-format off
        {{"start", "def foo", "def quux"}, "/def zzq", "def zzq", 1, 0, true, 1},  // never lands on def quux
        {{"start", "def foo", "def zzq"}, "/def zzq", "def zzq", 2, 0, false, 0},
        {{"start", "def foo", "def quux"}, "/def zz" + BS + BS + "quux", "def quux", 2, 0, false, 1},
        {{"start", "def foo", "def quux"}, "/def zz" + HOME + DEL + DEL + DEL + DEL + "z", "zzz", 0, 0, true, 1},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.burst);
        start_with(c.text);
        press(c.burst);
        expect_at(c.lnum, c.col);
        EXPECT_EQ(bells(), c.bells);
        EXPECT_EQ(row(24).substr(0, 18 + c.string.size()), "    Searching For:" + c.string);
        EXPECT_EQ(row(24).find("Sorry. No Match.") != std::string::npos, c.sorry);
        start_with(c.text);
        press(c.burst + ESC);
        expect_at(c.lnum, c.col);
        EXPECT_STREQ(on_word, c.string.c_str());
    }
}

// The no-match notices stand at column 50 where the screen is wide enough,
// else as far right as they fit, whole.
TEST_F(SearchTest, NoMatchNoticesFitANarrowScreen) {
    const struct {
        int cols;
        std::string keys;
        std::string shows;
    } cases[] = {
        {80, "/zz", "    Searching For:zz" + std::string(30, ' ') + "Sorry. No Match."},
        {30, "/zz", "    SearchingSorry. No Match."},
        {20, "/zz", "   Sorry. No Match."},
        {80, CTRL_N, "    Searching For: word" + std::string(27, ' ') + "Sorry, can't find a match"},
        {30, CTRL_N, "    Sorry, can't find a match"},
        {20, CTRL_N, "Sorry, can't find a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " " + c.keys);
        start_with({"word", "other"}, c.cols);
        type(c.keys);
        EXPECT_EQ(row(24), c.shows);
        EXPECT_EQ(bells(), 1);
    }
}

// Left, Right, Home, End, Backspace and Delete edit the string where its
// cursor stands; the edited string is searched again from where its
// unchanged start matched.
TEST_F(SearchTest, EditingKeysChangeTheStringInsideIt) {
    const struct {
        std::string keys;
        std::string string;
        int lnum, col;
    } cases[] = {
        {"/cst" + LEFT + LEFT + "a", "cast", 3, 4},
        {"/cart" + HOME + DEL, "art", 0, 2},
        {"/cat" + LEFT + BS + "u", "cut", 4, 0},
        {"/ca" + HOME + RIGHT + RIGHT + RIGHT + "t" + END + "s", "cats", 5, 0},
        {"/cat" + LEFT + LEFT + LEFT + LEFT + BS + DEL + END + DEL, "at", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.string);
        start_with({"start", "a cat", "a cart", "the cast", "cut", "cats"});
        press(c.keys);
        expect_at(c.lnum, c.col);
        EXPECT_EQ(row(24).substr(0, 18 + c.string.size()), "    Searching For:" + c.string);
        start_with({"start", "a cat", "a cart", "the cast", "cut", "cats"});
        press(c.keys + ESC);
        EXPECT_STREQ(on_word, c.string.c_str());
    }
}

// The character under the string's cursor, when it stands inside the
// string, shows in plain video.
TEST_F(SearchTest, TheStringsCursorShowsInsideIt) {
    start_with({"start", "a cat"});
    type("/cat");
    EXPECT_TRUE(attr(24, 20).reverse);
    start_with({"start", "a cat"});
    press("/cat" + LEFT);
    EXPECT_FALSE(attr(24, 20).reverse);
    EXPECT_TRUE(attr(24, 19).reverse);
    expect_at(1, 2);  // a move edits nothing and searches nothing
}

TEST_F(SearchTest, KeysThatAreNoCharactersRingTheBellAndInsertNothing) {
    start_with({"start", "a cat"});
    press("/ca" + CTRL_F + F1 + "\x01" + "\x1b[5~" + "t");
    EXPECT_EQ(bells(), 4);
    EXPECT_EQ(row(24), "    Searching For:cat");
    expect_at(1, 2);
}

// Up and Down walk the strings searched for; Up on a new search brings the
// last one back and searches for it.
TEST_F(SearchTest, UpAndDownWalkTheSearchHistory) {
    const struct {
        std::string keys;
        std::string string;
        int lnum, col;
    } steps[] = {
        {"/cat" + ESC, "cat", 1, 2},
        {"/cart" + ESC, "cart", 2, 2},
        {"/" + UP + ESC, "cart", 2, 2},
        {"/" + UP + UP + ESC, "cat", 1, 2},
        {"/cu" + UP + DOWN + ESC, "cu", 4, 0},
        {"/" + DOWN + UP + UP + UP + UP + UP + ESC, "cart", 2, 2},  // past either end: the bell
    };
    start_with({"start", "a cat", "a cart", "the cast", "cut", "cats"});
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        go(0, 0);
        press(s.keys);
        EXPECT_STREQ(on_word, s.string.c_str());
        expect_at(s.lnum, s.col);
    }
    EXPECT_EQ(bells(), 3);
    EXPECT_EQ(inp.history[H_SEARCH], (std::vector<std::string>{"cat", "cu", "cart"}));
}

TEST_F(SearchTest, NextAndPreviousInsideTheSearchNeverWrap) {
    const step_case cases[] = {
        {"/foo" + CTRL_N, 2, 4},
        {"/foo" + CTRL_N + CTRL_N, 3, 0},
        {"/foo" + CTRL_N + CTRL_N + CTRL_N + "q", 3, 0},  // no match after the last: no wrap
        {"/foo" + CTRL_N + CTRL_N + CTRL_P + CTRL_P, 1, 0},
        {"/foo" + CTRL_P + "q", 1, 0},  // none before the first
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.keys);
        start_with({"start", "foo one", "the foo c", "foo"});
        type(c.keys);
        expect_at(c.lnum, c.col);
        bool refused = c.keys.back() == 'q';
        EXPECT_EQ(times_written("Sorry. No Match."), refused ? 1 : 0);
    }
}

// A string that matches nowhere backward is found forward by ^N, whole:
// Backspace then steps back to where it was found, not to a match of before.
TEST_F(SearchTest, NextFindsAStringThatMatchedOnlyInPart) {
    const step_case cases[] = {
        {"\\foo", 0, 0},
        {"\\foo" + CTRL_N, 1, 0},
        {"\\foo" + CTRL_N + BS, 1, 0},
        {"\\foo" + CTRL_N + BS + BS + BS, 0, 0},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.keys);
        start_with({"start", "foo one", "the foo c"});
        type(c.keys);
        expect_at(c.lnum, c.col);
        EXPECT_EQ(row(24).find("Sorry. No Match.") != std::string::npos, c.keys == "\\foo");
        EXPECT_EQ(bells(), 1);
    }
}

TEST_F(SearchTest, BackwardSearchKeepsAMatchAtTheCursor) {
    start_with({"foo", "a foo", "foo"});
    go(2, 0);
    type("\\foo");
    expect_at(2, 0);
    start_with({"foo", "a foo", "foo"});
    go(2, 0);
    type("\\foo" + CTRL_P + ESC);
    expect_at(1, 2);
}

TEST_F(SearchTest, MatchingIsCaseSensitive) {
    start_with({"start", "foo"});
    type("/F" + std::string("q") + ESC);
    EXPECT_EQ(times_written("Sorry. No Match."), 1);
    expect_at(0, 0);
}

TEST_F(SearchTest, EnterAtOnceSearchesTheRememberedStringAsAWordSearch) {
    start_with({"foobar", "x.foo", "foo(1)"});
    std::strcpy(on_word, "foo");
    srch.exactness = 1;
    type("/\r");
    EXPECT_EQ(times_written("Searching For:[foo]"), 1);
    expect_at(1, 2);  // the period is no word character: x.foo holds the word foo
    type("/" + ESC);
    EXPECT_STREQ(on_word, "");
}

TEST_F(SearchTest, ToggleExactSwitchesAndSays) {
    start_with({"x"});
    type(CTRL_E);
    EXPECT_EQ(srch.exactness, 1);
    EXPECT_EQ(row(24), "Exact mode set for searches");
    type(CTRL_E);
    EXPECT_EQ(srch.exactness, 0);
    EXPECT_EQ(row(24), "Inclusive mode set for searches");
}

// One word search: the mode, the cursor before, the key, and where the cursor must end. In exact
// mode foo must stand as a whole word; otherwise it may be part of a longer one.
struct word_case {
    int exact;
    int lnum, col;  // cursor before
    std::string key;
    int to_lnum, to_col;
};

TEST_F(SearchTest, WordSearchesInBothModes) {
    const std::vector<std::string> text = {"foo start", "foobar", "x.foo", "zz", "a foo(1)", "foo bar"};
    // Exact mode skips foobar and finds the foo of x.foo and foo(; from inside
    // a word the search starts at the word's start; with no match further the
    // cursor stays.
    const word_case cases[] = {
        {1, 0, 0, CTRL_N, 2, 2}, {0, 0, 0, CTRL_N, 1, 0}, {1, 4, 2, CTRL_P, 2, 2},
        {0, 4, 2, CTRL_P, 2, 2}, {1, 4, 3, CTRL_N, 5, 0}, {1, 5, 0, CTRL_N, 5, 0},
    };
    for (const word_case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.lnum) + "," + std::to_string(c.col));
        start_with(text);
        srch.exactness = c.exact;
        go(c.lnum, c.col);
        type(c.key);
        expect_at(c.to_lnum, c.to_col);
        EXPECT_STREQ(lookfor, "foo");
    }
    EXPECT_EQ(times_written("Sorry, can't find a match"), 1);
    EXPECT_EQ(bells(), 1);
}

TEST_F(SearchTest, MatchInsideAClosedFoldIsFoundOnlyWhenFoldsAreOpen) {
    start_with({"head", "  inner foo", "tail"});
    add_snap(buf, nth_line(buf, 0), nth_line(buf, 1), 1);
    type("/f" + std::string("q") + ESC);
    EXPECT_EQ(times_written("Sorry. No Match. 1 hidden in folds, ^F goes there"), 1);
    expect_at(0, 0);
    type(CTRL_F + "/foo" + ESC);
    expect_at(1, 8);
}

// A search that finds nothing on the visible lines says how many matches the
// folds hide beyond the cursor, and ^F goes to the next one: the folds around
// it open, and the window is centred on it as a jump centres it.
struct into_fold_case {
    const char* what;
    std::vector<std::string> text;
    std::vector<std::pair<int, int>> folds;  // (visible line, lines) folded in this order
    int lnum, col;                           // the cursor before
    std::string keys;
    std::string told;  // written on the message line on the way
    int to_lnum, to_col;
    std::vector<std::string> after;  // text order, each fold line with its size
    const char* word;                // the remembered string after Escape
};

TEST_F(SearchTest, AMatchHiddenInAFoldIsToldAndCtrlFGoesThere) {
    const std::vector<std::string> code = {"start", "def f(n):", "    x = plen(n)", "    return x", "tail"};
    const std::string told_one = "Sorry. No Match. 1 hidden in folds, ^F goes there";
    const std::vector<std::string> opened = {"start", "def f(n):", "    x = plen(n)", "    return x", "tail"};
    const into_fold_case cases[] = {
        {"^F at the notice, then the string goes on growing there",
         code, {{1, 2}}, 0, 0, "/p" + CTRL_F + "len" + ESC, told_one, 2, 8, opened, "plen"},
        {"a character that fails stays, and once it is taken back ^F goes",
         code, {{1, 2}}, 0, 0, "/pz" + BS + CTRL_F + ESC, "", 2, 8, opened, "p"},
        {"backward, from below the fold",
         code, {{1, 2}}, 2, 0, "\\p" + CTRL_F + ESC, told_one, 2, 8, opened, "p"},
        {"^F with the typed string: the next match, hidden or not",
         {"plen", "def f():", "    plen", "plen"}, {{1, 1}}, 0, 0, "/plen" + CTRL_F + ESC, "", 2, 4,
         {"plen", "def f():", "    plen", "plen"}, "plen"},
        {"nested folds all open",
         {"a", "b {", "  c {", "    plen", "  }", "}", "z"}, {{2, 2}, {1, 2}}, 0, 0, "/p" + CTRL_F + ESC,
         told_one, 3, 4, {"a", "b {", "  c {", "    plen", "  }", "}", "z"}, "p"},
        {"other folds stay closed",
         {"a", "b:", "  plen", "c:", "  plen"}, {{3, 1}, {1, 1}}, 0, 0, "/p" + CTRL_F + ESC,
         "Sorry. No Match. 2 hidden in folds, ^F goes there", 2, 2, {"a", "b:", "  plen", "c:|1", "  plen"},
         "p"},
        {"the word search says how to go there, and / ^F goes",
         {"plen start", "def f():", "    plen", "end"}, {{1, 1}}, 0, 0, CTRL_N + "/" + CTRL_F,
         "Sorry, can't find a match, 1 hidden in folds: / ^F goes there", 2, 4,
         {"plen start", "def f():", "    plen", "end"}, "plen"},
    };
    for (const into_fold_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(c.text);
        for (auto [line, count] : c.folds) fold(buf, line, count);
        redraw_screen(0);
        go(c.lnum, c.col);
        type(c.keys);
        if (!c.told.empty()) {
            EXPECT_EQ(times_written(c.told), 1);
        }
        expect_at(c.to_lnum, c.to_col);
        EXPECT_EQ(text_order_with_sizes(buf), c.after);
        EXPECT_STREQ(on_word, c.word);
        EXPECT_EQ(row(sy), line_text(on_line));
        EXPECT_EQ(scr_top, std::max(0, on_lnum - pmid));
    }
}

// Nothing to go to: ^F rings; and without folds a failed search reads as it
// always has.
TEST_F(SearchTest, WithoutHiddenMatchesNothingChanges) {
    start_with({"start", "a plen", "tail"});
    type("/p" + CTRL_N + "q" + CTRL_F + ESC);
    EXPECT_GE(times_written("Sorry. No Match."), 1);
    EXPECT_EQ(times_written("hidden in folds"), 0);
    EXPECT_EQ(bells(), 3);
    expect_at(1, 2);
    go(0, 0);
    type(CTRL_N);
    EXPECT_EQ(row(24).substr(50), "Sorry, can't find a match");
}

// Opening the folds belongs to the search: one undo closes them again.
TEST_F(SearchTest, UndoClosesTheFoldsTheSearchOpened) {
    start_with({"start", "def f():", "    plen", "tail"});
    fold(buf, 1, 1);
    type("/p" + CTRL_F + ESC);
    expect_at(2, 4);
    EXPECT_EQ(buf->info_changed, 1);
    type("U");
    EXPECT_EQ(text_order_with_sizes(buf), (std::vector<std::string>{"start", "def f():|1", "    plen", "tail"}));
}

TEST_F(SearchTest, MatchRightOrLeftOfTheWindowShiftsIt) {
    // mid begins at column 100 and end at 203. For end the right edge becomes 203 + 10 = 213 and
    // the left 213 - 79 = 134; for mid the left edge becomes 100 - 70 = 30.
    start_with({std::string(100, '.') + "mid" + std::string(100, '.') + "end"});
    type("/end" + ESC);
    EXPECT_EQ(right_edge, 213);  // the match stands 10 before the right edge
    EXPECT_EQ(left_edge, 134);
    EXPECT_EQ(sx, 69);
    type("\\mid" + ESC);
    EXPECT_EQ(left_edge, 30);  // 70 after the left edge
    EXPECT_EQ(sx, 70);
}

TEST_F(SearchTest, MatchBelowTheWindowScrollsOrRedraws) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("line " + std::to_string(i));
    lines[26] = "target one";
    lines[50] = "target two";
    lines[2] = "target zero";
    auto search_from_line_3 = [&](const std::string& k) {
        start_with(lines);
        go(3, 0);
        // Drops the output of the start, so that the CLEAR counts cover the search alone.
        bytes_reset();
        type(k);
    };
    search_from_line_3("/target");
    EXPECT_EQ(scr_top, 3);  // 3 lines below the window: scrolled by 3
    EXPECT_EQ(sy, plen);
    EXPECT_EQ(times_written(CLEAR), 0);
    EXPECT_EQ(row(24), "    Searching For:target");
    search_from_line_3("/target" + CTRL_N);
    EXPECT_EQ(on_lnum, 50);  // far below: redrawn with the match in the middle
    EXPECT_EQ(sy, pmid);
    EXPECT_EQ(times_written(CLEAR), 1);
    EXPECT_EQ(row(pmid), "target two");
    EXPECT_EQ(row(24), "    Searching For:target");
    search_from_line_3("/target" + CTRL_N + CTRL_P + CTRL_P);
    EXPECT_EQ(on_lnum, 2);  // far above: redrawn near the top
    EXPECT_EQ(scr_top, 0);
    EXPECT_EQ(sy, 2);
}

TEST_F(SearchTest, RepositioningInAShortBufferStartsAtTheTop) {
    start_with({"a", "b", std::string(150, '.') + "needle", "d", "e"});
    type("/needle" + ESC);
    EXPECT_EQ(on_lnum, 2);
    EXPECT_EQ(scr_top, 0);
    EXPECT_EQ(sy, 2);
    EXPECT_EQ(left_edge + sx, 150);
}

TEST_F(SearchTest, OnANarrowScreenTheMatchStaysOnTheWindow) {
    // An offset of 70 would lie outside 40 columns, so the match takes the last one, 39, and the
    // left edge is 120 - 39 = 81.
    start_with({std::string(120, '.') + "needle" + std::string(140, '.')}, 40);
    left_edge = 200;
    right_edge = 239;
    sx = 0;
    type("\\needle" + ESC);
    EXPECT_EQ(left_edge + sx, 120);
    EXPECT_EQ(left_edge, 81);
    EXPECT_EQ(sx, 39);
}

TEST_F(SearchTest, PickedWordBeginningLeftOfTheWindowScrollsItBack) {
    std::string word = "abcdefghijklmnopqrst";
    // The word fills columns 75 to 94. Its beginning is brought onto the window first, with the
    // left edge at 75 - 70 = 5; the match at column 40 is then in view and needs no further shift.
    start_with({std::string(75, ' ') + word + " x", std::string(40, '.') + word});
    left_edge = 80;
    right_edge = 159;
    sx = 10;  // column 90, inside the word
    type(CTRL_N);
    EXPECT_EQ(left_edge, 5);
    expect_at(1, 40);
}

TEST_F(SearchTest, SearchStringsHoldAtMost79Characters) {
    // Lines of 85 characters let every typed prefix match, so the first bell comes from the 80th
    // character and not from a failed search.
    start_with({std::string(85, 'a'), std::string(85, 'b'), std::string(85, 'b')});
    type("/" + std::string(80, 'a') + ESC);
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(std::strlen(on_word), 79u);
    go(1, 0);
    type(CTRL_N);
    EXPECT_EQ(bells(), 2);
    EXPECT_EQ(row(24), "Sorry, that word is too long to search for");
    expect_at(1, 0);
}

// result is the column's place within the word, counted from 1: column 5 in foo_bar, which begins
// at 2, gives 4. It is 0 where no word is picked.
struct pick_case {
    int col;
    std::string word;
    int result;
};

TEST_F(SearchTest, GetWordTakesTheRunOfWordCharacters) {
    // Brackets and bytes above 127 end a word, while the period, tilde, quote, backslash, caret
    // and backquote belong to it. So x.y is picked whole, though an exact search accepts foo after
    // a period. Column 34 is just past the text and 100 far past it; both give an empty word.
    start_with({"  foo_bar x.y ~a'b [c] a\\b^c`d \xe9t\xe9"});
    const line_rec* l = nth_line(buf, 0);
    const pick_case cases[] = {
        {0, "", 0},     {1, "", 0},      {2, "foo_bar", 1}, {5, "foo_bar", 4}, {9, "", 0},
        {10, "x.y", 1}, {14, "~a'b", 1}, {19, "", 0},       {20, "c", 1},      {24, "a\\b^c`d", 2},
        {31, "", 0},    {32, "t", 1},    {33, "", 0},       {34, "", 0},       {100, "", 0},
    };
    for (const pick_case& c : cases) {
        // The word itself comes back in the global on_word, which is emptied when there is none.
        int got = get_word(l, c.col);
        EXPECT_EQ(on_word, c.word) << "column " << c.col;
        EXPECT_EQ(got, c.result) << "column " << c.col;
    }
}

}  // namespace
