// The crash journal in a real terminal: the built editor is given a seeded
// run of editing keys over two files, one key at a time, with pauses, and is
// killed with SIGKILL at a random moment. The files are then read again
// in-process with recovery taken: every buffer must be as the in-process run
// of the same keys had it at some wait for a key no earlier than the last one
// that was a second old when the kill came (a tenth of a second allowed for
// the scheduler). The suite runs 50 seeds, in groups that run side by side;
// by hand, any number from any first one:
//   PLISSED_KILL_SEEDS=1000 PLISSED_KILL_FIRST=1 build-test/e2e_tests --gtest_filter='*JournalKill*/0'
// A scratch buffer killed so comes back on -r.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../disk.h"
#include "harness.h"
#include "journal.h"
#include "journal_run.h"
#include "misc.h"
#include "plissed.h"
#include "pty_driver.h"
#include "relate.h"
#include "sample_text.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int GROUPS = 10;          // tests of the suite, run side by side
constexpr int SEEDS_PER_GROUP = 5;  // 50 seeds in all
constexpr long OLD_MS = 1000 + 100;  // a change this old must have been recovered

int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// ---- the in-process run: the state at every wait for a key ----

struct waits_rec {
    std::vector<std::string> states;  // states[i]: with i keys read
    int snapped_at = -1;
};
waits_rec waits;

void snapshot() {
    waits.snapped_at = keys_read();
    if (static_cast<int>(waits.states.size()) <= waits.snapped_at) waits.states.resize(waits.snapped_at + 1);
    waits.states[waits.snapped_at] = file_buffers();
}

int snapshot_due() { return waits.snapped_at == keys_read() ? -1 : 0; }

// The editor in-process on the two files in dir, the files read with the
// answers given.
void start_in(const fs::path& dir, const std::string& answers, bool answer) {
    fs::current_path(dir);
    harness_start(25, 80);
    std::vector<std::string> names = {"plissed", "one.c", "two.txt"};
    std::vector<char*> argv;
    for (std::string& a : names) argv.push_back(a.data());
    commandline(static_cast<int>(argv.size()), argv.data());
    answer_notices(answer);
    keys(answers);
    ASSERT_TRUE(run_fn(ws_init));
}

std::vector<std::string> in_process_states(const fs::path& dir, const std::vector<std::string>& keys_sent) {
    waits = waits_rec{};
    start_in(dir, "", false);
    idle = {snapshot_due, snapshot};
    std::string all;
    for (const std::string& k : keys_sent) all += k;
    keys(all);
    run();
    reset_editing_state();
    return waits.states;
}

// ---- the real run ----

// Bytes the editor has read so far, from /proc.
long bytes_read(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long value = 0;
    while (in >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

// One key, then the wait until the editor has read it and is waiting again;
// an Escape is given time to stand alone.
bool send_key(pty_session& s, const std::string& k) {
    long before = bytes_read(s.pid);
    pty_type(s, k);
    for (int waited = 0; bytes_read(s.pid) < before + static_cast<long>(k.size()); waited += 2) {
        if (waited > 5000) return false;
        pty_pump(s, 2);
    }
    if (k == "\x1b") pty_pump(s, 80);
    return pty_wait_state(s, s.pid, 'S');
}

struct kill_run {
    std::vector<std::string> keys;       // every key of the run
    std::vector<clock_type::time_point> done;  // when each key sent had been handled
    clock_type::time_point killed;
};

// Sends keys with pauses until the kill, which comes after a random key and
// a random wait.
bool run_until_killed(pty_session& s, unsigned seed, kill_run& run) {
    std::mt19937 rng(seed * 7919u + 1);
    size_t kill_after = 1 + rng() % run.keys.size();
    for (size_t i = 0; i < kill_after; ++i) {
        if (!send_key(s, run.keys[i])) return false;
        run.done.push_back(clock_type::now());
        if (rng() % 40 == 0) pty_pump(s, static_cast<int>(200 + rng() % 1300));
    }
    pty_pump(s, static_cast<int>(rng() % 1600));
    run.killed = clock_type::now();
    kill(s.pid, SIGKILL);
    return pty_wait_exit(s);
}

void one_seed(unsigned seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    generator gen(seed);
    kill_run r;
    for (int actions = 8 + static_cast<int>(seed % 25); actions > 0; --actions)
        for (const std::string& k : gen.action()) r.keys.push_back(k);
    const std::vector<std::pair<std::string, std::string>> files = {{"one.c", joined(journal_program)},
                                                                    {"two.txt", joined(journal_notes)}};
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"one.c", "two.txt"}, 25, 80, files));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help.", 60000));
    ASSERT_TRUE(pty_wait_state(s, s.pid, 'S'));
    ASSERT_TRUE(run_until_killed(s, seed, r));
    ASSERT_TRUE(WIFSIGNALED(s.status));

    fs::path home = fs::current_path();
    fs::path twin = s.dir + "-inproc";
    fs::create_directories(twin);
    for (const auto& [name, text] : files) std::ofstream(twin / name, std::ios::binary) << text;
    std::vector<std::string> sent(r.keys.begin(), r.keys.begin() + static_cast<long>(r.done.size()));
    std::vector<std::string> states = in_process_states(twin, sent);
    start_in(s.dir, "yy", true);
    std::string got = file_buffers();
    reset_editing_state();
    fs::current_path(home);
    fs::remove_all(twin);
    for (const auto& [name, text] : files) {
        std::ifstream in(s.dir + "/" + name, std::ios::binary);
        std::stringstream on_disk;
        on_disk << in.rdbuf();
        EXPECT_EQ(on_disk.str(), text) << name << " changed on disk";
    }

    size_t old_enough = 0;
    for (const auto& t : r.done)
        if (std::chrono::duration_cast<std::chrono::milliseconds>(r.killed - t).count() >= OLD_MS) ++old_enough;
    ASSERT_EQ(states.size(), sent.size() + 1);
    bool found = false;
    for (size_t k = old_enough; k < states.size() && !found; ++k) found = states[k] == got;
    EXPECT_TRUE(found) << "recovered after " << sent.size() << " keys (" << old_enough
                       << " a second old):\n" << got << "\nthe state at the kill:\n" << states.back();
}

