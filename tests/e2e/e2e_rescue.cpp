// The built editor told to end (SIGHUP, SIGTERM, SIGINT, SIGQUIT, its
// terminal closed) while holding unsaved text: a rescue copy with exactly
// that text, the farewell naming it, nothing for unchanged buffers, and the
// notice when the file is read again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../disk.h"
#include "pty_driver.h"

namespace {
namespace fs = std::filesystem;

// The rescue copy of name in the session's directory: in the state
// directory the editor was given, named from its absolute path.
std::string copy_of(const pty_session& s, const std::string& name) { return state_file_of(s.dir, name, ".plsave"); }

// The editor on a.txt with b.txt inserted after its first line, unsaved.
void start_with_unsaved_text(pty_session& s) {
    // b.txt is written to disk but not named as an argument, so it serves only as text to insert;
    // c.txt is opened and left alone, so that expect_rescued can check that an unchanged buffer
    // gets no copy.
    ASSERT_TRUE(pty_start(s, {"a.txt", "c.txt"}, 25, 80,
                          {{"a.txt", "alpha\nbeta\n"}, {"b.txt", "inserted\n"}, {"c.txt", "untouched\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "t");  // from c.txt back to a.txt
    ASSERT_TRUE(pty_wait_text(s, "alpha"));
    // Each key is sent only after its prompt shows, because the editor drops keys typed ahead.
    pty_type(s, ":");
    ASSERT_TRUE(pty_wait_text(s, "what-?"));
    pty_type(s, "i");
    ASSERT_TRUE(pty_wait_text(s, "Really wish to insert"));
    pty_type(s, "y");
    ASSERT_TRUE(pty_wait_text(s, "Current Buf-File to insert:"));
    pty_type(s, "b.txt\r");
    ASSERT_TRUE(pty_wait_text(s, "inserted"));
}

void expect_rescued(const pty_session& s, int sig) {
    ASSERT_TRUE(WIFSIGNALED(s.status));
    EXPECT_EQ(WTERMSIG(s.status), sig);
    EXPECT_EQ(slurp_file(copy_of(s, "a.txt")), "alpha\ninserted\nbeta\n");
    EXPECT_EQ(slurp_file(s.dir + "/a.txt"), "alpha\nbeta\n");
    EXPECT_FALSE(fs::exists(copy_of(s, "c.txt")));
    EXPECT_FALSE(fs::exists(s.dir + "/a.txt.plsave"));
    EXPECT_NE(s.output.find("Unsaved text of a.txt kept in " + copy_of(s, "a.txt")), std::string::npos);
    fs::remove(copy_of(s, "a.txt"));
}

TEST(E2ERescue, SignalsLeaveARescueCopyOfTheUnsavedText) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        pty_session s;
        start_with_unsaved_text(s);
        kill(s.pid, sig);
        ASSERT_TRUE(pty_wait_exit(s));
        expect_rescued(s, sig);
    }
}

TEST(E2ERescue, AClosedTerminalLeavesARescueCopy) {
    pty_session s;
    start_with_unsaved_text(s);
    close(s.master);
    s.master = -1;
    ASSERT_TRUE(pty_wait_exit(s));
    ASSERT_TRUE(WIFSIGNALED(s.status));
    EXPECT_EQ(WTERMSIG(s.status), SIGHUP);
    EXPECT_EQ(slurp_file(copy_of(s, "a.txt")), "alpha\ninserted\nbeta\n");
}

// A clone has no file: its copy is named from the directory it was made in.
TEST(E2ERescue, ACloneIsRescuedUnderTheCurrentDirectorysName) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"a.txt"}, 25, 80, {{"a.txt", "one\n  two\n"}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "C");
    ASSERT_TRUE(pty_wait_text(s, "CLONE3"));
    kill(s.pid, SIGTERM);
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_EQ(slurp_file(copy_of(s, "CLONE3")), "one\n  two\n");
    EXPECT_FALSE(fs::exists(copy_of(s, "a.txt")));
}

TEST(E2ERescue, ReadingTheFileAgainNamesTheNewerCopy) {
    pty_session first;
    start_with_unsaved_text(first);
    kill(first.pid, SIGHUP);
    ASSERT_TRUE(pty_wait_exit(first));
    ASSERT_TRUE(fs::exists(copy_of(first, "a.txt")));

    pty_session again;
    std::string path = first.dir + "/a.txt";
    ASSERT_TRUE(pty_start(again, {path}));
    // A long name loses its start, not its end.
    std::string copy = copy_of(first, "a.txt");
    EXPECT_TRUE(pty_wait_text(again, "A newer rescue copy exists: "));
    EXPECT_TRUE(pty_wait_text(again, copy.substr(copy.size() - 20) + " [hit a key]"));
    // Asked over the file's text.
    EXPECT_TRUE(pty_wait_text(again, "alpha"));
}

}  // namespace
