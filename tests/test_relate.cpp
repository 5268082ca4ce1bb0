// Relations: line relations both ways between buffers and within one, word
// relations, Kill and Clear all, the return stack, jumps through folds and to
// lines that moved or went, and error lines that name a file and a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "buffers.h"
#include "harness.h"
#include "misc.h"
#include "modify.h"
#include "records.h"
#include "relate.h"
#include "snap.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;

// A std::string and not a char array, so that "Rk" + ESC joins two strings instead of adding
// pointers. The same reason stands behind std::string("q") in the tests.
const std::string ESC = "\x1b";

// The numbers start at 0, as visible line numbers do here, so a line's text still tells where it
// began after lines were added, deleted or folded.
std::vector<std::string> numbered(int n, const std::string& prefix = "line ") {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
}

class RelateTest : public ::testing::Test {
   protected:
    // Set by start_with and two_buffers; two stays null in a test that calls start_with alone. A
    // later start_with points them at new buffers, so a pointer saved from the earlier round must
    // not be used after it.
    buf_rec* one = nullptr;
    buf_rec* two = nullptr;

    void start_with(const std::vector<std::string>& lines) {
        harness_start();
        one = harness_buffer(lines);
    }

    // Buffer 1 and 2 of 100 numbered lines each.
    void two_buffers() {
        start_with(numbered(100, "one "));
        two = harness_extra_buffer(numbered(100, "two "), "second");
    }

    // One test also calls this by hand at the end of each of its rounds, so it has to bear running
    // twice in a row.
    void TearDown() override { reset_editing_state(); }

    void type(const std::string& k) {
        keys(k);
        run();
    }

    // Buffer n current, the cursor on its visible line lnum, window centred.
    void go(int n, int lnum, int column = 0) {
        if (on_bnum != n) setup_buf(n);
        on_line = nth_line(on_buf, lnum);
        on_lnum = lnum;
        scr_top = lnum > pmid ? lnum - pmid : 0;
        sy = lnum - scr_top;
        left_edge = 0;
        right_edge = sc_width - 1;
        sx = column;
    }

    // The first Set names its kind with l; the second finds a half pending and completes it
    // without asking, so an l typed there would be taken as a command of its own. The cursor is
    // left on line lnum_b of buffer bnum_b, which some tests build on.
    void relate(int bnum_a, int lnum_a, int bnum_b, int lnum_b) {
        go(bnum_a, lnum_a);
        type("Rsl");
        go(bnum_b, lnum_b);
        type("Rs");
    }

    void expect_at(const buf_rec* buf, int lnum, const std::string& text) {
        EXPECT_EQ(on_buf, buf);
        EXPECT_EQ(on_lnum, lnum);
        // The assertion leaves this helper only, not the calling test; it keeps line_text from
        // being handed a null line.
        ASSERT_NE(on_line, nullptr);
        EXPECT_EQ(line_text(on_line), text);
    }
};

TEST_F(RelateTest, DualRelationLeadsBothWaysAndPopComesBack) {
    two_buffers();
    go(1, 10);
    type("Rsl");
    EXPECT_EQ(row(24), "Half of the relation set");
    go(2, 40);
    type("Rs");
    EXPECT_EQ(row(24), "dual relationship made");
    ASSERT_EQ(one->lrelate_cnt, 1);
    ASSERT_EQ(two->lrelate_cnt, 1);
    EXPECT_NE(one->first_lrelate->link_id, 0);
    // The shared id ties the two halves together, and a half that has lost its target_line finds
    // its partner by it.
    EXPECT_EQ(one->first_lrelate->link_id, two->first_lrelate->link_id);
    EXPECT_EQ(one->info_changed, 1);
    EXPECT_EQ(two->info_changed, 1);
    go(2, 42);  // lines 41 and 42 carry nothing: the nearest related line above counts
    type("Rgl");
    expect_at(one, 10, "one 10");
    // Pop returns to 42, where the cursor stood when the jump was made, not to 40, whose relation
    // was used.
    type("Rp");
    expect_at(two, 42, "two 42");
    go(1, 10);
    type("Rgl");
    expect_at(two, 40, "two 40");
}

