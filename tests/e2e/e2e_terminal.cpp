// The built editor in a pseudo-terminal: the command line's refusals, start-up
// with no file and leaving, the size the tty reports, keys as a real tty sends
// them, and the tty put back in order when the editor is killed by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "pty_driver.h"

namespace {

const char USAGE[] = "usage:\tplissed [-c] [-r] [-v] [+nnn] filename [filename ...]\r\n";
const char FILE_PROMPT[] = "New Buffer-Enter File Name: ";
const char FILE_PROMPT_SHOWN[] = "New Buffer-Enter File Name:";  // as a trimmed row shows it

// The tty as a shell expects it: cooked, echoing, on the main screen.
void expect_tty_restored(const pty_session& s) {
    EXPECT_TRUE(pty_canonical(s));
    EXPECT_TRUE(pty_echo(s));
    EXPECT_FALSE(s.altscreen);
}

TEST(E2ECommandLine, UnknownSwitchPrintsUsageAndExits99) {
    const std::vector<std::string> cases[] = {{"-x"}, {"-"}, {"a.txt", "-q", "b.txt"}};
    for (const std::vector<std::string>& args : cases) {
        const std::string& bad = args.size() == 1 ? args[0] : args[1];
        SCOPED_TRACE(bad);
        pty_session s;
        ASSERT_TRUE(pty_start(s, args));
        ASSERT_TRUE(pty_wait_exit(s));
        EXPECT_EQ(s.output, "Unknown Switch: " + bad + "\r\n" + USAGE);
        ASSERT_TRUE(WIFEXITED(s.status));
        EXPECT_EQ(WEXITSTATUS(s.status), 99);
        expect_tty_restored(s);
    }
}

TEST(E2EStartUp, NoFileAsksForANameThenLeavesCleanly) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {}, 25, 80));
    ASSERT_TRUE(pty_wait_text(s, FILE_PROMPT_SHOWN));
    ASSERT_TRUE(pty_wait_raw(s));
    EXPECT_TRUE(s.altscreen);
    EXPECT_EQ(pty_row_full(s, 24).rfind(FILE_PROMPT, 0), 0u);
    EXPECT_FALSE(pty_echo(s));

    pty_type(s, "\x1b");
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    ASSERT_TRUE(WIFEXITED(s.status));
    EXPECT_EQ(WEXITSTATUS(s.status), 0);
    expect_tty_restored(s);
    const std::string farewell = "Thanks for using PLISSED.\r\n";
    ASSERT_GE(s.output.size(), farewell.size());
    EXPECT_EQ(s.output.substr(s.output.size() - farewell.size()), farewell);
    EXPECT_TRUE(pty_wait_text(s, "Thanks for using PLISSED.", 100));
}

TEST(E2EStartUp, MessageLineIsTheBottomRowOfATallTerminal) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {}, 43, 100));
    ASSERT_TRUE(pty_wait_text(s, FILE_PROMPT_SHOWN));
    EXPECT_EQ(pty_row_full(s, 42).rfind(FILE_PROMPT, 0), 0u);
}

// Keys through the real tty: sequences as the terminal sends them, in one
// write or a byte at a time, and a lone Escape told from them by its pause.
TEST(E2EKeys, TerminalSequencesBecomeKeys) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", "one\ntwo\nthree\nfour\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    struct step {
        std::string bytes;
        int row, col;
    };
    const step steps[] = {
        {"\x1b[B", 1, 0},    {"\x1bOB", 2, 0},  {"\x1b[C", 2, 1},
        {"\x1b[1;5A", 1, 1}, {"\x1b[4~", 3, 1}, {"\x1b[H", 0, 1},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.bytes.substr(1));
        pty_type(s, st.bytes);
        EXPECT_TRUE(pty_wait_cursor(s, st.row, st.col));
    }
    for (char c : std::string("\x1b[B")) {
        pty_type(s, std::string(1, c));
        pty_pump(s, 5);
    }
    EXPECT_TRUE(pty_wait_cursor(s, 1, 1));
    pty_type(s, "\x1b");
    pty_pump(s, 200);
    pty_type(s, "j");
    EXPECT_TRUE(pty_wait_cursor(s, 2, 1));
}

// The tty's own meanings of keys are off: ^C, ^\ and ^Z raise no signal, ^S
// stops no output, and Enter arrives as a carriage return, not a line feed.
TEST(E2EKeys, ControlKeysReachTheEditorAsKeys) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", "one\ntwo\nthree\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "l");
    ASSERT_TRUE(pty_wait_cursor(s, 0, 1));
    pty_type(s, "\x03\x1c\x1a\x13");
    pty_pump(s, 100);
    pty_type(s, "\r");  // down a line, to its start
    EXPECT_TRUE(pty_wait_cursor(s, 1, 0));
    pty_type(s, "j");
    EXPECT_TRUE(pty_wait_cursor(s, 2, 0));
    EXPECT_FALSE(s.exited);
}

TEST(E2ERestore, SignalsLeaveTheTtyCookedAndOnTheMainScreen) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        pty_session s;
        ASSERT_TRUE(pty_start(s, {}));
        ASSERT_TRUE(pty_wait_text(s, FILE_PROMPT_SHOWN));
        ASSERT_TRUE(pty_wait_raw(s));
        ASSERT_TRUE(s.altscreen);
        kill(s.pid, sig);
        ASSERT_TRUE(pty_wait_exit(s));
        ASSERT_TRUE(WIFSIGNALED(s.status));  // the signal's own way out
        EXPECT_EQ(WTERMSIG(s.status), sig);
        expect_tty_restored(s);
    }
}

// Without the editor's help the tty stays raw: the probe above can see it.
TEST(E2ERestore, AKillThatCannotBeCaughtLeavesTheTtyRaw) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {}));
    ASSERT_TRUE(pty_wait_raw(s));
    kill(s.pid, SIGKILL);
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_FALSE(pty_canonical(s));
    EXPECT_TRUE(s.altscreen);
}

}  // namespace
