// The shell escape in the built editor: a typed command on the ordinary
// screen and the question after it, the user's shell for an empty answer,
// and Ctrl-C stopping the command, not the editor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pty_driver.h"

namespace {

const char PRESS_RETURN[] = "Press return to continue... [hit a key]";

bool start_on_file(pty_session& s, const char* shell = "/bin/sh") {
    // The editor inherits this environment, so SHELL must be set before pty_start. Each test here
    // sets it anew through this function, so a bad path from one does not carry over to the next.
    setenv("SHELL", shell, 1);
    return pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", "first line\nsecond line\n"}}) &&
           pty_wait_text(s, "Press ? for help.");
}

// Back on the editor's screen, showing the file again.
void expect_editor_screen(pty_session& s) {
    // The file's text is waited for first, as the checks after it look at the state once and do
    // not wait.
    ASSERT_TRUE(pty_wait_text(s, "second line"));
    EXPECT_TRUE(s.altscreen);
    EXPECT_FALSE(pty_canonical(s));
    EXPECT_EQ(pty_row(s, 0), "first line");
}

TEST(E2EShell, ACommandShowsItsOutputAndAsksForReturn) {
    pty_session s;
    ASSERT_TRUE(start_on_file(s));
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:"));
    pty_type(s, "echo hello-from-sh\r");
    ASSERT_TRUE(pty_wait_text(s, PRESS_RETURN));
    EXPECT_FALSE(s.altscreen);
    EXPECT_TRUE(pty_wait_text(s, "hello-from-sh", 100));
    EXPECT_EQ(pty_row(s, 24), PRESS_RETURN);
    pty_type(s, "\r");
    expect_editor_screen(s);
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_EQ(WEXITSTATUS(s.status), 0);
}

TEST(E2EShell, AnEmptyAnswerRunsTheShellAndComesBackWithoutTheQuestion) {
    pty_session s;
    ASSERT_TRUE(start_on_file(s));
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:"));
    pty_type(s, "\r");
    // The prompt is # for root and $ for other users; the second wait starts only after the first
    // has run out.
    ASSERT_TRUE(pty_wait_text(s, "#") || pty_wait_text(s, "$"));
    EXPECT_FALSE(s.altscreen);
    EXPECT_TRUE(pty_canonical(s));
    pty_type(s, "echo in-the-shell; exit\r");
    expect_editor_screen(s);
    EXPECT_NE(s.output.find("in-the-shell"), std::string::npos);
    // The whole output is searched, not the screen, so a question shown for a moment and then
    // wiped would be found too.
    EXPECT_EQ(s.output.find("Press return"), std::string::npos);
}

// With the editor's input and output redirected, the shell still talks to
// the terminal, as the editor does.
TEST(E2EShell, WithInputRedirectedTheShellTalksToTheTerminal) {
    for (bool redirect_output : {false, true}) {
        SCOPED_TRACE(redirect_output ? "output redirected" : "input redirected");
        pty_session s;
        int out[2] = {-1, -1};
        if (redirect_output) {
            // O_CLOEXEC keeps these two descriptors from staying open in the editor and its shell
            // after exec.
            ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
            s.stdout_fd = out[1];
        } else {
            s.stdin_path = "/dev/null";
        }
        ASSERT_TRUE(start_on_file(s));
        if (redirect_output) close(out[1]);
        pty_type(s, "!");
        ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:"));
        pty_type(s, "\r");
        ASSERT_TRUE(pty_wait_text(s, "#") || pty_wait_text(s, "$"));
        // In the shell, test -t succeeds only for a descriptor open on a terminal, so echo runs
        // only if both 0 and 1 are.
        pty_type(s, "test -t 0 && test -t 1 && echo both-are-the-tty; exit\r");
        expect_editor_screen(s);
        EXPECT_NE(s.output.find("both-are-the-tty"), std::string::npos);
        pty_type(s, "Q");
        ASSERT_TRUE(pty_wait_exit(s));
        // The read end is held until the editor has ended, because writing to a pipe without a
        // reader raises SIGPIPE.
        if (redirect_output) close(out[0]);
    }
}

TEST(E2EShell, AShellThatCannotStartIsSaidSo) {
    pty_session s;
    ASSERT_TRUE(start_on_file(s, "/nonexistent/shell"));
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:"));
    pty_type(s, "\r");
    ASSERT_TRUE(pty_wait_text(s, "Can't start the shell named by SHELL [hit a key]"));
    pty_type(s, " ");
    expect_editor_screen(s);
}

TEST(E2EShell, CtrlCStopsTheCommandNotTheEditor) {
    pty_session s;
    ASSERT_TRUE(start_on_file(s));
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run [C/R for shell, <cmd into a buffer]:"));
    pty_type(s, "sleep 30\r");
    // sleep prints nothing to wait for, so a fixed 300 ms lets it start.
    pty_pump(s, 300);
    EXPECT_TRUE(pty_canonical(s));
    // The terminal turns this byte into SIGINT for its foreground processes; in the editor's raw
    // mode it would arrive as a plain key.
    pty_type(s, "\x03");
    // The limit of 3 seconds is far below the 30 of sleep, so the question comes in time only if
    // the command was cut short.
    ASSERT_TRUE(pty_wait_text(s, PRESS_RETURN, 3000));
    EXPECT_FALSE(s.exited);
    pty_type(s, "\r");
    expect_editor_screen(s);
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    ASSERT_TRUE(WIFEXITED(s.status));
    EXPECT_EQ(WEXITSTATUS(s.status), 0);
}

}  // namespace
