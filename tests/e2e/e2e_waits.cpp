// The built editor in its waits that are not for a key: a command run from
// it, a save, a stop as a job. Edits typed just before such a wait are in
// the journal while it lasts, so a SIGKILL then loses none of them; and a
// signal to end during a command ends the editor at once, the command told
// too, with the rescue copy and the journal left as on any ending signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../disk.h"
#include "ending_checks.h"
#include "pty_driver.h"

namespace {
namespace fs = std::filesystem;

const char TEXT[] = "first line\nsecond line\n";

void start_on_file(pty_session& s) {
    setenv("SHELL", "/bin/sh", 1);
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", TEXT}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help.", 20000));
    ASSERT_TRUE(pty_wait_raw(s));
}

// Two edits of the first line. The journal's first flush is due at once, so
// the first is journaled and synced; the second, typed right after, falls
// in the second before the next flush is due, and only a flush before the
// wait that follows it keeps it.
void edit_twice(pty_session& s) {
    pty_type(s, "iAAA");
    ASSERT_TRUE(pty_wait_text(s, "AAA", 20000));
    pty_type(s, "\x1b");
    pty_pump(s, 100);
    pty_type(s, "iBBB");
    ASSERT_TRUE(pty_wait_text(s, "BBB", 20000));
    pty_type(s, "\x1b");
    pty_pump(s, 100);  // the Escape stands alone
}

void expect_both_edits(const pty_session& s) {
    EXPECT_NE(pty_row(s, 0).find("AAA"), std::string::npos) << pty_row(s, 0);
    EXPECT_NE(pty_row(s, 0).find("BBB"), std::string::npos) << pty_row(s, 0);
}

// "!<command": its output is to become a buffer; it runs.
void start_capture(pty_session& s, const std::string& command) {
    pty_type(s, "!");
    ASSERT_TRUE(pty_wait_text(s, "Command to run"));
    pty_type(s, "<" + command + "\r");
    ASSERT_TRUE(pty_wait_text(s, "Running the command..."));
}

TEST(E2EWaits, ASigkillDuringACommandLosesNoEditTypedJustBefore) {
    scratch_state_dirs dirs;
    const std::string secs = marked_seconds(20);
    pty_session s;
    ASSERT_NO_FATAL_FAILURE(start_on_file(s));
    ASSERT_NO_FATAL_FAILURE(edit_twice(s));
    ASSERT_NO_FATAL_FAILURE(start_capture(s, "sleep " + secs));
    ASSERT_TRUE(wait_for_processes(s, "sleep", secs, true));
    kill(s.pid, SIGKILL);
    ASSERT_TRUE(pty_wait_exit(s));
    end_processes("sleep", secs);
    EXPECT_EQ(slurp_file(s.dir + "/f.txt"), TEXT);

    pty_session again;
    ASSERT_TRUE(recover_file(again, s.dir + "/f.txt"));
    expect_both_edits(again);
}

TEST(E2EWaits, ASigkillWhileStoppedAsAJobLosesNoEditTypedJustBefore) {
    scratch_state_dirs dirs;
    pty_session s;
    s.as_job = true;
    ASSERT_NO_FATAL_FAILURE(start_on_file(s));
    pid_t editor = pty_editor(s);
    ASSERT_NE(editor, s.pid);
    ASSERT_NO_FATAL_FAILURE(edit_twice(s));
    kill(editor, SIGTSTP);
    ASSERT_TRUE(pty_wait_state(s, editor, 'T'));
    kill(editor, SIGKILL);
    ASSERT_TRUE(pty_wait_exit(s));

    pty_session again;
    ASSERT_TRUE(recover_file(again, s.dir + "/f.txt"));
    expect_both_edits(again);
}

// A command whose output becomes a buffer runs as a job of its own, and
// still reads the terminal while it runs (a password asked for, say).
TEST(E2EWaits, ACommandIntoABufferMayReadTheTerminal) {
    scratch_state_dirs dirs;
    pty_session s;
    ASSERT_NO_FATAL_FAILURE(start_on_file(s));
    ASSERT_NO_FATAL_FAILURE(start_capture(s, "read answer < /dev/tty; echo got-$answer"));
    pty_pump(s, 200);
    pty_type(s, "typed\n");
    ASSERT_TRUE(pty_wait_text(s, "got-typed"));
    EXPECT_FALSE(pty_canonical(s));
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    ASSERT_TRUE(WIFEXITED(s.status));
}

// Enough text that its save takes a while.
std::string big_text() {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "line " + std::to_string(i) + " of a file long enough to watch\n";
    return text;
}

bool save_under_way(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.rfind(".big.txt.pl", 0) == 0 && e.path().extension() != ".plj") return true;
    }
    return false;
}

