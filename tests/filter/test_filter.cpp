// The x command and its filters, which exchange the block through the fixed
// scratch files /tmp/buffer.1 and /tmp/buffer.2 (so these tests run one at a
// time): sorting and filling, a filter that is missing or fails, scratch
// files that are links or another user's, and the shipped filters' own
// refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blok.h"
#include "harness.h"
#include "misc.h"
#include "plissed.h"
#include "pty_driver.h"
#include "records.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;

const char* const IN = "/tmp/buffer.1";
const char* const OUT = "/tmp/buffer.2";
const char FAILED[] = "The filter failed; the text is unchanged [hit a key]";

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const char* p) {
    struct stat st;
    return lstat(p, &st) == 0;
}

class FilterTest : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;
    fs::path dir;  // scratch directory of this test

    void SetUp() override {
        fs::remove(IN);
        fs::remove(OUT);
        char tmpl[] = "/tmp/filter-test-XXXXXX";
        dir = mkdtemp(tmpl);
    }

    void TearDown() override {
        reset_editing_state();
        fs::remove(IN);
        fs::remove(OUT);
        fs::remove_all(dir);
    }

    void start_with(const std::vector<std::string>& lines) {
        harness_start(25, 80);
        buf = harness_buffer(lines);
    }

    void mark_lines(int first, int last) {
        mark_blok(buf, nth_line(buf, first), 1, 0);
        line_rec* l = nth_line(buf, last);
        mark_blok(buf, l, 2, l->indent + l->len + 1);
    }

    // A filter of our own making, in a directory searched first.
    void fake_filter(const char* name, const std::string& script) {
        fs::path p = dir / name;
        write_file(p, "#!/bin/sh\n" + script + "\n");
        fs::permissions(p, fs::perms::owner_all);
        st.filter_dir = dir.string();
    }

    void x(const std::string& k) {
        keys("x" + k);
        run();
        EXPECT_EQ(check_records(), "");
    }
};

const std::vector<std::string> FRUIT = {"head", "pear", "  apple", "fig", "tail"};

TEST_F(FilterTest, SortTheBlock) {
    start_with(FRUIT);
    mark_lines(1, 3);
    x("0");
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"head", "  apple", "fig", "pear", "tail"}));
    EXPECT_EQ(visible_lines(trash), (std::vector<std::string>{"pear", "  apple", "fig"}));
    EXPECT_EQ(buf->text_changed, 1);
    EXPECT_EQ(row(1), "  apple");
    EXPECT_FALSE(exists(IN));
    EXPECT_FALSE(exists(OUT));
}

// A region with partial ends still filters its lines whole: nothing is left
// twice in the text.
TEST_F(FilterTest, APartialRegionFiltersWholeLines) {
    start_with(FRUIT);
    mark_blok(buf, nth_line(buf, 1), 1, 2);
    mark_blok(buf, nth_line(buf, 3), 2, 0);
    x("0");
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"head", "  apple", "fig", "pear", "tail"}));
}

TEST_F(FilterTest, FillTheBlock) {
    start_with({"top", "one two", "three", "", "  four five six", "bottom"});
    mark_lines(1, 4);
    x("1");
    EXPECT_EQ(visible_lines(buf),
              (std::vector<std::string>{"top", "one two three", "", "  four five six", "bottom"}));
}

struct failing_case {
    const char* what;
    const char* script;  // the fake sortit
};

TEST_F(FilterTest, AFilterThatFailsKeepsTheBlock) {
    const failing_case cases[] = {
        {"exits with 1", "exit 1"},
        {"writes nothing", "exit 0"},
        {"killed by a signal", "kill -9 $$"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(FRUIT);
        mark_lines(1, 3);
        fake_filter("sortit", c.script);
        keys("x0");
        run();
        EXPECT_EQ(row(24), FAILED);
        keys(" ");
        run();
        EXPECT_EQ(visible_lines(buf), FRUIT);
        EXPECT_EQ(trash->line_cnt, 0);
        EXPECT_EQ(buf->text_changed, 0);
        reset_editing_state();
    }
}

TEST_F(FilterTest, AMissingFilterKeepsTheBlock) {
    start_with(FRUIT);
    mark_lines(1, 3);
    st.filter_dir = dir.string();
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", dir.c_str(), 1);
    keys("x0");
    run();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(row(24), FAILED);
    EXPECT_EQ(visible_lines(buf), FRUIT);
}

// The user's own directory, where the lock lives and where the filter's
// scratch files go when /tmp's are not ours.
std::string private_dir() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/plissed-" + std::to_string(geteuid());
}

