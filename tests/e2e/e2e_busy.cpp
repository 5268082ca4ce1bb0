// The built editor never stops listening: keys typed ahead in bursts, also
// UTF-8 characters and escape sequences cut short, in either locale, leave it
// answering; told to end in the middle of a long operation it ends at once,
// with the rescue copy of its unsaved text: the records are whole at every
// point it may stop, so the copy can be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../disk.h"
#include "pty_driver.h"

namespace {
namespace fs = std::filesystem;

constexpr char BANNER[] = "Press ? for help.";

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The locale the editor is started in, for the life of one case.
struct locale_for_child {
    explicit locale_for_child(const char* name) { setenv("LC_ALL", name, 1); }
    ~locale_for_child() { unsetenv("LC_ALL"); }
};

// Two UTF-8 characters in one write right after a command, then Q: the
// editor leaves. The same with other bursts that end in the middle of
// something: a character, an escape sequence.
TEST(E2EBusy, ABurstOfTypedAheadBytesLeavesTheEditorAnswering) {
    const char* const bursts[] = {
        "j\xc3\xa9\xc3\xa9",
        "\xc3\xa9\xc3\xa9",
        "j\xe4\xb8\xad\xc3\xa9\xc3",
        "jj\x1b[1;",
        "k\x1b[20",
        "j\xf0\x9f\x98\x80\xf0\x9f",
    };
    for (const char* locale : {"C.UTF-8", "C"}) {
        for (const char* burst : bursts) {
            SCOPED_TRACE(std::string(locale) + " " + burst);
            locale_for_child in(locale);
            pty_session s;
            ASSERT_TRUE(pty_start(s, {"a.txt"}, 25, 80, {{"a.txt", "alpha\nbeta\ngamma\n"}}));
            ASSERT_TRUE(pty_wait_text(s, BANNER));
            pty_type(s, burst);
            pty_pump(s, 100);
            pty_type(s, "Q");
            ASSERT_TRUE(pty_wait_exit(s, 5000)) << "the editor stopped answering";
            ASSERT_TRUE(WIFEXITED(s.status));
            EXPECT_EQ(WEXITSTATUS(s.status), 0);
        }
    }
}

// Fifty keys in one write all take effect, in order, in the real terminal:
// moves, typing, a training and counted replays, and the save.
TEST(E2EBusy, FiftyKeysInOneWriteAllTakeEffectInOrder) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"a.txt"}, 25, 80, {{"a.txt", "alpha\nbeta\ngamma\n"}}));
    ASSERT_TRUE(pty_wait_text(s, BANNER));
    const std::string burst = std::string(20, 'k') + "Aone two three\x1bj[A-\x1b]3ej2e:w\rn";
    ASSERT_EQ(burst.size(), 50u);
    pty_type(s, burst);
    const std::string want = "alpha\none two three\nbeta\n-\n-\n-\n-\ngamma\n-\n-\n";
    for (long end = now_ms() + 10000; slurp_file(s.dir + "/a.txt") != want && now_ms() < end;) pty_pump(s, 50);
    EXPECT_EQ(slurp_file(s.dir + "/a.txt"), want);
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
}

// n lines of "x".
std::string lines_of_x(int n) {
    std::string text;
    text.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) text += "x\n";
    return text;
}

long end_after_sigterm_ms(pty_session& s) {
    long sent = now_ms();
    kill(s.pid, SIGTERM);
    if (!pty_wait_exit(s, 10000)) return -1;
    return now_ms() - sent;
}

// How long an idle editor holding text in many.txt, changed, takes to write
// its rescue copy and end: in a sanitizer build that alone can take most of a
// second for millions of lines, so it is allowed on top of the second.
long idle_end_ms(const std::string& text) {
    pty_session s;
    if (!pty_start(s, {"many.txt"}, 25, 80, {{"many.txt", text}}) || !pty_wait_text(s, BANNER, 60000)) return -1;
    pty_type(s, "d");
    pty_pump(s, 300);
    return end_after_sigterm_ms(s);
}

