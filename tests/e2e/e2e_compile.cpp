// The loop a programmer runs all day, in the built editor: a build's errors
// captured into a buffer, each one visited in its file (its function folded)
// by the line number the compiler gave, fixed and saved, until the build is
// clean.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "build_steps.h"
#include "pty_driver.h"

namespace {

const char MAIN_C[] =
    "#include \"util.h\"\n"
    "\n"
    "int twice(int x)\n"
    "{\n"
    "    int y = x * 2;\n"
    "    return y;\n"
    "}\n"
    "\n"
    "int main(void)\n"
    "{\n"
    "    int a = twice(helper(3));\n"
    "    return a + missing_one;\n"
    "}\n";

const char UTIL_C[] =
    "#include \"util.h\"\n"
    "\n"
    "int helper(int v)\n"
    "{\n"
    "    return v + 1;\n"
    "}\n"
    "\n"
    "int other(int w)\n"
    "{\n"
    "    int q = w;\n"
    "    return q + missing_two;\n"
    "}\n";

const char UTIL_H[] = "int twice(int x);\nint helper(int v);\nint other(int w);\n";

const char BUILD[] = "gcc -c main.c util.c";
const char HIDDEN[] = "Hidden in a fold. [hit a key]";

std::string file_text(const pty_session& s, const std::string& name) {
    std::ifstream in(s.dir + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The status line the message line shows for that place.
std::string status(int bnum, int lnum, const char* file, int file_lnum, int col, char mark = ' ') {
    char text[120];
    std::snprintf(text, sizeof text, "%c(%d) LINE:%-5d  FILE:%s", mark, bnum, lnum, file);
    std::string out = text;
    if (file_lnum != lnum) out += "  FILE LINE:" + std::to_string(file_lnum);
    return out + "  COL:" + std::to_string(col);
}

// Every row, for a failure's report.
std::string screen(const pty_session& s) {
    std::string out;
    for (int r = 0; r < s.rows; ++r) out += pty_row(s, r) + "\n";
    return out;
}

bool wait_status(pty_session& s, const std::string& want) {
    for (int i = 0; i < 100; ++i) {
        if (pty_row(s, 24) == want) return true;
        pty_pump(s, 50);
    }
    ADD_FAILURE() << "the message line shows \"" << pty_row(s, 24) << "\", not \"" << want << "\"\n"
                  << screen(s);
    return false;
}

// g and a visible line number, then F: the brace block below folds. Each
// key waits for the editor to be done with the last (keys typed ahead of a
// command are dropped).
void fold_at(pty_session& s, int lnum, const std::string& below, const std::string& folded) {
    pty_type(s, "g" + std::to_string(lnum) + "\r");
    ASSERT_TRUE(pty_wait_cursor(s, lnum - 1, 0));
    pty_type(s, "F");
    for (int i = 0; i < 100 && pty_row(s, lnum) != below; ++i) pty_pump(s, 50);
    ASSERT_EQ(pty_row(s, lnum), below) << screen(s);
    ASSERT_TRUE(wait_status(s, folded));
}

void build(pty_session& s) {
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:")) << screen(s);
    pty_type(s, std::string("<") + BUILD + "\r");
}

// Opens the fold the cursor stands on, goes to the file's line, replaces
// what is wrong on it and writes the file.
void fix(pty_session& s, int file_lnum, const std::string& wrong, const std::string& right, const std::string& there) {
    pty_type(s, "F");  // on the fold line of visible line 5
    for (int i = 0; i < 100 && pty_row(s, 5) != "{"; ++i) pty_pump(s, 50);
    ASSERT_EQ(pty_row(s, 5), "{") << screen(s);
    pty_type(s, "g#" + std::to_string(file_lnum) + "\r");
    ASSERT_TRUE(wait_status(s, there));
    replace_and_write(s, wrong, right);
}

TEST(E2ECompile, EveryErrorOfABuildIsVisitedFixedAndTheRebuildIsClean) {
    if (std::system("command -v gcc >/dev/null 2>&1") != 0) GTEST_SKIP() << "gcc is not installed";
    build_environment env;
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"main.c", "util.c"}, 25, 80,
                          {{"main.c", MAIN_C}, {"util.c", UTIL_C}, {"util.h", UTIL_H}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));

    // util.c, current, and main.c with every function folded.
    fold_at(s, 3, "", status(2, 3, "util.c", 3, 1, '+'));
    fold_at(s, 5, "~", status(2, 5, "util.c", 8, 1, '+'));
    pty_type(s, " ");
    ASSERT_TRUE(wait_status(s, status(1, 1, "main.c", 1, 1)));
    fold_at(s, 3, "", status(1, 3, "main.c", 3, 1, '+'));
    fold_at(s, 5, "~", status(1, 5, "main.c", 9, 1, '+'));

    build(s);
    ASSERT_TRUE(pty_wait_text(s, "error:"));
    EXPECT_NE(pty_row(s, 24).find("R(3) LINE:1      FILE:<gcc -c main.c util.c"), std::string::npos)
        << pty_row(s, 24);

    // main.c:12 lies in main's fold: the fold line, the fold closed.
    pty_type(s, "E");
    ASSERT_TRUE(pty_wait_text(s, HIDDEN));
    EXPECT_EQ(pty_row(s, 4), "int main(void)");
    pty_type(s, " ");
    ASSERT_TRUE(wait_status(s, status(1, 5, "main.c", 9, 1, '+')));
    fix(s, 12, "missing_one", "0", status(1, 8, "main.c", 12, 1, '+'));
    ASSERT_TRUE(wait_status(s, status(1, 8, "main.c", 12, 1)));

    // Whatever else gcc says about main.c names its line 12, now in sight.
    for (int notes = 0; notes < 5; ++notes) {
        pty_type(s, "E");
        pty_pump(s, 100);
        if (pty_row(s, 24).find("FILE:main.c") == std::string::npos) break;
    }

    // util.c:11 lies in other's fold.
    ASSERT_TRUE(pty_wait_text(s, HIDDEN));
    EXPECT_NE(s.output.rfind("int other(int w)"), std::string::npos);
    pty_type(s, " ");
    ASSERT_TRUE(wait_status(s, status(2, 5, "util.c", 8, 1, '+')));
    fix(s, 11, "missing_two", "w", status(2, 8, "util.c", 11, 1, '+'));
    ASSERT_TRUE(wait_status(s, status(2, 8, "util.c", 11, 1)));
    for (int notes = 0; notes < 5; ++notes) {
        pty_type(s, "E");
        pty_pump(s, 100);
        if (pty_row(s, 24).find("FILE:util.c") == std::string::npos) break;
    }
    ASSERT_TRUE(pty_wait_text(s, "No more error lines [hit a key]"));
    pty_type(s, " ");
    ASSERT_TRUE(wait_status(s, status(2, 8, "util.c", 11, 16)));  // the column of gcc's last note

    EXPECT_NE(file_text(s, "main.c").find("    return a + 0;\n"), std::string::npos);
    EXPECT_NE(file_text(s, "util.c").find("    return q + w;\n"), std::string::npos);

    // The rebuild captures nothing: no error lines are left.
    build(s);
    ASSERT_TRUE(pty_wait_text(s, "R(3) LINE:1      FILE:<gcc -c main.c util.c"));
    EXPECT_EQ(pty_row(s, 0), "");
    pty_type(s, "E");
    ASSERT_TRUE(pty_wait_text(s, "No more error lines [hit a key]"));
    pty_type(s, " ");
    ASSERT_TRUE(wait_status(s, std::string("R(3) LINE:1      FILE:<") + BUILD + "  COL:1"));
    pty_type(s, "Q");  // nothing is left unsaved: no question
    ASSERT_TRUE(pty_wait_exit(s)) << screen(s);
    EXPECT_EQ(WEXITSTATUS(s.status), 0);
    EXPECT_EQ(std::system(("cd " + s.dir + " && " + BUILD + " 2>/dev/null").c_str()), 0);
}

}  // namespace