class JournalKill : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(JournalKill, RecoveryHasEveryChangeASecondOld) {
    int group = GetParam();
    int count = env_count("PLISSED_KILL_SEEDS", 0);
    if (count > 0 && group != 0) GTEST_SKIP() << "by hand, the first group runs every seed";
    int first = count > 0 ? env_count("PLISSED_KILL_FIRST", 1) : 1 + group * SEEDS_PER_GROUP;
    int last = first + (count > 0 ? count : SEEDS_PER_GROUP) - 1;
    for (int seed = first; seed <= last && !HasFailure(); ++seed) one_seed(static_cast<unsigned>(seed));
}

INSTANTIATE_TEST_SUITE_P(Seeds, JournalKill, ::testing::Range(0, GROUPS));

// Typing into a scratch buffer, then SIGKILL: started again with -r where
// its journal is, the editor offers it and brings the text back as a scratch
// buffer.
TEST(JournalScratch, ATypedScratchBufferComesBackOnMinusR) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {}));
    ASSERT_TRUE(pty_wait_text(s, "Enter File Name"));
    pty_type(s, "\r");
    ASSERT_TRUE(pty_wait_state(s, s.pid, 'S'));
    for (const char* k : {"i", "hello there", "\x1b"}) ASSERT_TRUE(send_key(s, k));
    ASSERT_TRUE(pty_wait_text(s, "hello there"));
    pty_pump(s, 1500);
    kill(s.pid, SIGKILL);
    ASSERT_TRUE(pty_wait_exit(s));
    // The journals of buffers without a file made in the directory.
    auto scratch_journals = [&] {
        std::vector<std::string> out;
        std::string prefix = fs::path(state_file_of(s.dir, "", "")).filename().string() + "%";
        for (const auto& e : fs::directory_iterator(fs::path(state_file_of(s.dir, "x", "")).parent_path()))
            if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().string());
        return out;
    };
    std::vector<std::string> journals = scratch_journals();
    ASSERT_EQ(journals.size(), 1u);

    pty_session again;
    again.in_dir = s.dir;
    ASSERT_TRUE(pty_start(again, {"-r"}));
    ASSERT_TRUE(pty_wait_text(again, "has unsaved changes from a run that ended"));
    pty_type(again, "y");
    // Typing on flushed in part is more than one entry.
    ASSERT_TRUE(pty_wait_text(again, "steps of SCRATCH2 into SCRATCH"));
    pty_type(again, " ");
    pty_pump(again, 200);
    pty_type(again, " ");
    ASSERT_TRUE(pty_wait_text(again, "hello there"));
    pty_pump(again, 1500);
    // The text is journaled afresh under the new buffer's name; the old journal went.
    std::vector<std::string> now = scratch_journals();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], journals[0]);
    EXPECT_NE(slurp_file(now[0]).find("hello there"), std::string::npos);
    pty_type(again, "Q");
    ASSERT_TRUE(pty_wait_text(again, "Still want to exit"));
    pty_type(again, "y");
    ASSERT_TRUE(pty_wait_exit(again));
}

