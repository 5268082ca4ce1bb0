// The key loop: counts, the two tables, type-ahead, the precondition check, the
// line-number jump, leaving, and the command line.
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <vector>
#include "harness.h"
#include "input.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "sub_find.h"

namespace {

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

TEST(KeyLoop, CountOfNineOrMoreIsOnePageMove) {
    harness_start();
    harness_buffer(numbered(100));
    keys("20j");
    run();
    EXPECT_EQ(on_lnum, 20);
    EXPECT_EQ(sy, 20);
    keys("12j");  // one move of 12: the window follows, the row stays
    run();
    EXPECT_EQ(on_lnum, 32);
    EXPECT_EQ(scr_top, 12);
    EXPECT_EQ(sy, 20);
    keys("8j");  // eight single scrolls: the cursor reaches the last row first
    run();
    EXPECT_EQ(on_lnum, 40);
    EXPECT_EQ(sy, 23);
    EXPECT_EQ(scr_top, 17);
}

TEST(KeyLoop, ZeroAndEscapeLeaveNoCount) {
    harness_start();
    harness_buffer(numbered(30));
    keys("0j");
    run();
    EXPECT_EQ(on_lnum, 1);
    keys("5");
    key("\x1b");
    keys("j");
    run();
    EXPECT_EQ(on_lnum, 2);
    EXPECT_EQ(do_cnt, 0);
}

// The count is an int: files of millions of lines need counts beyond 16 bits.
// A count or a product that would overflow stops at the largest int.
TEST(KeyLoop, CountIsAnIntAndStopsAtTheLargest) {
    harness_start();
    harness_buffer(numbered(80000));
    keys("70000j");
    run();
    EXPECT_EQ(on_lnum, 70000);
    keys("40000k");
    run();
    EXPECT_EQ(on_lnum, 30000);
    keys("99999999999");
    run();
    EXPECT_EQ(do_cnt, INT_MAX);
    keys("k");
    run();
    EXPECT_EQ(on_lnum, 0);
    keys("99999999999J");  // count x 24 overflows: still to the last line
    run();
    EXPECT_EQ(on_lnum, 79999);
    keys("99999999999K");
    run();
    EXPECT_EQ(on_lnum, 0);
}

TEST(KeyLoop, TypeAheadDuringACommandIsKept) {
    harness_start();
    harness_buffer(numbered(30));
    keys("j");
    typeahead("jjj");
    keys("j");
    run();
    EXPECT_EQ(on_lnum, 5);
}

TEST(KeyLoop, SecondTableKeysDoNothingInAnEmptyBuffer) {
    harness_start();
    harness_buffer({});
    keys("jdDg/\r");
    run();
    EXPECT_EQ(bells(), 0);
    EXPECT_TRUE(message_line_free()) << row(24);
    EXPECT_EQ(on_line, nullptr);
    EXPECT_EQ(on_bnum, 1);
}

TEST(KeyLoop, TagBufferAndVersionNotices) {
    harness_start();
    buf_rec* b = harness_buffer(numbered(3));
    keys("\x02");
    run();
    EXPECT_EQ(tagged_buf, b);
    EXPECT_EQ(row(24), "Buffer tagged for future moves/copies");
    keys("vx");  // the key answers the first notice; the second waits
    run();
    EXPECT_EQ(row(24), "Latest sources: the plissed project's repository [hit a key]");
    EXPECT_EQ(bells(), 2);

    harness_start();
    harness_buffer(numbered(3));
    keys("vxxx");
    run();
    EXPECT_EQ(bells(), 3);
    EXPECT_TRUE(message_line_free()) << row(24);
}

// Each case leaves the notice waiting for a key, so the message line shows it.
TEST(Preconditions, FirstHoldingConditionInCheckOrderIsReported) {
    struct refusal {
        int bits;
        int fold_flag;
        int editable;
        const char* shown;
    };
    const refusal cases[] = {
        {T_EMPTY | T_READ_ONLY | T_IN_BLOK | T_TEMP_OPEN, 1, 0, "Can't do that to a read only buffer"},
        {T_TEMP_OPEN | T_READ_ONLY, 0, 0, "Sorry, Can't do that when temporarily unplissed"},
        {T_EMPTY | T_NO_BLOK, 1, 1, "Can't do that on an empty buffer"},
        {T_NO_BLOK, 1, 1, "You must define a block region first!"},
    };
    static int bits;
    for (const refusal& c : cases) {
        harness_start();
        buf_rec* b = harness_buffer({});
        b->editable = c.editable;
        fold_flag = c.fold_flag;
        bits = c.bits;
        EXPECT_FALSE(run_fn([] { refused(on_buf, bits); }));
        EXPECT_EQ(row(24), std::string(c.shown) + " [hit a key]");
        EXPECT_EQ(bells(), 2);  // the refusal's own bell and the notice's
    }
}

TEST(Preconditions, NothingHoldingLetsTheCommandGoOn) {
    harness_start();
    harness_buffer({"text"});
    EXPECT_FALSE(refused(on_buf, T_EMPTY | T_READ_ONLY | T_IN_BLOK | T_TEMP_OPEN));
    EXPECT_EQ(bells(), 0);
    keys("x");
    EXPECT_TRUE(run_fn([] { EXPECT_TRUE(refused(on_buf, T_NO_BLOK)); }));
    EXPECT_EQ(row(24), "");  // the key cleared the notice
}

TEST(GotoLineNumber, ClampsAndIgnoresNonNumbers) {
    harness_start();
    harness_buffer(numbered(10));
    keys("g999\r");
    run();
    EXPECT_EQ(on_lnum, 9);
    keys("gabc\r");
    run();
    EXPECT_EQ(on_lnum, 9);
    keys("g3");
    key("\x1b");
    run();
    EXPECT_EQ(on_lnum, 9);
    keys("g3\r");
    run();
    EXPECT_EQ(on_lnum, 2);
    EXPECT_TRUE(message_line_free()) << row(24);
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (std::string& a : args) v.push_back(a.data());
    return v;
}

// Numbers typed or given at the limits of int and past them are clamped,
// never wrapped: a line number, a count of moves, columns, characters,
// lines and replays. The sanitizers stop the run on any overflow.
TEST(Numbers, AtAndPastTheLimitsAreClamped) {
    const std::string long_line(300, 'x');
    const struct {
        const char* keys;
        int lnum;         // the line the cursor ends on
        int lines_left;   // lines the buffer holds afterwards
        int first_len;    // the first line's length afterwards
    } cases[] = {
        {"g2147483647\r", 9, 10, 300},
        {"g2147483648\r", 9, 10, 300},
        {"g99999999999999999999\r", 9, 10, 300},
        {"G9g-2147483648\r", 0, 10, 300},
        {"G9g-2147483649\r", 0, 10, 300},
        {"G9g-99999999999999999999\r", 0, 10, 300},
        {"2147483647j", 9, 10, 300},
        {"2147483648j", 9, 10, 300},
        {"99999999999J99999999999K", 0, 10, 300},
        {"99999999999l99999999999h", 0, 10, 300},
        {"99999999999L99999999999H", 0, 10, 300},
        {"99999999999d", 0, 10, 0},
        {"99999999999D", 0, 0, 0},
        {"99999999999e", 0, 10, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        harness_start();
        std::vector<std::string> text = numbered(10);
        text[0] = long_line;
        harness_buffer(text);
        std::string k = c.keys;
        if (k.rfind("G9", 0) == 0) {  // from the last line
            keys("g10\r");
            k = k.substr(2);
        }
        keys(k);
        run();
        EXPECT_EQ(on_lnum, c.lnum);
        EXPECT_EQ(on_buf->line_cnt, c.lines_left);
        if (c.lines_left > 0) {
            EXPECT_EQ(on_buf->first_line->len, c.first_len);
        }
    }
}

// The same for +nnn on the command line, and for the jump it asks for.
TEST(Numbers, CommandLineLineNumbersAreClamped) {
    const struct {
        const char* arg;
        int line_number;
        int lnum;
    } cases[] = {
        {"+2147483647", INT_MAX, 9},
        {"+2147483648", INT_MAX, 9},
        {"+99999999999999999999", INT_MAX, 9},
        {"+-2147483648", INT_MIN, 0},
        {"+-99999999999999999999", INT_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        reset_editing_state();
        std::vector<std::string> args{"plissed", c.arg, "a"};
        std::vector<char*> argv = argv_of(args);
        commandline(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(st.line_number[0], c.line_number);
        harness_start();
        harness_buffer(numbered(10));
        keys("g5\r");
        run();
        goto_lnumber(c.line_number);
        EXPECT_EQ(on_lnum, c.lnum);
    }
}

TEST(Leaving, AsksOnlyWhenAWorkBufferChanged) {
    harness_start();
    harness_buffer(numbered(3));
    trash->text_changed = 1;
    keys("Q");
    run();
    EXPECT_EQ(done, 1);

    harness_start();
    buf_rec* b = harness_buffer(numbered(3));
    b->info_changed = 1;
    keys("Q");
    run();  // the question waits for its answer
    EXPECT_EQ(row(24), "You haven't saved your changes! Still want to exit [N]?");
    harness_start();
    b = harness_buffer(numbered(3));
    b->info_changed = 1;
    keys("Qn");
    run();
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(message_line_free()) << row(24);
    keys("QY");
    run();
    EXPECT_EQ(done, 1);
}


TEST(CommandLine, SwitchesApplyToTheFilesAfterThem) {
    struct parse_case {
        std::vector<std::string> args;
        std::vector<int> read_mode;
        std::vector<int> line_number;
        int config;
    };
    const parse_case cases[] = {
        {{"plissed", "-v", "a", "b"}, {0, 0}, {0, 0}, 0},
        {{"plissed", "a", "-v", "b"}, {1, 0}, {0, 0}, 0},
        {{"plissed", "+20", "a", "b"}, {1, 1}, {20, 0}, 0},
        {{"plissed", "a", "+20"}, {1}, {0}, 0},
        {{"plissed", "+5", "+7x", "a"}, {1}, {7}, 0},
        {{"plissed", "-C", "a"}, {1}, {0}, 1},
        {{"plissed", "-config"}, {}, {}, 1},
    };
    for (const parse_case& c : cases) {
        reset_editing_state();
        std::vector<std::string> args = c.args;
        std::vector<char*> argv = argv_of(args);
        commandline(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(file_cnt, static_cast<int>(c.read_mode.size()));
        EXPECT_EQ(st.read_mode, c.read_mode);
        for (int i = 0; i < file_cnt; ++i) EXPECT_EQ(st.line_number[i], c.line_number[i]) << args[1];
        EXPECT_EQ(config_flag, c.config);
    }
}

TEST(CommandLine, MoreThanTwoHundredFiftyNamesAreKept) {
    reset_editing_state();
    std::vector<std::string> args{"plissed"};
    for (int i = 0; i < 300; ++i) args.push_back("f" + std::to_string(i));
    std::vector<char*> argv = argv_of(args);
    commandline(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(file_cnt, 300);
    EXPECT_STREQ(get_file_name(st.filename[299]), "f299");
}

}  // namespace
