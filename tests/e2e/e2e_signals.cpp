// The built editor and the faults of its terminal: told to end by a signal
// in the middle of a save, or its terminal closed then, it finishes the save
// first, so the file is whole and no temporary file is left, and it leaves
// the terminal as it found it. Stopped from outside as a shell's job, it
// gives the terminal back while stopped and takes it again, redrawn, after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../disk.h"
#include "pty_driver.h"

namespace {
namespace fs = std::filesystem;

// Enough text that writing it takes a while under the sanitizers.
std::string big_text() {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "    line " + std::to_string(i) + " of a file long enough to watch\n";
    return text;
}

// Hidden files in the directory: the temporary files of saves (the crash
// journal of the unsaved change aside).
std::vector<std::string> hidden_files(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name[0] == '.' && e.path().extension() != ".plj") out.push_back(name);
    }
    return out;
}

// Pumps until a save's temporary file is there: the save is under way.
bool wait_for_save(pty_session& s, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; ++waited) {
        if (!hidden_files(s.dir).empty()) return true;
        pty_pump(s, 1);
    }
    return false;
}

// The editor on big.txt without its first line, its save begun.
void start_saving(pty_session& s, const std::string& text) {
    ASSERT_TRUE(pty_start(s, {"big.txt"}, 25, 80, {{"big.txt", text}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help.", 20000));
    pty_type(s, "D");  // the first line goes to the trash can
    ASSERT_TRUE(pty_wait_text(s, "line 24 of"));
    pty_type(s, ":");
    ASSERT_TRUE(pty_wait_text(s, "what-?"));
    pty_type(s, "w");
    ASSERT_TRUE(pty_wait_text(s, "<ESC> or write [big.txt]:"));
    pty_type(s, "\r");
    ASSERT_TRUE(wait_for_save(s));
}

TEST(E2ESignals, EndingDuringASaveFinishesTheSaveFirst) {
    const std::string text = big_text();
    const struct {
        const char* what;
        int sig;  // 0: the terminal closes
    } cases[] = {{"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGTERM", SIGTERM}, {"terminal closed", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pty_session s;
        ASSERT_NO_FATAL_FAILURE(start_saving(s, text));
        if (c.sig) {
            kill(s.pid, c.sig);
        } else {
            close(s.master);
            s.master = -1;
        }
        ASSERT_TRUE(pty_wait_exit(s, 20000));
        ASSERT_TRUE(WIFSIGNALED(s.status));
        EXPECT_EQ(WTERMSIG(s.status), c.sig ? c.sig : SIGHUP);
        EXPECT_TRUE(same_bytes(slurp_file(s.dir + "/big.txt"), text.substr(text.find('\n') + 1)));
        EXPECT_EQ(hidden_files(s.dir), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(state_file_of(s.dir, "big.txt", ".plsave"))) << "the save was done: nothing to rescue";
        if (!c.sig) continue;
        EXPECT_TRUE(pty_canonical(s));
        EXPECT_TRUE(pty_echo(s));
        EXPECT_FALSE(s.altscreen);
    }
}

bool screen_shows(const pty_session& s, const std::string& text) {
    for (int r = 0; r < s.rows; ++r)
        if (pty_row(s, r).find(text) != std::string::npos) return true;
    return false;
}

// The editor as a shell's job on a.txt, drawn and waiting for a key.
void start_job(pty_session& s) {
    s.as_job = true;
    ASSERT_TRUE(pty_start(s, {"a.txt"}, 25, 80, {{"a.txt", "alpha\nbeta\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    ASSERT_TRUE(pty_wait_raw(s));
}

// After it has been continued: raw again, the window drawn, keys taken.
void expect_back_and_working(pty_session& s, pid_t editor) {
    ASSERT_TRUE(pty_wait_state(s, editor, 'S'));
    EXPECT_TRUE(pty_wait_raw(s));
    EXPECT_TRUE(pty_wait_text(s, "alpha"));
    EXPECT_TRUE(s.altscreen);
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    ASSERT_TRUE(WIFEXITED(s.status));
    EXPECT_EQ(WEXITSTATUS(s.status), 0);
}

// Stopped while a menu waits for its key: continued, the window and the menu
// are back and the menu takes its key.
TEST(E2ESignals, StoppedItGivesTheTerminalBackAndRedrawsWhenContinued) {
    pty_session s;
    ASSERT_NO_FATAL_FAILURE(start_job(s));
    pid_t editor = pty_editor(s);
    ASSERT_NE(editor, s.pid);
    pty_type(s, ":");
    ASSERT_TRUE(pty_wait_text(s, "what-?"));
    kill(editor, SIGTSTP);
    ASSERT_TRUE(pty_wait_state(s, editor, 'T'));
    pty_pump(s, 50);
    EXPECT_TRUE(pty_canonical(s));
    EXPECT_TRUE(pty_echo(s));
    EXPECT_FALSE(s.altscreen);
    EXPECT_FALSE(screen_shows(s, "alpha"));
    kill(editor, SIGCONT);
    ASSERT_TRUE(pty_wait_text(s, "what-?"));
    EXPECT_TRUE(pty_wait_text(s, "alpha"));
    EXPECT_EQ(pty_cursor_row(s), 24);
    pty_type(s, "\x1b");
    EXPECT_TRUE(pty_wait_text(s, "aborted..."));
    expect_back_and_working(s, editor);
}

// With no shell to continue it (the editor leads its own session here), the
// system drops the stop: the terminal is given back for a moment and taken
// again, and the editor goes on.
TEST(E2ESignals, AStopWithNoShellToContinueItIsOver) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"a.txt"}, 25, 80, {{"a.txt", "alpha\nbeta\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    size_t before = s.output.size();
    kill(s.pid, SIGTSTP);
    ASSERT_TRUE(pty_wait_raw(s));
    pty_pump(s, 200);
    size_t left = s.output.find("\x1b[?1049l", before);
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(s.output.find("\x1b[?1049h", left), std::string::npos);
    expect_back_and_working(s, s.pid);
}

// Stopped by a signal it cannot catch, while a shell put the terminal back
// into its own mode and wrote over the screen: continued, the editor takes
// its mode again and draws the window anew.
TEST(E2ESignals, ContinuedAfterAnUncaughtStopItTakesTheTerminalAgain) {
    pty_session s;
    ASSERT_NO_FATAL_FAILURE(start_job(s));
    pid_t editor = pty_editor(s);
    kill(editor, SIGSTOP);
    ASSERT_TRUE(pty_wait_state(s, editor, 'T'));
    termios t{};
    tcgetattr(s.master, &t);
    t.c_lflag |= ICANON | ECHO;
    tcsetattr(s.master, TCSANOW, &t);
    pty_feed(s, "\x1b[H\x1b[2J$ ");
    ASSERT_FALSE(screen_shows(s, "alpha"));
    kill(editor, SIGCONT);
    expect_back_and_working(s, editor);
}

}  // namespace