TEST_F(RelateTest, SetRefusesItsOwnLineAndARelatedLine) {
    two_buffers();
    go(1, 3);
    type("Rsl");
    type("Rs" + std::string("q"));
    EXPECT_EQ(times_written("Can't link to itself! [hit a key]"), 1);
    EXPECT_EQ(rel.half_related, 1);
    go(1, 5);
    type("Rs");
    EXPECT_EQ(rel.half_related, 0);
    type("Rs" + std::string("q"));
    EXPECT_EQ(times_written("Sorry, this line is already related"), 1);
    go(1, 7, 0);
    type("Rsw");  // a word relation makes the line related too
    type("Rs" + std::string("q"));
    // Two, because the bytes written were not reset since the first refusal.
    EXPECT_EQ(times_written("Sorry, this line is already related"), 2);
}

TEST_F(RelateTest, TwoRelationsInOneBufferEachLeadToTheirPartnerAlsoByLinkId) {
    // Both ends lie in one buffer and carry the same link id, so a search by id alone could stop
    // at the half it started from. The second pair catches a jump that takes just any other
    // relation of the buffer.
    start_with(numbered(30));
    relate(1, 2, 1, 8);
    relate(1, 4, 1, 12);
    struct hop {
        int from, to;
    };
    for (bool by_link_id : {false, true}) {
        SCOPED_TRACE(by_link_id ? "by link id" : "by line");
        for (hop h : {hop{2, 8}, hop{8, 2}, hop{4, 12}, hop{12, 4}}) {
            // A relation read back from its side file knows its partner only by link id.
            if (by_link_id)
                for (lrelate_rec* r = one->first_lrelate; r; r = r->next) r->target_line = nullptr;
            go(1, h.from);
            type("Rgl");
            expect_at(one, h.to, "line " + std::to_string(h.to));
        }
    }
}

TEST_F(RelateTest, WordRelationIsFollowedFromAnyBufferAndMovesWhenSetAgain) {
    start_with({"x", "x", "x", "x", "x", "define widget here", "x", "widget again"});
    harness_extra_buffer({"a"}, "second");
    buf_rec* three = harness_extra_buffer({"a", "b", "use widget now"}, "third");
    // Column 7 is the w of widget, after the seven characters of "define ".
    go(1, 5, 7);
    type("Rsw");
    ASSERT_EQ(one->wrelate_cnt, 1);
    EXPECT_EQ(one->first_wrelate->word, "widget");
    EXPECT_EQ(one->info_changed, 1);
    // In "use widget now" the word spans columns 4 to 9, so column 6 is in its middle: the whole
    // word must be picked up from there. The relation itself belongs to buffer 1, so the lookup
    // has to reach past the current buffer.
    go(3, 2, 6);
    type("Rgw");
    expect_at(one, 5, "define widget here");
    type("Rp");
    expect_at(three, 2, "use widget now");
    go(1, 7, 0);
    type("Rsw");
    EXPECT_EQ(one->wrelate_cnt, 1);
    EXPECT_FALSE(nth_line(one, 5)->flags & L_RELATE);
    go(3, 2, 8);
    type("Rgw");
    expect_at(one, 7, "widget again");
}

TEST_F(RelateTest, AWordRelationWithoutItsLineGoesByNumberAndTakesTheLine) {
    start_with(numbered(10));
    harness_extra_buffer({"see widget"}, "second");
    wrelate_rec* w = add_wrelate(one, nullptr, 0, "widget");  // as the side-file reader leaves one
    w->target_lnum = 3;
    go(2, 0, 4);
    type("Rgw");
    expect_at(one, 3, "line 3");
    EXPECT_EQ(w->line, nth_line(one, 3));
    EXPECT_TRUE(w->line->flags & L_RELATE);
}

TEST_F(RelateTest, MenuIsRefusedWhileFoldsAreTemporarilyOpen) {
    start_with(numbered(5));
    // Ctrl-F opens the folds for a time. The refusal comes at R, so the s behind it must not start
    // a relation.
    type("\x06R" + std::string("s"));
    EXPECT_EQ(times_written("Sorry, Can't do that when temporarily unplissed"), 1);
    EXPECT_EQ(rel.half_related, 0);
}

