// A make over a two-file C project, in the built editor: the errors captured
// into a buffer, make's own lines among them, each real error visited at its
// line and column, fixed and saved, until the build is clean.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_steps.h"
#include "pty_driver.h"

namespace {

const char MAIN_C[] =
    "int helper(int v);\n"
    "int main(void)\n"
    "{\n"
    "    return missing_one + helper(1);\n"
    "}\n";

const char UTIL_C[] =
    "int helper(int v)\n"
    "{\n"
    "    return v + missing_two;\n"
    "}\n";

// -k: make goes on after the first failure, so both files' errors and
// make's own "make: *** [Makefile:N: x.o] Error 1" lines are in the output.
const char MAKEFILE[] =
    "all: main.o util.o\n"
    "main.o: main.c\n"
    "\tcc -c main.c\n"
    "util.o: util.c\n"
    "\tcc -c util.c\n";

const char BUILD[] = "make -k";

std::string screen(const pty_session& s) {
    std::string out;
    for (int r = 0; r < s.rows; ++r) out += pty_row(s, r) + "\n";
    return out;
}

// The message line starts with want (the status line of a place, say).
bool wait_message(pty_session& s, const std::string& want) {
    for (int i = 0; i < 100; ++i) {
        if (pty_row(s, 24).rfind(want, 0) == 0) return true;
        pty_pump(s, 50);
    }
    ADD_FAILURE() << "the message line shows \"" << pty_row(s, 24) << "\", not \"" << want << "\"\n"
                  << screen(s);
    return false;
}

std::string place(int bnum, int lnum, const char* file, int col) {
    char text[120];
    std::snprintf(text, sizeof text, " (%d) LINE:%-5d  FILE:%s  COL:%d", bnum, lnum, file, col);
    return text;
}

void build(pty_session& s) {
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:")) << screen(s);
    pty_type(s, std::string("<") + BUILD + "\r");
    ASSERT_TRUE(pty_wait_text(s, std::string("FILE:<") + BUILD)) << screen(s);
}

// E until the place shown is another than at: the compiler's notes name the
// same line again.
void next_error(pty_session& s, const std::string& at) {
    for (int notes = 0; notes < 5; ++notes) {
        pty_type(s, "E");
        pty_pump(s, 150);
        if (pty_row(s, 24).find(at) == std::string::npos) return;
    }
}

TEST(E2EMake, TheWalkPassesOverMakesOwnLinesToEachErrorAndTheRebuildIsClean) {
    if (std::system("command -v make >/dev/null 2>&1 && command -v cc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "make or cc is not installed";
    build_environment env;
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"main.c", "util.c"}, 25, 80,
                          {{"main.c", MAIN_C}, {"util.c", UTIL_C}, {"Makefile", MAKEFILE}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));

    build(s);
    ASSERT_TRUE(pty_wait_text(s, "make: *** [Makefile:3: main.o] Error 1")) << screen(s);

    // main.c:4:12, on the column the compiler gave.
    pty_type(s, "E");
    ASSERT_TRUE(wait_message(s, place(1, 4, "main.c", 12)));
    replace_and_write(s, "missing_one", "0");
    ASSERT_TRUE(wait_message(s, place(1, 4, "main.c", 12)));

    // Past make's line about main.o, to util.c:3:16.
    next_error(s, "FILE:main.c");
    ASSERT_TRUE(wait_message(s, place(2, 3, "util.c", 16)));
    replace_and_write(s, "missing_two", "1");
    ASSERT_TRUE(wait_message(s, place(2, 3, "util.c", 16)));

    // Make's lines about util.o and the target are no errors.
    next_error(s, "FILE:util.c");
    ASSERT_TRUE(pty_wait_text(s, "No more error lines [hit a key]")) << screen(s);
    EXPECT_EQ(s.output.find("New file?"), std::string::npos);
    EXPECT_EQ(s.output.find("Error reading file"), std::string::npos);
    pty_type(s, " ");

    build(s);
    pty_type(s, "E");
    ASSERT_TRUE(pty_wait_text(s, "No more error lines [hit a key]")) << screen(s);
    pty_type(s, " Q");
    ASSERT_TRUE(pty_wait_exit(s)) << screen(s);
    EXPECT_EQ(WEXITSTATUS(s.status), 0);
    EXPECT_EQ(std::system(("cd " + s.dir + " && make -s 2>/dev/null >/dev/null").c_str()), 0);
}

}  // namespace
