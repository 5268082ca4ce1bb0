// Folds following their functions through a branch switch: the built editor
// saves a C file's folds, git switches to a branch that adds, removes and
// edits functions, and the file read again shows the same functions folded;
// switched back while the file is open, it is read again in place and
// keeps them folded, and the cursor on its line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../disk.h"
#include "pty_driver.h"

namespace {

std::string function(const std::string& name, const std::string& value) {
    return "int " + name + "(void) {\n    return " + value + ";\n}\n\n";
}

void run(const std::string& dir, const std::string& command) {
    std::string line = "cd '" + dir + "' && " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

void quit(pty_session& s) {
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0);
}

TEST(E2EFollow, ABranchSwitchKeepsTheSameFunctionsFolded) {
    std::string text = "/* a.c */\n";
    for (int i = 1; i <= 6; ++i) text += function("f" + std::to_string(i), std::to_string(i));
    // Each function folded under its head, as a side file of the older form
    // records it.
    const std::string older_side =
        "**DO_NOT_EDIT**"
        "\r\n25\r\n6\r\n1\r\n5\r\n9\r\n13\r\n17\r\n21\r\n2\r\n2\r\n2\r\n2\r\n2\r\n2\r\n0\r\n0\r\n0\r\n";
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"a.c"}, 25, 80, {{"a.c", text}, {"a.fc", older_side}}));
    ASSERT_TRUE(pty_wait_text(s, "int f6(void) {"));
    pty_type(s, ":w");
    ASSERT_TRUE(pty_wait_text(s, "Buffer unchanged...write anyway [N]?")) << pty_row(s, 24);
    pty_type(s, "y");
    ASSERT_TRUE(pty_wait_text(s, "<ESC> or write [a.c]:")) << pty_row(s, 24);
    pty_type(s, "\r");
    for (int i = 0; i < 100 && slurp_file(s.dir + "/a.fc").find("**LINE_HASHES**") == std::string::npos; ++i)
        pty_pump(s, 50);
    ASSERT_NE(slurp_file(s.dir + "/a.fc").find("**LINE_HASHES**"), std::string::npos);
    quit(s);

    const std::string git = "git -c user.name=t -c user.email=t@t ";
    run(s.dir, git + "init -q && echo '*.fc' > .gitignore && " + git + "add a.c .gitignore && " + git +
                   "commit -qm one && " + git + "checkout -qb other");
    std::string other = "#include <stdio.h>\n\n/* a.c */\n" + function("f1", "1") + function("f2", "2") +
                        function("g", "7") + function("f3", "3") + function("f5", "50") + function("f6", "6");
    std::ofstream(s.dir + "/a.c", std::ios::binary | std::ios::trunc) << other;
    run(s.dir, git + "commit -qam two && " + git + "checkout -q - && " + git + "checkout -q -");

    pty_session again;
    again.in_dir = s.dir;
    ASSERT_TRUE(pty_start(again, {"a.c"}, 25, 80));
    ASSERT_TRUE(pty_wait_text(again, "a.c changed: 5 folds follow it, 1 dropped"));
    pty_type(again, " ");
    ASSERT_TRUE(pty_wait_text(again, "int f6(void) {"));
    std::vector<std::string> rows;
    for (int r = 0; r < 17; ++r) rows.push_back(pty_row(again, r));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"#include <stdio.h>", "", "/* a.c */", "int f1(void) {", "",
                                        "int f2(void) {", "", "int g(void) {", "    return 7;", "}", "",
                                        "int f3(void) {", "", "int f5(void) {", "", "int f6(void) {", ""}));

    // With the file open, the branch switched back from a shell escape: read
    // again in place, the same functions stay folded, f4 comes in open, and
    // the cursor stays on f5's line and on its row.
    pty_type(again, "13j");
    ASSERT_TRUE(pty_wait_cursor(again, 13, 0));
    setenv("SHELL", "/bin/sh", 1);
    pty_type(again, "!");
    ASSERT_TRUE(pty_wait_text(again, "Command to run [C/R for shell, <cmd into a buffer]:"));
    pty_type(again, "git checkout -q -\r");
    ASSERT_TRUE(pty_wait_text(again, "Press return to continue..."));
    pty_type(again, "\r");
    ASSERT_TRUE(pty_wait_text(again, "a.c changed on disk. Read it again [Y]?"));
    pty_type(again, "y");
    ASSERT_TRUE(pty_wait_text(again, "a.c read again: 5 folds follow it"));
    ASSERT_TRUE(pty_wait_text(again, "int f4(void) {"));
    rows.clear();
    for (int r = 0; r < 16; ++r) rows.push_back(pty_row(again, r));
    EXPECT_EQ(rows, (std::vector<std::string>{"/* a.c */", "int f1(void) {", "", "int f2(void) {", "",
                                              "int f3(void) {", "", "int f4(void) {", "    return 4;", "}", "",
                                              "int f5(void) {", "", "int f6(void) {", "", "~"}));
    EXPECT_TRUE(pty_wait_cursor(again, 11, 0));
    EXPECT_EQ(slurp_file(s.dir + "/a.c"), text);
    quit(again);
}

}  // namespace