// The editor is busy with keys already sent; SIGTERM 0.2 s later ends it
// within a second (and the time its rescue copy takes, idle_ms), with the
// rescue copy of the buffer it changed first.
void expect_ended_promptly(pty_session& s, const std::string& rescued, long idle_ms = 0) {
    ASSERT_GE(idle_ms, 0);
    pty_pump(s, 200);
    long took = end_after_sigterm_ms(s);
    ASSERT_GE(took, 0) << "the editor did not end";
    EXPECT_LT(took, 1000 + idle_ms) << "SIGTERM waited for the operation";
    ASSERT_TRUE(WIFSIGNALED(s.status));
    EXPECT_EQ(WTERMSIG(s.status), SIGTERM);
    EXPECT_TRUE(fs::exists(state_file_of(s.dir, rescued, ".plsave")));
}

// Each substitute of "a" by "aa" doubles the line "a": the twenty-third meets
// 2^22 occurrences on one line.
void substitute_all(pty_session& s) {
    pty_type(s, "S");
    ASSERT_TRUE(pty_wait_text(s, "Change from"));
    pty_type(s, "a\r");
    ASSERT_TRUE(pty_wait_text(s, "Change to:"));
    pty_type(s, "aa\r");
    ASSERT_TRUE(pty_wait_text(s, "Option"));
    pty_type(s, "A");
}

TEST(E2EBusy, SubstituteAllOnALineOfFourMillionOccurrences) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"line.txt"}, 25, 80, {{"line.txt", "first\na\n"}}));
    ASSERT_TRUE(pty_wait_text(s, BANNER));
    pty_type(s, "D");
    ASSERT_TRUE(pty_wait_text(s, "a"));
    for (int doubling = 0; doubling < 22; ++doubling) {
        ASSERT_NO_FATAL_FAILURE(substitute_all(s));
        ASSERT_TRUE(pty_wait_text(s, "replaced " + std::to_string(1 << doubling) + " occurances", 30000));
    }
    ASSERT_NO_FATAL_FAILURE(substitute_all(s));
    expect_ended_promptly(s, "line.txt");
}

TEST(E2EBusy, GlobalDeleteOfFiveMillionLines) {
    pty_session s;
    const std::string text = lines_of_x(5000000);
    long idle_ms = idle_end_ms(text);
    ASSERT_TRUE(pty_start(s, {"many.txt"}, 25, 80, {{"many.txt", text}}));
    ASSERT_TRUE(pty_wait_text(s, BANNER, 60000));
    pty_type(s, "-");
    ASSERT_TRUE(pty_wait_text(s, "What-?"));
    pty_type(s, "d");
    ASSERT_TRUE(pty_wait_text(s, "Search string:"));
    pty_type(s, "x\r");
    ASSERT_TRUE(pty_wait_text(s, "Delete all lines that contain"));
    pty_type(s, "y");
    ASSERT_TRUE(pty_wait_text(s, "exact word"));
    pty_type(s, "y");
    expect_ended_promptly(s, "many.txt", idle_ms);
}

TEST(E2EBusy, KillingABlockOfThreeMillionLines) {
    pty_session s;
    const std::string text = lines_of_x(3000000);
    long idle_ms = idle_end_ms(text);
    ASSERT_TRUE(pty_start(s, {"many.txt"}, 25, 80, {{"many.txt", text}}));
    ASSERT_TRUE(pty_wait_text(s, BANNER, 60000));
    pty_type(s, "bs");
    pty_pump(s, 100);
    pty_type(s, "\x1b[F");
    pty_pump(s, 300);
    pty_type(s, "be");
    pty_pump(s, 300);
    pty_type(s, "bk");
    expect_ended_promptly(s, "many.txt", idle_ms);
}

// A child appends lines to grow.txt, faster than the editor reads them,
// until killed.
pid_t keep_growing(const std::string& path) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += "a line that keeps the file growing while it is read\n";
    for (long end = now_ms() + 20000; now_ms() < end && out;) {
        out << chunk;
        out.flush();
        usleep(500);
    }
    _exit(0);
}

TEST(E2EBusy, ReadingAFileThatKeepsGrowing) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"a.txt"}, 25, 80, {{"a.txt", "grow.txt\nbeta\ngamma\n"}, {"grow.txt", "g\n"}}));
    ASSERT_TRUE(pty_wait_text(s, BANNER));
    pty_type(s, "jD");  // beta goes: a.txt has unsaved text
    ASSERT_TRUE(pty_wait_text(s, "gamma"));
    pty_type(s, "k");
    pid_t writer = keep_growing(s.dir + "/grow.txt");
    pty_pump(s, 300);
    pty_type(s, "\x12");  // ^R: read the file named under the cursor
    expect_ended_promptly(s, "a.txt");
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
}

}  // namespace
