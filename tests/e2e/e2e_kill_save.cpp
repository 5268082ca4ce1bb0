// The built editor killed (SIGKILL) at random moments of a large save, of a
// file of its own and of a hard-linked one: afterwards the file holds the
// old text or the new one, or, for a file written in place, the whole new
// text is in a named temporary file that the next start tells of; and the
// next save leaves no temporary file behind. The full test is 20 kills of a
// 100 MB save (PLISSED_KILL_MB=100); the suite runs a smaller file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../disk.h"
#include "pty_driver.h"

namespace {
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Lines of 100 bytes, about mb megabytes of them.
std::string old_text(int mb) {
    std::string text;
    int lines = mb * 10000;
    text.reserve(static_cast<size_t>(lines) * 100);
    char line[128];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "line %08d %85s\n", i, "of the text that is being saved");
        text += line;
    }
    return text;
}

// The temporary files of f.txt in dir.
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.rfind(".f.txt.pl", 0) == 0) out.push_back(n);
    }
    return out;
}

// Keys one at a time; an Escape is given time to stand alone.
void type_slowly(pty_session& s, const std::string& keys) {
    for (char k : keys) {
        pty_type(s, std::string(1, k));
        pty_pump(s, k == 27 ? 120 : 20);
    }
}

// The editor on f.txt (with a second link g.txt when linked), one character
// typed, and the save asked for up to its last key.
bool ready_to_save(pty_session& s, const std::string& text, bool linked) {
    if (!pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", text}})) return false;
    if (linked) fs::create_hard_link(s.dir + "/f.txt", s.dir + "/g.txt");
    if (!pty_wait_text(s, "Press ? for help.", 60000)) return false;
    type_slowly(s, "iZ\x1b:");
    if (!pty_wait_text(s, "what-?")) return false;
    pty_type(s, "w");
    return pty_wait_text(s, "or write [");
}

// Milliseconds a whole save takes here.
long time_one_save(const std::string& text, const std::string& new_text, bool linked) {
    pty_session s;
    if (!ready_to_save(s, text, linked)) return -1;
    auto start = clock_type::now();
    pty_type(s, "\r");
    while (slurp_file(s.dir + "/f.txt") != new_text) {
        if (clock_type::now() - start > std::chrono::seconds(120)) return -1;
        pty_pump(s, 5);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

// The next start on what the kill left: it names a whole new text kept
// aside, and its save leaves no temporary file.
void start_and_save_again(const std::string& dir, const std::vector<std::string>& kept) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {dir + "/f.txt"}));
    for (const std::string& k : kept) {
        EXPECT_TRUE(pty_wait_text(s, "A save was cut short; new text in " + k, 60000)) << k;
        pty_type(s, " ");
    }
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help.", 60000)) << pty_row(s, 24) << "|" << pty_row(s, 0);
    type_slowly(s, "iY\x1b:");
    ASSERT_TRUE(pty_wait_text(s, "what-?"));
    pty_type(s, "w");
    ASSERT_TRUE(pty_wait_text(s, "or write ["));
    pty_type(s, "\r");
    auto start = clock_type::now();
    while (slurp_file(dir + "/f.txt").rfind("Y", 0) != 0 && clock_type::now() - start < std::chrono::seconds(120))
        pty_pump(s, 10);
    pty_pump(s, 100);
    EXPECT_EQ(slurp_file(dir + "/f.txt").rfind("Y", 0), 0u);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

void kill_during_saves(bool linked) {
    setenv("PL_NOTABS", "1", 1);
    const int mb = env_number("PLISSED_KILL_MB", 2);
    const int kills = env_number("PLISSED_KILL_RUNS", 20);
    const std::string text = old_text(mb);
    const std::string new_text = "Z" + text;
    long save_ms = time_one_save(text, new_text, linked);
    ASSERT_GT(save_ms, 0);
    std::mt19937 random(static_cast<unsigned>(env_number("PLISSED_KILL_SEED", 1)));
    std::uniform_int_distribution<long> moment(0, save_ms + save_ms / 5);
    int torn = 0;
    for (int k = 0; k < kills; ++k) {
        long at = moment(random);
        SCOPED_TRACE("killed " + std::to_string(at) + " ms into a save of " + std::to_string(save_ms) + " ms");
        pty_session s;
        ASSERT_TRUE(ready_to_save(s, text, linked));
        std::string dir = s.dir;
        pty_type(s, "\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(at));
        kill(s.pid, SIGKILL);
        ASSERT_TRUE(pty_wait_exit(s, 10000));
        const std::string now = slurp_file(dir + "/f.txt");
        std::vector<std::string> kept;
        for (const std::string& t : temporaries(dir))
            if (t.size() > 4 && t.substr(t.size() - 4) == ".new") kept.push_back(t);
        if (linked) {
            EXPECT_TRUE(now == slurp_file(dir + "/g.txt")) << "the links differ";
        }
        bool whole = now == text || now == new_text;
        if (!whole) {
            ++torn;
            ASSERT_TRUE(linked) << "the file is neither the old text nor the new";
            ASSERT_EQ(kept.size(), 1u) << "a torn file without its new text kept aside";
            EXPECT_TRUE(slurp_file(dir + "/" + kept[0]) == new_text) << "the text kept aside is not the new text";
        }
        // The journal of the change typed before the save is not what this
        // test is about.
        std::filesystem::remove(state_file_of(dir, "f.txt", ".plj"));
        start_and_save_again(dir, kept);
    }
    ::testing::Test::RecordProperty("torn_in_place", torn);
    unsetenv("PL_NOTABS");
}

TEST(E2EKillSave, AKilledSaveLeavesTheOldOrTheNewText) { kill_during_saves(false); }

TEST(E2EKillSave, AKilledSaveInPlaceLeavesTheNewTextWholeSomewhere) { kill_during_saves(true); }

}  // namespace
