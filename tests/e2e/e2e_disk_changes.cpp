// A file changed on disk by another program while the built editor holds it:
// the save asks before writing over it (no keeps the other program's text),
// and coming back from a shell escape or a stop asks to read it again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../disk.h"
#include "pty_driver.h"

namespace {

// Another process appends to the file, as a script would.
void append_elsewhere(const std::string& path, const std::string& line) {
    std::string command = "printf '%s\\n' '" + line + "' >> '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Pumps until the file holds text; false after about five seconds.
bool wait_file(pty_session& s, const std::string& path, const std::string& text) {
    for (int i = 0; i < 100 && slurp_file(path) != text; ++i) pty_pump(s, 50);
    return slurp_file(path) == text;
}

// Pumps until a row shows exactly text; false after about five seconds.
bool wait_row(pty_session& s, int row, const std::string& text) {
    for (int i = 0; i < 100 && pty_row(s, row) != text; ++i) pty_pump(s, 50);
    return pty_row(s, row) == text;
}

void quit(pty_session& s) {
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0);
}

TEST(E2EDiskChanges, ASaveOverAFileChangedMeanwhileAsksAndNoKeepsTheOtherText) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", "first\nsecond\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "iX\x1b");
    pty_pump(s, 200);
    const std::string path = s.dir + "/f.txt";
    append_elsewhere(path, "appended by another program");
    const std::string theirs = "first\nsecond\nappended by another program\n";

    pty_type(s, ":w");
    ASSERT_TRUE(pty_wait_text(s, "<ESC> or write [f.txt]:"));
    pty_type(s, "\r");
    ASSERT_TRUE(pty_wait_text(s, "f.txt changed on disk since it was read. Write anyway [N]?"));
    pty_type(s, "n");
    // The answer taken: the message line is free and shows the status line.
    ASSERT_TRUE(wait_row(s, 24, "*(1) LINE:1      FILE:f.txt  COL:2")) << pty_row(s, 24);
    EXPECT_EQ(slurp_file(path), theirs);

    pty_type(s, ":w\r");
    ASSERT_TRUE(pty_wait_text(s, "f.txt changed on disk since it was read. Write anyway [N]?"));
    pty_type(s, "y");
    EXPECT_TRUE(wait_file(s, path, "Xfirst\nsecond\n"));
    quit(s);
}

TEST(E2EDiskChanges, ComingBackFromAShellEscapeTellsOfTheChange) {
    pty_session s;
    setenv("SHELL", "/bin/sh", 1);
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", "first\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:"));
    pty_type(s, "echo more >> f.txt\r");
    ASSERT_TRUE(pty_wait_text(s, "Press return to continue..."));
    pty_type(s, "\r");
    ASSERT_TRUE(pty_wait_text(s, "f.txt changed on disk. Read it again [Y]?"));
    pty_type(s, "n");
    pty_pump(s, 100);
    pty_type(s, "u");  // told once only
    pty_pump(s, 200);
    EXPECT_EQ(s.output.find("f.txt changed on disk", s.output.find("f.txt changed on disk") + 1),
              std::string::npos);
    quit(s);
}

TEST(E2EDiskChanges, ComingBackFromAStopTellsOfTheChange) {
    pty_session s;
    s.as_job = true;
    ASSERT_TRUE(pty_start(s, {"a.txt"}, 25, 80, {{"a.txt", "alpha\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    ASSERT_TRUE(pty_wait_raw(s));
    pid_t editor = pty_editor(s);
    kill(editor, SIGTSTP);
    ASSERT_TRUE(pty_wait_state(s, editor, 'T'));
    append_elsewhere(s.dir + "/a.txt", "beta");
    kill(editor, SIGCONT);
    ASSERT_TRUE(pty_wait_raw(s));
    pty_pump(s, 100);
    pty_type(s, "u");
    ASSERT_TRUE(pty_wait_text(s, "a.txt changed on disk. Read it again [Y]?"));
    pty_type(s, "n");
    pty_pump(s, 100);
    quit(s);
}

}  // namespace