// A link planted at either scratch file, or a file of another user there, is
// left alone: the filter works on files in the user's own directory, named
// to it in PLISSED_IN and PLISSED_OUT, which are gone afterwards.
TEST_F(FilterTest, ScratchFilesThatAreNotOursAreLeftAlone) {
    const struct {
        const char* what;
        const char* planted;
        bool link;  // else another user's file
    } cases[] = {
        {"a link at buffer.1", IN, true},
        {"a link at buffer.2", OUT, true},
        {"another user's buffer.1", IN, false},
        {"another user's buffer.2", OUT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.link && geteuid() != 0) continue;  // making a file of another user needs root
        fs::path target = dir / "precious";
        write_file(target, "keep me\n");
        if (c.link) {
            fs::create_symlink(target, c.planted);
        } else {
            write_file(c.planted, "theirs\n");
            ASSERT_EQ(chown(c.planted, 65534, 65534), 0);
        }
        start_with(FRUIT);
        mark_lines(1, 3);
        x("0");
        EXPECT_TRUE(message_line_free()) << row(24);  // no notice: the filter ran
        EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"head", "  apple", "fig", "pear", "tail"}));
        EXPECT_EQ(read_file(target), "keep me\n");
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(c.planted));
        } else {
            EXPECT_EQ(read_file(c.planted), "theirs\n");
        }
        EXPECT_FALSE(exists((private_dir() + "/buffer.1").c_str()));
        EXPECT_FALSE(exists((private_dir() + "/buffer.2").c_str()));
        fs::remove(c.planted);
        reset_editing_state();
    }
}

// The user's own directory is used only when it is a directory that only
// the user may enter.
TEST_F(FilterTest, AnOwnDirectoryOthersMayEnterIsRefused) {
    const std::string own = dir.string() + "/plissed-" + std::to_string(geteuid());
    const struct {
        const char* what;
        std::string make;  // shell command making own
    } cases[] = {
        {"a file", "echo x > " + own},
        {"a directory others may enter", "mkdir -m 0755 " + own},
        {"a link to a directory", "mkdir -m 0700 " + own + ".real && ln -s " + own + ".real " + own},
    };
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", dir.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(c.make.c_str()), 0);
        start_with(FRUIT);
        mark_lines(1, 3);
        keys("x0");
        run();
        EXPECT_EQ(row(24), "Refused: " + own + " is not ours alone [hit a key]");
        keys(" ");
        run();
        EXPECT_EQ(visible_lines(buf), FRUIT);
        fs::remove_all(own);
        fs::remove_all(own + ".real");
        reset_editing_state();
    }
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
}

// A filter of a script that notes the scratch files it was given.
TEST_F(FilterTest, TheFilterIsToldItsScratchFiles) {
    start_with(FRUIT);
    mark_lines(1, 3);
    fake_filter("sortit", "echo \"$PLISSED_IN $PLISSED_OUT\" > " + (dir / "names").string() +
                              "; sort \"$PLISSED_IN\" > \"$PLISSED_OUT\"");
    x("0");
    EXPECT_EQ(read_file(dir / "names"), std::string(IN) + " " + OUT + "\n");
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"head", "  apple", "fig", "pear", "tail"}));
}

// Another editor of the user's holding the filter lock makes this one wait
// until it is done, and say so.
TEST_F(FilterTest, AFilterUnderWayElsewhereIsWaitedFor) {
    std::string dir_name = private_dir();
    mkdir(dir_name.c_str(), 0700);
    int held = open((dir_name + "/filter.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    pid_t holder = fork();
    if (holder == 0) {
        usleep(300 * 1000);
        _exit(0);  // the lock goes with the last descriptor
    }
    close(held);
    start_with(FRUIT);
    mark_lines(1, 3);
    bytes_reset();
    x("0");
    EXPECT_NE(bytes_written().find("Waiting for another editor's filter..."), std::string::npos);
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"head", "  apple", "fig", "pear", "tail"}));
    waitpid(holder, nullptr, 0);
}

// The result is read as bare lines: a side file that would fit its name is
// not looked at.
TEST_F(FilterTest, TheResultIsReadWithoutSideFiles) {
    fs::path home = fs::current_path();
    fs::current_path(dir);
    write_file(dir / "buffer.f2", "**DO_NOT_EDIT**\r\n3\r\n1\r\n0\r\n2\r\n0\r\n0\r\n0\r\n");
    start_with(FRUIT);
    mark_lines(1, 3);
    x("0");
    fs::current_path(home);
    EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"head", "  apple", "fig", "pear", "tail"}));
    EXPECT_EQ(buf->snap_cnt, 0);
}

