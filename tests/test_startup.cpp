// Start-up: the named files, the switches that apply to them, the file-name
// question, and the start in the trash can when nothing could be read.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>
#include "buffers.h"
#include "harness.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "sub_find.h"

namespace {

// A directory of small numbered files, made fresh for each test.
class Startup : public ::testing::Test {
protected:
    // Set by SetUp() and joined to names by path(). TearDown() removes the whole tree, so files a
    // test adds with write_file() go with it.
    std::string dir;

    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/plissed-startup-XXXXXX";
        dir = mkdtemp(tmpl);
        // Each line starts with its file's name and its number counted from 1, so one screen row
        // tells which file is shown and from where.
        write_file("a", 30);
        write_file("b", 5);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    void write_file(const std::string& name, int lines) {
        FILE* f = fopen(path(name).c_str(), "w");
        for (int i = 1; i <= lines; ++i) fprintf(f, "%s line %d\n", name.c_str(), i);
        fclose(f);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the start-up of the editor with these arguments (file names are
    // taken inside the test directory).
    void start(std::vector<std::string> args) {
        // Coming first, this lets one test call start() several times: the buffer counts expected
        // afterwards start afresh with each call.
        harness_start();
        for (std::string& a : args) {
            // Switches pass unchanged; anything else becomes a path in dir, so a file whose name
            // begins with '-' or '+' can't be named through this helper.
            if (a[0] != '-' && a[0] != '+') a = path(a);
        }
        command_line(args);
        // ws_init gives true when the start-up has run to its end, and false when it stops to wait
        // for a key.
        EXPECT_TRUE(run_fn(ws_init));
    }
};

TEST_F(Startup, ViewOnlySwitchAppliesToFilesAfterIt) {
    struct open_case {
        std::vector<std::string> args;
        int editable1, editable2;
    };
    // The place of -v decides: before "a" it covers both files, between the two it leaves "a"
    // editable and covers only "b".
    const open_case cases[] = {
        {{"-v", "a", "b"}, 0, 0},
        {{"a", "-v", "b"}, 1, 0},
        {{"a", "b"}, 1, 1},
    };
    for (const open_case& c : cases) {
        start(c.args);
        // The trash can counts as a buffer, so two files make three. The files are numbered from 1
        // in the order they were named.
        ASSERT_EQ(buf_cnt, 3);
        EXPECT_EQ(buf_by_number(1)->editable, c.editable1);
        EXPECT_EQ(buf_by_number(2)->editable, c.editable2);
        EXPECT_EQ(on_bnum, 2);  // the last file read is current
    }
}

TEST_F(Startup, LineNumberSwitchMovesOnlyTheNextFile) {
    start({"+20", "a", "b"});
    // The switch counts lines from 1 and lnum from 0, so +20 becomes 19. Buffer 1 is no longer
    // current once "b" is read, hence its saved position is looked at.
    EXPECT_EQ(buf_by_number(1)->saved.lnum, 19);
    EXPECT_EQ(on_lnum, 0);
    EXPECT_EQ(row(0), "b line 1");

    // No file follows the switch here, so it moves nothing and "a" opens at its top.
    start({"a", "+20"});
    EXPECT_EQ(on_lnum, 0);
    EXPECT_EQ(row(0), "a line 1");
}

// +nnn counts every line of the file, those its side file folds away too.
TEST_F(Startup, LineNumberSwitchCountsTheLinesHiddenInFolds) {
    write_file("c", 30);
    FILE* f = fopen(path("c.f").c_str(), "w");
    fputs("**DO_NOT_EDIT**\r\n30\r\n1\r\n0\r\n10\r\n0\r\n0\r\n0\r\n", f);  // line 1 hides 2..11
    fclose(f);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);  // side files are looked for from the current directory
    start({"+15", "c"});
    EXPECT_EQ(on_buf->snap_cnt, 1);
    EXPECT_EQ(on_lnum, 4);
    EXPECT_EQ(line_text(on_line), "c line 15");
    start({"+12", "c"});
    EXPECT_EQ(line_text(on_line), "c line 12");
    EXPECT_EQ(on_lnum, 1);
    ASSERT_EQ(chdir(here), 0);
}

TEST_F(Startup, ShowsTheLastFileReadWithItsStatus) {
    start({"b"});
    EXPECT_EQ(row(0), "b line 1");
    // The five lines fill rows 0 to 4, so row 5 is the first one past the end of the text.
    EXPECT_EQ(row(5), "~");
    EXPECT_EQ(on_buf->text_changed, 0);
}

TEST_F(Startup, MissingFilesDeclinedKeepConsecutiveNumbers) {
    harness_start();
    // The answer is queued before the start, ready for the question about the file that doesn't
    // exist.
    keys("n");
    std::vector<std::string> full{"plissed", path("gone"), path("b")};
    std::vector<char*> argv;
    // The pointers lead into the strings of full, which must stay alive and unchanged while argv
    // is used.
    for (std::string& a : full) argv.push_back(a.data());
    commandline(3, argv.data());
    EXPECT_TRUE(run_fn(ws_init));
    // The declined name takes no buffer: only the trash can and "b" are counted.
    ASSERT_EQ(buf_cnt, 2);
    EXPECT_STREQ(get_file_name(on_buf->file_index), path("b").c_str());
}

TEST_F(Startup, NothingReadStartsInTheTrashCan) {
    harness_start();
    keys("n");
    std::vector<std::string> full{"plissed", path("gone")};
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    commandline(2, argv.data());
    EXPECT_TRUE(run_fn(ws_init));
    EXPECT_EQ(buf_cnt, 1);
    EXPECT_EQ(on_buf, trash);
}

TEST_F(Startup, NoFileNamedAsksAndEscapeGivesAScratchBuffer) {
    harness_start();
    commandline(1, std::vector<char*>{const_cast<char*>("plissed")}.data());
    // No key is queued, so the start-up stops at the question.
    EXPECT_FALSE(run_fn(ws_init));  // waits for the answer
    EXPECT_EQ(row(24), "New Buffer-Enter File Name:");

    harness_start();
    key("\x1b");
    commandline(1, std::vector<char*>{const_cast<char*>("plissed")}.data());
    EXPECT_TRUE(run_fn(ws_init));
    EXPECT_EQ(on_bnum, 1);
    EXPECT_EQ(on_buf->editable, 1);
    EXPECT_EQ(on_buf->line_cnt, 0);
}

TEST_F(Startup, TypedNameIsRead) {
    harness_start();
    // The carriage return ends the typed answer.
    keys(path("b") + "\r");
    commandline(1, std::vector<char*>{const_cast<char*>("plissed")}.data());
    EXPECT_TRUE(run_fn(ws_init));
    EXPECT_EQ(on_bnum, 1);
    EXPECT_EQ(on_buf->editable, 1);
    EXPECT_EQ(row(0), "b line 1");
}

TEST_F(Startup, WorkspaceSwitchWithoutAWorkspaceFileUsesTheNamedFiles) {
    harness_start();
    keys("x");
    std::vector<std::string> full{"plissed", "-c", path("b")};
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    commandline(3, argv.data());
    EXPECT_TRUE(run_fn(ws_init));
    EXPECT_EQ(bells(), 1);  // the notice that no workspace file opened
    EXPECT_EQ(config_flag, 0);
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_EQ(row(0), "b line 1");
}

TEST_F(Startup, ToggleRightAfterStartGoesToTheTrashCanAndBack) {
    start({"b"});
    keys("t");
    run();
    EXPECT_EQ(on_buf, trash);
    keys("t");
    run();
    EXPECT_EQ(on_bnum, 1);
    EXPECT_EQ(row(0), "b line 1");
}

}  // namespace

namespace {

// ^R and ^V read the file named by the word under the cursor.
TEST_F(Startup, ControlRAndVReadTheFileNamedUnderTheCursor) {
    struct word_case {
        const char* key;
        int editable;
    };
    for (const word_case& c : {word_case{"\x12", 1}, word_case{"\x16", 0}}) {
        harness_start();
        harness_buffer({"see a here"});
        // Column 4 is the "a" between the two blanks.
        sx = 4;
        char back[4096];
        ASSERT_NE(getcwd(back, sizeof back), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);  // word characters hold no '/'
        keys(c.key);
        run();
        // Going back before the buffer count is asserted keeps a failure there from leaving later
        // tests in the temporary directory.
        ASSERT_EQ(chdir(back), 0);
        ASSERT_EQ(buf_cnt, 3);
        EXPECT_EQ(on_bnum, 2);
        EXPECT_EQ(on_buf->editable, c.editable);
        EXPECT_EQ(row(0), "a line 1");
    }
}

TEST_F(Startup, ControlROnNoWordDoesNothing) {
    harness_start();
    harness_buffer({"    two  words"});
    // Columns 0 and 3 lie in the leading blanks, 7 and 8 between the words, and 40 past the end of
    // the line.
    for (int col : {0, 3, 7, 8, 40}) {
        sx = col;
        keys("\x12");
        run();
        EXPECT_EQ(buf_cnt, 2) << col;
        EXPECT_EQ(bells(), 0) << col;
    }
}

// After "--" every argument is a file name, one beginning with '-' or '+'
// included; the switches before it still hold.
TEST(CommandLine, DoubleDashEndsTheSwitches) {
    // A line number of 0 means that none was given, otherwise it is kept as typed. In the third
    // case the first "--" ends the switches, the second is a file name, and the earlier +2 belongs
    // to it.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> names;
        std::vector<int> modes;
        std::vector<int> lines;
    } cases[] = {
        {{"--", "-v", "+3"}, {"-v", "+3"}, {1, 1}, {0, 0}},
        {{"-v", "--", "-x"}, {"-x"}, {0}, {0}},
        {{"+2", "--", "--", "a"}, {"--", "a"}, {1, 1}, {2, 0}},
        {{"--", "--help", "--version"}, {"--help", "--version"}, {1, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        harness_start();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "plissed");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // Only the arguments are parsed, ws_init isn't run, so the names needn't exist as files.
        commandline(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> names;
        for (int f : st.filename) names.push_back(get_file_name(f));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(st.read_mode, c.modes);
        // Only the first file_cnt entries are compared, since the container may hold more.
        EXPECT_EQ(std::vector<int>(st.line_number.begin(), st.line_number.begin() + file_cnt), c.lines);
        reset_editing_state();
    }
}

TEST(Words, RunOfWordCharactersAroundTheColumn) {
    harness_start();
    harness_buffer({"  a.b_c[x] ~q'z, 9"});
    struct word_case {
        int column;
        const char* word;
        int offset;
    };
    // The offset is the column's place in the word counted from 1: "a.b_c" starts at column 2, so
    // column 6 gives 5. Brackets, commas and blanks end a word, while '.', '_', '~' and the
    // apostrophe belong to it.
    const word_case cases[] = {
        {2, "a.b_c", 1}, {6, "a.b_c", 5}, {7, "", 0}, {8, "x", 1},
        {11, "~q'z", 1}, {14, "~q'z", 4}, {15, "", 0}, {17, "9", 1}, {1, "", 0}, {30, "", 0},
    };
    for (const word_case& c : cases) {
        int got = get_word(on_buf->first_line, c.column);
        EXPECT_STREQ(on_word, c.word) << c.column;
        // Without a word on_word is left empty, and the returned offset isn't checked.
        if (c.word[0]) {
            EXPECT_EQ(got, c.offset) << c.column;
        }
    }
}

}  // namespace
