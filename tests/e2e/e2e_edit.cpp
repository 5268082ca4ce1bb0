// Insert mode through the real tty: text typed, an arrow sent as the terminal
// sends it leaving and re-entering insert mode, and a lone Escape told from a
// sequence by its pause.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "pty_driver.h"

namespace {

TEST(E2EEdit, TypingArrowsAndEscapeThroughTheTty) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", "one\ntwo\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "ihello ");
    ASSERT_TRUE(pty_wait_cursor(s, 0, 6));
    pty_type(s, "\x1b[B");  // down, still in insert mode, the cursor keeps its column
    ASSERT_TRUE(pty_wait_cursor(s, 1, 6));
    pty_type(s, "Z");
    ASSERT_TRUE(pty_wait_cursor(s, 1, 7));
    pty_type(s, "\x1b");
    pty_pump(s, 200);
    pty_type(s, "k");  // a command again
    ASSERT_TRUE(pty_wait_cursor(s, 0, 7));
    EXPECT_EQ(pty_row(s, 0), "hello one");
    EXPECT_EQ(pty_row(s, 1), "two   Z");
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_text(s, "You haven't saved your changes! Still want to exit [N]?"));
    pty_type(s, "y");
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0);
}

}  // namespace