// A block that begins on the first line is filtered too: the result stands
// at the top.
TEST_F(FilterTest, ABlockOnTheFirstLineIsFiltered) {
    const struct {
        const char* what;
        int last;
        std::vector<std::string> after;
    } cases[] = {
        {"the first lines", 2, {"  apple", "head", "pear", "fig", "tail"}},
        {"the whole buffer", 4, {"  apple", "fig", "head", "pear", "tail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_with({"pear", "head", "  apple", "fig", "tail"});
        mark_lines(0, c.last);
        x("0");
        EXPECT_EQ(visible_lines(buf), c.after);
        EXPECT_EQ(on_line, buf->first_line);
        EXPECT_EQ(on_lnum, 0);
        EXPECT_FALSE(exists(IN));
        reset_editing_state();
    }
}

TEST_F(FilterTest, NothingHappensWithoutAFilterKey) {
    const struct {
        const char* what;
        std::string keys;
    } cases[] = {
        {"Escape at the choice", "x\x1b"},
        {"2 at the choice", "x2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(FRUIT);
        mark_lines(1, 2);
        keys(c.keys);
        run();
        EXPECT_EQ(visible_lines(buf), FRUIT);
        EXPECT_FALSE(exists(IN));
        reset_editing_state();
    }
}

TEST_F(FilterTest, ViewOnlyAndNoBlockAreRefused) {
    start_with(FRUIT);
    keys("x");
    run();
    EXPECT_EQ(row(24), "You must define a block region first! [hit a key]");
    start_with(FRUIT);
    mark_lines(1, 2);
    buf->editable = 0;
    keys("x");
    run();
    EXPECT_EQ(row(24), "Can't do that to a read only buffer [hit a key]");
}

// ---- the shipped filters on their own ----

// Runs a filter program over input; its exit status, the output in *out.
int run_tool(const char* program, const std::string& input, std::string* out) {
    write_file(IN, input);
    int status = std::system(program);
    *out = exists(OUT) ? read_file(OUT) : "";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FilterTest, SortitSortsInByteOrder) {
    std::string out;
    EXPECT_EQ(run_tool(SORTIT_BIN, "b\nB\n\xc3\xa9\na\n\nlast without end", &out), 0);
    EXPECT_EQ(out, "\nB\na\nb\nlast without end\n\xc3\xa9\n");
}

TEST_F(FilterTest, FmtitFillsParagraphs) {
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"joined and filled to 72",
         "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo\npppp\n",
         "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn\noooo pppp\n"},
        {"blank lines kept", "a\n\n   \nb\n", "a\n\n   \nb\n"},
        {"indentation kept, hanging indent", "  one\n      two\n      three\n", "  one two three\n"},
        {"a change of indentation parts paragraphs", "a\n  b\n  c\nd\n", "a b c\nd\n"},
        {"a word longer than the width stands alone", std::string(80, 'w') + " x\n",
         std::string(80, 'w') + "\nx\n"},
        {"continuation takes the second line's indent",
         "    first line words words words words words words words words words words\n  second\n",
         "    first line words words words words words words words words words\n  words second\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(run_tool(FMTIT_BIN, c.in, &out), 0);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(FilterTest, TheFiltersRefuseALinkedResultFile) {
    for (const char* program : {SORTIT_BIN, FMTIT_BIN}) {
        SCOPED_TRACE(program);
        fs::path target = dir / "precious";
        write_file(target, "keep me\n");
        fs::create_symlink(target, OUT);
        std::string out;
        EXPECT_EQ(run_tool((std::string(program) + " 2>/dev/null").c_str(), "b\na\n", &out), 1);
        EXPECT_EQ(read_file(target), "keep me\n");
        fs::remove(OUT);
        fs::remove(IN);
        fs::create_symlink(target, IN);
        EXPECT_EQ(std::system((std::string(program) + " 2>/dev/null").c_str()) != 0, true);
        EXPECT_FALSE(exists(OUT));
        fs::remove(IN);
    }
}

// The built editor finds sortit beside itself.
TEST_F(FilterTest, TheEditorFindsItsFilters) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", "top\nc\nb\na\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    for (char k : std::string("jbsjjbex")) {
        pty_type(s, std::string(1, k));  // one at a time: keys typed ahead are dropped
        pty_pump(s, 60);
    }
    ASSERT_TRUE(pty_wait_text(s, "test: 0-sort"));
    pty_type(s, "0");
    ASSERT_TRUE(pty_wait_cursor(s, 0, 0));  // on the line before the block
    EXPECT_EQ(pty_row(s, 1), "a");
    EXPECT_EQ(pty_row(s, 2), "b");
    EXPECT_EQ(pty_row(s, 3), "c");
}

}  // namespace