namespace {

// The text of every buffer recovered from f.txt's journals in dir, the
// questions all answered yes: the file's buffer, then the scratch ones.
std::vector<std::string> recovered_texts(const std::string& dir) {
    fs::path home = fs::current_path();
    fs::current_path(dir);
    harness_start(25, 80);
    command_line({"f.txt"});
    answer_notices(true);
    keys("yy");
    std::vector<std::string> out;
    if (run_fn(ws_init)) {
        for (buf_rec* b = buf_head; b; b = b->next)
            if (b != trash) out.push_back(buffer_state(b));
    }
    reset_editing_state();
    fs::current_path(home);
    return out;
}

// One editor's run: a few lines of its own typed in above the first line,
// in order.
std::vector<std::string> own_lines(const std::string& who, std::mt19937& rng) {
    std::vector<std::string> keys;
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n)
        for (const std::string& k : {std::string("i"), who + " line " + std::to_string(n) + "\r", std::string("\x1b")})
            keys.push_back(k);
    return keys;
}

}  // namespace

// Two editors on one file: the second is told who holds it and journals
// under a name of its own; each is killed at a random moment at least a
// second after its last key, and recovery offers each one's own text, one
// question each.
TEST(JournalTwoEditors, EachEditorsTextComesBack) {
    for (unsigned seed = 1; seed <= 3 && !::testing::Test::HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        pty_session a, b;
        ASSERT_TRUE(pty_start(a, {"f.txt"}, 25, 80, {{"f.txt", "shared\ntext\n"}}));
        ASSERT_TRUE(pty_wait_text(a, "Press ? for help.", 60000));
        ASSERT_TRUE(pty_wait_state(a, a.pid, 'S'));
        // The first editor's first line is journaled before the second starts.
        std::vector<std::string> keys_a = own_lines("A", rng), keys_b = own_lines("B", rng);
        size_t at_a = 0, at_b = 0;
        while (at_a < 3) ASSERT_TRUE(send_key(a, keys_a[at_a++]));
        pty_pump(a, 1300);
        b.in_dir = a.dir;
        ASSERT_TRUE(pty_start(b, {"f.txt"}));
        ASSERT_TRUE(pty_wait_text(b, "f.txt is being edited by plissed, pid " + std::to_string(a.pid)));
        pty_type(b, " ");
        ASSERT_TRUE(pty_wait_text(b, "shared"));
        ASSERT_TRUE(pty_wait_state(b, b.pid, 'S'));

        while (at_a < keys_a.size() || at_b < keys_b.size()) {
            bool to_a = at_b == keys_b.size() || (at_a < keys_a.size() && rng() % 2);
            if (to_a) ASSERT_TRUE(send_key(a, keys_a[at_a++]));
            else ASSERT_TRUE(send_key(b, keys_b[at_b++]));
        }
        // Killed in a random order, each at least a second after its last key.
        pty_session* first = rng() % 2 ? &a : &b;
        pty_session* second = first == &a ? &b : &a;
        pty_pump(*first, 1200 + static_cast<int>(rng() % 800));
        kill(first->pid, SIGKILL);
        ASSERT_TRUE(pty_wait_exit(*first));
        pty_pump(*second, static_cast<int>(rng() % 800));
        kill(second->pid, SIGKILL);
        ASSERT_TRUE(pty_wait_exit(*second));

        auto text_of = [](const std::vector<std::string>& keys) {
            std::string out;
            for (size_t i = 1; i < keys.size(); i += 3) out += keys[i].substr(0, keys[i].size() - 1) + "\n";
            return out + "shared\ntext\n";
        };
        std::vector<std::string> got = recovered_texts(a.dir);
        std::vector<std::string> texts;
        // Each buffer's text as a save would write it, which its state ends with.
        for (const std::string& state : got) {
            const std::string mark = " saved |";
            size_t open = state.rfind(mark);
            ASSERT_NE(open, std::string::npos);
            open += mark.size();
            texts.push_back(state.substr(open, state.rfind('|') - open));
        }
        std::vector<std::string> want = {text_of(keys_a), text_of(keys_b)};
        std::sort(texts.begin(), texts.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(texts, want);
        EXPECT_EQ(slurp_file(a.dir + "/f.txt"), "shared\ntext\n");
    }
}