TEST_F(RelateTest, KillAndClearAllSayWhatTheyDid) {
    start_with({"alpha beta", "gamma", "  ", "delta"});
    relate(1, 1, 1, 3);
    go(1, 0, 0);
    type("Rsw");
    struct step {
        int lnum, col;
        std::string keys;
        std::string shown;  // the message, or the text of a notice
    };
    const step steps[] = {
        {2, 0, "Rkwq", "you aren't on a word"},
        {0, 6, "Rkwq", "Not a related word"},
        {0, 0, "Rkw", "Word relate removed"},
        {0, 0, "Rkl", "Sorry, no relations for this line"},
        {1, 0, "Rkl", "Line relate deleted"},
        {3, 0, "Rcl", "All line relations in buffer deleted"},
        {3, 0, "Rcw", "All word relations in buffer deleted"},
        {3, 0, "Rk" + ESC, "delete mark aborted"},
        {3, 0, "Rs" + ESC, "Set relate aborted"},
        {3, 0, "Rg" + ESC, "goto relate aborted"},
    };
    for (const step& s : steps) {
        go(1, s.lnum, s.col);
        // Reset for each step, so that the count of one covers the message of this step alone.
        bytes_reset();
        type(s.keys);
        EXPECT_EQ(times_written(s.shown), 1) << s.keys;
    }
    EXPECT_EQ(one->lrelate_cnt, 0);
    EXPECT_EQ(one->wrelate_cnt, 0);
}

TEST_F(RelateTest, KillingOneEndLeavesTheOtherLeadingToTheLine) {
    two_buffers();
    relate(1, 10, 2, 40);
    type("Rkl");
    EXPECT_EQ(two->lrelate_cnt, 0);
    go(1, 10);
    type("Rgl");
    expect_at(two, 40, "two 40");
}

TEST_F(RelateTest, GotoLineWithoutALineRelationAbove) {
    start_with({"plain", "word here", "below"});
    go(1, 2);
    type("Rgl");
    EXPECT_EQ(row(24), "No related lines above this one");
    go(1, 1, 0);
    type("Rsw");
    go(1, 2);
    type("Rgl");
    EXPECT_EQ(row(24), "Relationship not found!");
    go(1, 0, 0);
    type("Rgw");
    EXPECT_EQ(row(24), "Relationship not found!");
}

TEST_F(RelateTest, TheStackHoldsTheTwentyNewestPlaces) {
    start_with(numbered(40));
    for (int i = 0; i <= 20; ++i) {
        go(1, i);
        pop_to_buf(one->file_index, nullptr, i + 1, 0);
    }
    EXPECT_EQ(stack_cnt, 20);
    for (int i = 20; i >= 1; --i) {
        type("Rp");
        EXPECT_EQ(on_lnum, i);
    }
    type("Rp" + std::string("q"));
    EXPECT_EQ(times_written("Sorry, nothing to pop to"), 1);
    // A pop from an empty stack leaves the cursor where the last one put it.
    EXPECT_EQ(on_lnum, 1);
}

TEST_F(RelateTest, AnEmptyBufferOffersOnlyPop) {
    start_with(numbered(5));
    type("c");
    ASSERT_EQ(on_buf->line_cnt, 0);
    // Reset after the clearing, so that neither its output nor its bells count against the two
    // refused keys below.
    bytes_reset();
    type("Rs");
    type("Rz");
    EXPECT_EQ(times_written("Relate Set-?"), 0);
    EXPECT_EQ(bells(), 0);
    type("Rp" + std::string("q"));
    EXPECT_EQ(times_written("Sorry, nothing to pop to"), 1);
}

TEST_F(RelateTest, ARelationIntoAFoldStopsOnTheOutermostFoldLine) {
    two_buffers();
    relate(1, 10, 2, 40);
    go(2, 0);
    add_snap(two, nth_line(two, 39), nth_line(two, 41), 2);  // 39 hides 40 and 41
    add_snap(two, nth_line(two, 38), nth_line(two, 39), 1);  // 38 hides 39
    lrelate_rec* r = one->first_lrelate;
    line_rec* partner = r->target_line;
    go(1, 10);
    type("Rgl" + std::string("q"));
    EXPECT_EQ(times_written("Hidden in a fold. [hit a key]"), 1);
    expect_at(two, 38, "two 38");
    EXPECT_EQ(two->snap_cnt, 2);
    EXPECT_EQ(r->target_line, partner);
}

