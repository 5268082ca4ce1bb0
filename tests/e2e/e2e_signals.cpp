// The built editor and the faults of its terminal: told to end by a signal
// in the middle of a save, or its terminal closed then, it finishes the save
// first, so the file is whole and no temporary file is left, and it leaves
// the terminal as it found it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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

// Hidden files in the directory: the temporary files of saves.
std::vector<std::string> hidden_files(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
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
    ASSERT_TRUE(pty_wait_text(s, "optimize"));
    pty_type(s, "n");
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
        EXPECT_FALSE(fs::exists(s.dir + "/big.txt.plsave")) << "the save was done: nothing to rescue";
        if (!c.sig) continue;
        EXPECT_TRUE(pty_canonical(s));
        EXPECT_TRUE(pty_echo(s));
        EXPECT_FALSE(s.altscreen);
    }
}

}  // namespace