// Killed while the file is being written, the file is as it was, and its
// journal has both edits. (A save quick enough to finish first has put them
// in the file.)
TEST(E2EWaits, ASigkillDuringASaveLosesNoEditTypedJustBefore) {
    scratch_state_dirs dirs;
    const std::string text = big_text();
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"big.txt"}, 25, 80, {{"big.txt", text}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help.", 20000));
    ASSERT_NO_FATAL_FAILURE(edit_twice(s));
    pty_type(s, ":");
    ASSERT_TRUE(pty_wait_text(s, "what-?"));
    pty_type(s, "w");
    ASSERT_TRUE(pty_wait_text(s, "<ESC> or write [big.txt]:"));
    pty_type(s, "\r");
    for (int waited = 0; waited < 10000 && !save_under_way(s.dir); ++waited) pty_pump(s, 1);
    kill(s.pid, SIGKILL);
    ASSERT_TRUE(pty_wait_exit(s));
    std::string on_disk = slurp_file(s.dir + "/big.txt");
    if (on_disk != text) {
        EXPECT_NE(on_disk.find("BBB"), std::string::npos) << "the save finished, without the second edit";
        GTEST_SKIP() << "the save finished before the kill: nothing to recover";
    }
    pty_session again;
    ASSERT_TRUE(recover_file(again, s.dir + "/big.txt"));
    expect_both_edits(again);
}

// The children of pid, from /proc.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        pid_t child = std::atoi(e.path().filename().c_str());
        if (child <= 0) continue;
        std::string stat = slurp_file(e.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
            found.push_back(child);
    }
    return found;
}

bool gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::string stat = slurp_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool all_gone_soon(const std::vector<pid_t>& pids, int timeout_ms = 3000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        bool all = true;
        for (pid_t p : pids) all = all && gone(p);
        if (all) return true;
        usleep(10000);
    }
    return false;
}

// Edited, then running a command from the editor for 20 s (or its shell),
// the editor is told to end: it ends well within the command's time, the
// command ends too, and the edit is in a rescue copy and in the journal.
TEST(E2EWaits, AnEndingSignalDuringACommandEndsTheEditorAtOnce) {
    const struct {
        const char* what;
        const char* command;  // typed after '!'; the seconds are added
    } cases[] = {{"a command into a buffer", "<sleep "}, {"a command", "sleep "}, {"the shell", ""}};
    for (const auto& c : cases) {
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.what) + ", " + strsignal(sig));
            scratch_state_dirs dirs;
            const std::string secs = marked_seconds(20);
            pty_session s;
            ASSERT_NO_FATAL_FAILURE(start_on_file(s));
            pty_type(s, "iedited ");
            ASSERT_TRUE(pty_wait_text(s, "edited first line"));
            pty_type(s, "\x1b");
            pty_pump(s, 100);
            pty_type(s, "!");
            ASSERT_TRUE(pty_wait_text(s, "Command to run"));
            bool shell = !*c.command;
            pty_type(s, shell ? "\r" : c.command + secs + "\r");
            std::vector<pid_t> command;
            if (shell) {
                ASSERT_GE(wait_for_one_of(s, {"$", "#"}), 0);
                command = children_of(s.pid);
            } else {
                ASSERT_TRUE(wait_for_processes(s, "sleep", secs, true));
                command = processes_running("sleep", secs);
            }
            ASSERT_FALSE(command.empty());
            pty_pump(s, 200);

            long ms = ms_to_end(s, s.pid, sig);
            ASSERT_GE(ms, 0) << "the editor did not end";
            std::printf("[ measured ] %s, %s: the editor ended %ld ms after the signal\n", c.what,
                        strsignal(sig), ms);
            EXPECT_LT(ms, 2000) << "the command's 20 s were waited for";
            ASSERT_TRUE(WIFSIGNALED(s.status));
            EXPECT_EQ(WTERMSIG(s.status), sig);
            EXPECT_TRUE(all_gone_soon(command)) << "the command goes on";
            end_processes("sleep", secs);
            std::string copy = rescue_copy_named(s, "f.txt");
            ASSERT_FALSE(copy.empty()) << s.output.substr(s.output.size() > 300 ? s.output.size() - 300 : 0);
            EXPECT_EQ(slurp_file(copy), "edited first line\nsecond line\n");
            EXPECT_EQ(slurp_file(s.dir + "/f.txt"), TEXT);

            pty_session again;
            ASSERT_TRUE(recover_file(again, s.dir + "/f.txt"));
            EXPECT_EQ(pty_row(again, 0), "edited first line");
        }
    }
}

}  // namespace