TEST_F(RelateTest, RelationsFollowTheirLinesWhenLinesAreAddedAbove) {
    two_buffers();
    relate(1, 10, 2, 40);
    // A null line to add after puts the new one at the top. Three of them move "two 40" from 40 to
    // 43, and the single one below moves "one 10" from 10 to 11.
    for (int i = 0; i < 3; ++i) add_line(two, nullptr, "new", 0, 3);
    add_line(one, nullptr, "new", 0, 3);
    go(1, 11);
    type("Rgl");
    expect_at(two, 43, "two 40");
    go(2, 43);
    type("Rgl");
    expect_at(one, 11, "one 10");
}

// The line store reuses a freed record for the next line of its size: this
// adds such a line at the top after the deletion, where a bare reference to
// the deleted line would match it.
line_rec* delete_and_reuse(buf_rec* buf, int lnum) {
    line_rec* gone = nth_line(buf, lnum);
    std::string text(gone->len, 'r');
    remove_line(buf, gone);
    // One line goes and one comes in at the top, so lines above the deleted one move down by one
    // and those below keep their numbers. With 40 deleted, number 40 now holds "two 39". A cursor
    // that stood in this buffer has to be placed again by the caller.
    return add_line(buf, nullptr, text.data(), 0, static_cast<int>(text.size()));
}

TEST_F(RelateTest, AfterThePartnerLineIsDeletedTheJumpFallsBackToItsNumber) {
    two_buffers();
    relate(1, 10, 2, 40);
    go(1, 10);
    line_rec* reused = delete_and_reuse(two, 40);
    type("Rgl" + std::string("q"));
    EXPECT_EQ(times_written("Line not found, but was in this buffer. [hit a key]"), 1);
    EXPECT_EQ(on_buf, two);
    EXPECT_EQ(on_lnum, 40);
    EXPECT_NE(on_line, reused);
    EXPECT_EQ(one->first_lrelate->target_line, nullptr);  // not re-pointed at the fallback line
}

TEST_F(RelateTest, AfterTheStackLineIsDeletedPopFallsBackToItsNumber) {
    start_with(numbered(50));
    go(1, 30);
    pop_to_buf(one->file_index, nullptr, 5, 0);
    line_rec* reused = delete_and_reuse(one, 30);
    go(1, 5);
    type("Rp");
    EXPECT_EQ(on_lnum, 30);
    EXPECT_NE(on_line, reused);
}

TEST_F(RelateTest, APendingHalfWhoseLineOrBufferWentIsDropped) {
    two_buffers();
    go(1, 10);
    type("Rsl");
    line_rec* reused = delete_and_reuse(one, 10);
    go(1, 0);
    // The cursor now stands on the very record the pending half was set on, the case in which a
    // bare pointer would take the new line for the old one.
    ASSERT_EQ(on_line, reused);
    type("Rs" + std::string("q"));
    EXPECT_EQ(times_written("The first half's line was deleted; set it again"), 1);
    EXPECT_EQ(rel.half_related, 0);
    EXPECT_EQ(one->lrelate_cnt, 0);
    bytes_reset();
    type("Rs" + ESC);
    // The stale half was dropped with the notice, so this Set starts a new relation and asks for
    // its kind.
    EXPECT_EQ(times_written("Relate Set-?"), 1);

    go(2, 5);
    type("Rsl");
    // This time the whole buffer goes, and two must not be used from here on; the pending half has
    // to notice the loss without touching the freed buffer.
    kill_buf(on_buf);
    ASSERT_EQ(on_buf, one);
    go(1, 20);
    bytes_reset();
    type("Rs" + std::string("q"));
    EXPECT_EQ(times_written("The first half's line was deleted; set it again"), 1);
    EXPECT_EQ(one->lrelate_cnt, 0);
}

TEST_F(RelateTest, LinkIdsAreNonZeroAndUniqueOverTheOpenBuffers) {
    two_buffers();
    // One as the side-file reader would leave it.
    add_lrelate(one, two->file_index, nth_line(one, 90), nullptr, 90, 0, 12345);
    std::set<int> ids;
    for (int i = 0; i < 20; ++i) {
        relate(1, i, 2, i);
        EXPECT_NE(two->first_lrelate->link_id, 0);
    }
    for (lrelate_rec* r = one->first_lrelate; r; r = r->next) ids.insert(r->link_id);
    // Twenty relations made here and the one laid in by hand; a repeated id would make the set
    // smaller than 21.
    EXPECT_EQ(ids.size(), 21u);
    for (lrelate_rec* r = two->first_lrelate; r; r = r->next) EXPECT_TRUE(ids.count(r->link_id));
}

// A new relation's link id fits 16 bits while one of those is free in the
// open buffers, and is never one in use. The ids in use are laid on buffer 1
// as a side-file reader leaves relations not yet placed.
TEST_F(RelateTest, LinkIdsFitSixteenBitsWhileOneIsFree) {
    struct id_case {
        const char* what;
        // A range whose end is below its start is empty: 1 to 0 lays no ids at all.
        int used_from, used_to;  // ids 1..32767 in this range are in use
        int free_one;            // except this one, 0 for none
        bool short_id;           // the new id fits 16 bits
    };
    const id_case cases[] = {
        {"none in use", 1, 0, 0, true},
        {"a few in use", 1, 100, 0, true},
        {"one left free", 1, 32767, 20000, true},
        {"every one in use", 1, 32767, 0, false},
    };
    for (const id_case& c : cases) {
        two_buffers();
        std::set<int> used;
        for (int id = c.used_from; id <= c.used_to; ++id) {
            if (id == c.free_one) continue;
            auto* r = new lrelate_rec{};
            r->target_file = two->file_index;
            r->link_id = id;
            r->next = one->first_lrelate;
            one->first_lrelate = r;
            // The records are linked in by hand, so the count has to be kept in step with the list
            // here.
            ++one->lrelate_cnt;
            used.insert(id);
        }
        relate(1, 10, 2, 40);
        EXPECT_EQ(row(24), "dual relationship made") << c.what;
        ASSERT_NE(two->first_lrelate, nullptr) << c.what;
        int id = two->first_lrelate->link_id;
        EXPECT_GT(id, 0) << c.what;
        // 32767 is the largest signed 16-bit number. With all of 1 to 32767 taken, the new id must
        // lie above it; with just 20000 free, it must be that one.
        EXPECT_EQ(id <= 32767, c.short_id) << c.what << ": " << id;
        EXPECT_FALSE(used.count(id)) << c.what << ": " << id;
        if (c.free_one) {
            EXPECT_EQ(id, c.free_one) << c.what;
        }
        // Looked up by line, since buffer 1's list also holds the relations laid in by hand.
        EXPECT_EQ(find_lrelate(one, nth_line(one, 10))->link_id, id) << c.what;
        // Clears the buffers and their ids before the next case, which counts on starting with
        // none in use.
        TearDown();
    }
}

TEST_F(RelateTest, APartnerKnownOnlyByLinkIdIsFoundAndRemembered) {
    two_buffers();
    relate(1, 10, 2, 40);
    one->first_lrelate->target_line = nullptr;
    go(1, 10);
    type("Rgl");
    expect_at(two, 40, "two 40");
    // The line found by link id is stored in the relation, so the next jump can go by the pointer.
    EXPECT_EQ(one->first_lrelate->target_line, nth_line(two, 40));
}

struct error_line {
    std::string text;
    bool named;
    std::string name;
    int number;
};

TEST(ErrorLineParse, NamesAndNumbersOfBothForms) {
    // In the quoted form the nearest number before the name wins, else the first one after it: x
    // 12 y 34 "f.c" 56 gives 34, and "f.c" 1 2 gives 1. Digits inside later quotes do not count,
    // so "foo1" is passed over for 42. Growth stops before the int can overflow, so a ten-digit
    // number keeps its first nine digits: 2147483647 gives 214748364.
    const error_line cases[] = {
        {"\"main.c\", line 42: syntax error", true, "main.c", 42},
        {"main.c (42)", false, "", 0},
        {"E12 \"main.c\" 42", true, "main.c", 12},
        {"x 12 y 34 \"f.c\" 56", true, "f.c", 34},
        {"\"f.c\" 1 2", true, "f.c", 1},
        {"\"\" 7", true, "", 7},
        {"\"a b.c\"", false, "", 0},
        {"line 9 \"unclosed", false, "", 0},
        {"\"main.c\": \"foo1\" at line 42", true, "main.c", 42},
        {"src/main.c:42:7: error: expected ';'", true, "src/main.c", 42},
        {"main.c:42: warning", true, "main.c", 42},
        {"C:\\src\\a.c:17: note", true, "C:\\src\\a.c", 17},
        {"notes: see 12", false, "", 0},
        {":42: nothing before", false, "", 0},
        {"main.c:99999999999", true, "main.c", 999999999},  // stops growing
        {"f.c:2333333333", true, "f.c", 233333333},        // stops short of overflow
        {"\"f.c\" 2147483647", true, "f.c", 214748364},
        {"no digits or quotes", false, "", 0},
        {"", false, "", 0},
    };
    for (const error_line& c : cases) {
        // Values that no accepted case expects, so a parser that returns true without filling them
        // in fails, even where the right name is empty.
        std::string name = "?";
        int number = -1;
        bool named = parse_error_line(c.text.data(), static_cast<int>(c.text.size()), &name, &number);
        EXPECT_EQ(named, c.named) << c.text;
        // For a line that is refused, name and number carry no promise and are not compared.
        if (!c.named) continue;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
}

// Error lines naming files on disk.
class ErrorJumpTest : public RelateTest {
   protected:
    fs::path dir;
    std::string target;  // a ten-line file

    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/plissed-relate-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        target = (dir / "target.txt").string();
        FILE* f = std::fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (int i = 1; i <= 10; ++i) std::fprintf(f, "target %d\n", i);
        std::fclose(f);
    }

    void TearDown() override {
        RelateTest::TearDown();
        fs::remove_all(dir);
    }

    // Buffer 1 holds the error lines; the cursor goes on line n and follows it.
    void follow(int n, const std::string& answers = "") {
        // The answers are needed where the jump stops to ask, as for view only after reading a
        // file; a file already open asks nothing, and none are passed.
        go(1, n);
        type("Rge" + answers);
    }
};

// A line number at the largest int, or past it, lands on the last line.
TEST_F(ErrorJumpTest, LineNumbersAtAndPastTheLimitsLandOnTheLastLine) {
    const std::vector<std::string> errors = {
        target + ":2147483647: error",
        target + ":2147483648: error",
        target + ":99999999999999999999: error",
        "\"" + target + "\", line 2147483648",
        "\"" + target + "\", line 99999999999999999999",
    };
    for (int i = 0; i < static_cast<int>(errors.size()); ++i) {
        SCOPED_TRACE(errors[i]);
        start_with(errors);
        // Its text differs from the file's on disk: "open 9" at the end proves that the open
        // buffer was entered, where a fresh read would show "target 10".
        buf_rec* open = harness_extra_buffer(numbered(10, "open "), target.c_str());
        follow(i);
        expect_at(open, 9, "open 9");
    }
}

TEST_F(ErrorJumpTest, AFileThatIsOpenIsEnteredWithoutAQuestion) {
    start_with({"\"" + target + "\", line 4"});
    buf_rec* open = harness_extra_buffer(numbered(10, "open "), target.c_str());
    follow(0);
    expect_at(open, 3, "open 3");
    EXPECT_EQ(times_written("I read a new file"), 0);
    // The count runs one above the buffers a test opens itself, so 3 means that the jump added
    // none to these two.
    EXPECT_EQ(buf_cnt, 3);
    type("Rp");
    expect_at(one, 0, "\"" + target + "\", line 4");
}

TEST_F(ErrorJumpTest, AFileThatIsNotOpenIsReadAndTheViewOnlyQuestionAsked) {
    for (const char* answer : {"y", "n"}) {
        start_with({target + ":7: warning", "\"" + target + "\", line 0"});
        follow(0, answer);
        EXPECT_EQ(times_written("I read a new file. Make it view only [N]?"), 1);
        EXPECT_EQ(buf_cnt, 3);
        expect_at(buf_by_number(2), 6, "target 7");
        EXPECT_EQ(on_buf->editable, answer[0] == 'y' ? 0 : 1);
    }
}

TEST_F(ErrorJumpTest, LineNumbersAreClampedAndNamesComparedExactly) {
    // The name differs from the target's in case alone. Were names compared without regard to
    // case, the jump would enter the open buffer and show "open 1" instead of reading this file.
    fs::path upper = dir / "TARGET.txt";
    fs::copy_file(target, upper);
    start_with({"\"" + target + "\", line 0", "\"" + target + "\", line 1", "\"" + target + "\", line 999",
                "\"" + upper.string() + "\", line 2", "no name at all"});
    buf_rec* open = harness_extra_buffer(numbered(10, "open "), target.c_str());
    for (int n : {0, 1, 2}) {
        follow(n);
        expect_at(open, n == 2 ? 9 : 0, n == 2 ? "open 9" : "open 0");
    }
    follow(3, "n");
    EXPECT_EQ(buf_cnt, 4);
    expect_at(buf_by_number(3), 1, "target 2");
    follow(4, "q");
    EXPECT_EQ(times_written("Couldn't find file name and line # [hit a key]"), 1);
    EXPECT_EQ(on_buf, one);
}

// A name that is no file, none at all among them, makes no error line: no
// question to make the file, no place pushed.
TEST_F(ErrorJumpTest, ANameThatIsNoFileIsNoErrorLine) {
    std::string missing = (dir / "missing.txt").string();
    for (const std::string& error : {std::string("\"\" line 3"), "\"" + missing + "\", line 3", missing + ":3:1: error",
                                     std::string("\"<string>\", line 1"), dir.string() + ":3: a directory"}) {
        SCOPED_TRACE(error);
        start_with({"x", error});
        follow(1, " ");
        EXPECT_EQ(times_written("Couldn't find file name and line # [hit a key]"), 1);
        EXPECT_EQ(times_written("New file?"), 0);
        EXPECT_EQ(times_written("Enter File Name"), 0);
        EXPECT_EQ(on_buf, one);
        EXPECT_EQ(on_lnum, 1);
        EXPECT_EQ(stack_cnt, 0);
        EXPECT_EQ(buf_cnt, 2);
    }
}

TEST_F(ErrorJumpTest, PopIntoAKilledBufferReadsItsFileAgain) {
    start_with({"\"" + target + "\", line 6"});
    follow(0, "n");
    ASSERT_EQ(buf_cnt, 3);
    go(2, 5);
    pop_to_buf(one->file_index, nullptr, 0, 0);
    setup_buf(2);
    kill_buf(on_buf);
    ASSERT_EQ(buf_cnt, 2);
    go(1, 0);
    // The p pops the place, which reads the file again, and the n answers the view-only question
    // that follows.
    type("Rpn");
    EXPECT_EQ(buf_cnt, 3);
    expect_at(buf_by_number(2), 5, "target 6");
}

// The buffer read again holds none of the old lines and none of its folds:
// the place is found by its line's number in the file, not its visible one.
TEST_F(ErrorJumpTest, PopIntoAKilledBufferGoesByTheLinesNumberInTheFile) {
    start_with({"\"" + target + "\", line 6"});
    follow(0, "n");
    ASSERT_EQ(buf_cnt, 3);
    add_snap(on_buf, nth_line(on_buf, 0), nth_line(on_buf, 3), 3);  // target 2..4 hidden
    go(2, 2);
    ASSERT_EQ(line_text(on_line), "target 6");
    pop_to_buf(one->file_index, nullptr, 0, 0);
    setup_buf(2);
    on_buf->info_changed = 0;
    kill_buf(on_buf);
    ASSERT_EQ(buf_cnt, 2);
    go(1, 0);
    type("Rpn");
    expect_at(buf_by_number(2), 5, "target 6");
}

}  // namespace
