// The crash journal in-process: a seeded run of editing keys over two files,
// then the editor's state dropped as a kill would leave it and the files
// read again with recovery taken, must give back every buffer as it was;
// damaged and foreign journals recover only what is whole, or are refused,
// and the file on disk never changes.
//
// By hand, for longer runs (and a kill every so many keys):
//   PLISSED_JOURNAL_KEYS=100000 PLISSED_JOURNAL_ROUNDS=1000 PLISSED_SEED=7
//   build-test/unit_tests --gtest_filter='Journal*'
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <unordered_map>

#include "disk.h"
#include "journal_run.h"
#include "harness.h"
#include "journal.h"
#include "marks.h"
#include "misc.h"
#include "plissed.h"
#include "relate.h"
#include "sample_text.h"
#include "seeds.h"
#include "snap.h"
#include "terminal.h"
#include "undo.h"

namespace {

// A notice whose text holds this was shown.
bool noticed(const std::string& text) {
    for (const std::string& m : message_lines())
        if (m.find(text) != std::string::npos) return true;
    return false;
}

namespace fs = std::filesystem;

std::mt19937 flush_draw;

class Journal : public InScratchDir {
   protected:
    void SetUp() override {
        InScratchDir::SetUp();
        spill("one.c", joined(journal_program));
        spill("two.txt", joined(journal_notes));
    }
    void TearDown() override {
        reset_editing_state();
        InScratchDir::TearDown();
    }

    // The editor started on the files (after a switch, if any), answers
    // given to its questions.
    void start_editor(const std::string& answers, const char* switch_given = nullptr) {
        harness_start(25, 80);
        rel.link_ids.seed(1);
        rel.link_ids_seeded = 1;
        std::vector<std::string> names = {"one.c", "two.txt"};
        if (switch_given) names.insert(names.begin(), switch_given);
        command_line(names);
        answer_notices(true);
        keys(answers);
        ASSERT_TRUE(run_fn(ws_init));
    }

    // What the editor leaves on disk when it is killed: the journals as
    // flushed, nothing else.
    void kill_editor() {
        journal_flush();
        reset_editing_state();
    }

    void send(generator& gen, int key_count) {
        for (int sent = 0; sent < key_count && !HasFailure();) {
            std::vector<std::string> action = gen.action();
            std::string keys_sent;
            for (const std::string& bytes : action) {
                key(bytes);
                keys_sent += bytes;
            }
            run();
            sent += static_cast<int>(action.size());
            if (HasFailure()) ADD_FAILURE() << "in the action " << keys_sent << " after " << sent << " keys";
        }
        if (fold_flag == 0) {
            key("\x06");
            run();
        }
    }

    // Once the files are touched, each journal builds its text from the
    // copy of the start it holds, as a scratch buffer.
    void expect_back_as_scratch() {
        std::vector<std::string> each;
        for (buf_rec* b = buf_head; b; b = b->next)
            if (b->disk.known) each.push_back(buffer_state(b));
        kill_editor();
        for (const char* f : {"one.c", "two.txt"}) {
            struct stat st;
            ASSERT_EQ(stat(f, &st), 0);
            timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
            ASSERT_EQ(utimensat(AT_FDCWD, f, later, 0), 0);
        }
        start_editor("yy");
        std::vector<std::string> got;
        for (buf_rec* b = buf_head; b; b = b->next)
            if (b != trash && !b->disk.known) got.push_back(buffer_state(b));
        std::sort(each.begin(), each.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, each);
    }

    void run_seed(unsigned seed, int key_count) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string one = slurp_file("one.c"), two = slurp_file("two.txt");
        generator gen(seed);
        flush_draw.seed(seed);
        // Twice: the second run goes on appending to the recovered journals.
        int rounds = env_number("PLISSED_JOURNAL_ROUNDS", 2);
        for (int round = 0; round < rounds && !HasFailure(); ++round) {
            if (round == 0) start_editor("");
            // The journals are flushed at some waits for a key, not all, as
            // the clock would have it.
            idle = {[] { return flush_draw() % 4 == 0 ? 0 : -1; }, journal_flush};
            send(gen, key_count / rounds);
            std::string before = file_buffers();
            kill_editor();
            start_editor("yy");
            EXPECT_EQ(file_buffers(), before) << "round " << round;
            EXPECT_EQ(slurp_file("one.c"), one);
            EXPECT_EQ(slurp_file("two.txt"), two);
        }
        expect_back_as_scratch();
        reset_editing_state();
        for (const auto& e : fs::directory_iterator(".")) {
            if (e.path().extension() == ".plj") fs::remove(e.path());
        }
    }
};

}  // namespace

TEST_F(Journal, RecoveryGivesBackEveryBufferAsTheKillLeftIt) {
    for_each_seed("PLISSED_JOURNAL_KEYS", {1u, 2u, 3u, 4u},
                  [this](unsigned seed, int keys) { run_seed(seed, keys); });
}

TEST_F(Journal, ASaveOrKillingTheBufferRemovesItsJournal) {
    start_editor("");
    keys("ix\x1b");
    run();
    journal_flush();
    EXPECT_TRUE(fs::exists(".two.txt.plj"));
    EXPECT_EQ(fs::status(".two.txt.plj").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_with("", 1, "\r\r"));
    EXPECT_FALSE(fs::exists(".two.txt.plj"));
    keys("iy\x1b");
    run();
    journal_flush();
    EXPECT_TRUE(fs::exists(".two.txt.plj"));
    keys("-ky");
    run();
    EXPECT_FALSE(fs::exists(".two.txt.plj"));
}

// The buffer without a file that holds the text, if any.
const buf_rec* scratch_holding(const std::string& state) {
    for (buf_rec* b = buf_head; b; b = b->next)
        if (!b->disk.known && b != trash && buffer_state(b) == state) return b;
    return nullptr;
}

size_t journals_in(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".plj";
    return n;
}

// A journal whose file changed since is never replayed onto it: its text
// comes back as a scratch buffer, which journals it afresh, and the old
// journal goes. Answered no, the journal is only left, or deleted.
TEST_F(Journal, ATextThatChangedOnDiskOpensAsAScratchBuffer) {
    start_editor("");
    keys("ddix\x1b");
    run();
    std::string before = buffer_state(on_buf);
    kill_editor();
    spill("two.txt", "changed\n");
    std::string journal = slurp_file(".two.txt.plj");
    for (const char* answers : {"nn", "ny"}) {
        SCOPED_TRACE(answers);
        start_editor(answers);
        EXPECT_EQ(scratch_holding(before), nullptr);
        EXPECT_EQ(on_buf->line_cnt, 1);
        reset_editing_state();
        EXPECT_EQ(fs::exists(".two.txt.plj"), answers[1] == 'n');
        if (answers[1] == 'n') {
            EXPECT_EQ(slurp_file(".two.txt.plj"), journal);
        }
    }
    spill(".two.txt.plj", journal);
    start_editor("y");
    EXPECT_EQ(on_buf->line_cnt, 1);
    EXPECT_EQ(on_buf->text_changed, 0);
    const buf_rec* recovered = scratch_holding(before);
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(recovered->text_changed, 1);
    EXPECT_FALSE(fs::exists(".two.txt.plj"));
    EXPECT_EQ(journals_in("."), 1u);
    EXPECT_EQ(slurp_file("two.txt"), "changed\n");
    // The scratch buffer's own journal gives it back in its turn.
    kill_editor();
    start_editor("y", "-r");
    EXPECT_NE(scratch_holding(before), nullptr);
}

// A file too big to have its text journaled: a journal it no longer matches
// is refused, and the notice names it.
TEST_F(Journal, AJournalOfAnOlderBigFileIsRefusedWithItsName) {
    std::string big;
    while (big.size() <= (4u << 20)) big += "a line of a file too big to be journaled whole\n";
    spill("two.txt", big);
    start_editor("");
    keys("ddix\x1b");
    run();
    kill_editor();
    spill("two.txt", "changed\n");
    std::string journal = slurp_file(".two.txt.plj");
    start_editor("yy");
    EXPECT_EQ(on_buf->line_cnt, 1);
    EXPECT_TRUE(noticed("The journal ./.two.txt.plj"));
    EXPECT_EQ(slurp_file(".two.txt.plj"), journal);
    for (buf_rec* b = buf_head; b; b = b->next) EXPECT_TRUE(b == trash || b->disk.known);
}

// Scratch and clone buffers journal in the current directory, from their
// whole text; -r, or -c, offers each, and yes brings it back as a scratch
// buffer.
TEST_F(Journal, ScratchAndCloneBuffersComeBackWithMinusROrMinusC) {
    start_editor("");
    keys("C");
    run();
    keys("jixy\x1b");
    run();
    std::string clone = buffer_state(on_buf);
    keys("c");
    run();
    keys("ihello\r  world\r  again\x1bkkf");
    run();
    std::string scratch = buffer_state(on_buf);
    ASSERT_NE(scratch.find(" fold "), std::string::npos) << scratch;
    kill_editor();
    EXPECT_EQ(journals_in("."), 2u);
    for (const char* flag : {"-r", "-c"}) {
        SCOPED_TRACE(flag);
        harness_start(25, 80);
        command_line({flag});
        answer_notices(true);
        // No file named: -r asks no name, -c (no workspace here) asks one, left empty.
        keys(flag[1] == 'r' ? "yy" : "\ryy");
        ASSERT_TRUE(run_fn(ws_init));
        EXPECT_NE(scratch_holding(clone), nullptr);
        EXPECT_NE(scratch_holding(scratch), nullptr);
        EXPECT_TRUE(on_buf && on_buf != trash);
        EXPECT_EQ(journals_in("."), 2u);
        kill_editor();
    }
}

// -r with nothing to recover says so, then asks for a file as any start
// without one does.
TEST_F(Journal, MinusRWithNothingToRecoverSaysSoAndAsksForAFile) {
    harness_start(25, 80);
    command_line({"-r"});
    answer_notices(true);
    keys("\r");
    ASSERT_TRUE(run_fn(ws_init));
    EXPECT_TRUE(noticed("Nothing to recover"));
    ASSERT_NE(on_buf, nullptr);
    EXPECT_NE(on_buf, trash);
    kill_editor();
}

// Damaged and foreign journals: each recovers only its whole entries, or is
// refused and left as it was; the file is never changed.
TEST_F(Journal, DamagedOrForeignJournalsRecoverOnlyWhatIsWhole) {
    // Three steps on two.txt, each journaled as one entry; the states after
    // each kept.
    start_editor("");
    std::vector<std::string> after = {file_buffers()};
    for (const char* k : {"D", "d", "jD"}) {
        keys(k);
        run();
        after.push_back(file_buffers());
    }
    kill_editor();
    const std::string journal = slurp_file(".two.txt.plj");
    const std::string text = slurp_file("two.txt");
    // The steps' entries' ends: each starts with its length. The first
    // entry holds the text at the start (a small file's is journaled too).
    std::vector<size_t> ends;
    size_t at = 8 + 8 + (static_cast<unsigned char>(journal[8]) | static_cast<unsigned char>(journal[9]) << 8);
    for (bool base = true; at + 8 <= journal.size(); base = false) {
        size_t len = static_cast<unsigned char>(journal[at]) | static_cast<unsigned char>(journal[at + 1]) << 8;
        at += 8 + len;
        if (!base) ends.push_back(at);
    }
    ASSERT_EQ(ends.size(), 3u);
    ASSERT_EQ(ends.back(), journal.size());

    struct damage {
        const char* name;
        std::string bytes;  // the journal as found
        int steps;          // steps it recovers, -1 refused
        bool link = false;     // the journal is a symbolic link to those bytes
        bool foreign = false;  // owned by another user
        const char* as = ".two.txt.plj";  // where it is found
    };
    std::string flipped = journal;
    flipped[ends[0] + 9] ^= 0x20;
    const std::vector<damage> cases = {
        {"whole", journal, 3},
        {"torn tail", journal.substr(0, ends[2] - 3), 2},
        {"a length running past the end", journal.substr(0, ends[1] + 6), 2},
        {"a flipped byte in the second entry", flipped, 1},
        {"a header naming another file", journal, -1, false, false, ".one.c.plj"},
        {"a damaged header", journal.substr(0, 12), -1},
        {"a symbolic link", journal, -1, true},
        {"another user's", journal, -1, false, true},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* j : {".two.txt.plj", ".one.c.plj"}) fs::remove(j);
        if (c.link) {
            spill("elsewhere", c.bytes);
            fs::create_symlink("elsewhere", c.as);
        } else {
            spill(c.as, c.bytes);
        }
        if (c.foreign) {
            ASSERT_EQ(chown(c.as, 65534, 65534), 0);
        }
        start_editor("yy");
        std::string got = file_buffers();
        // one.c is unchanged in every case: only two.txt's part differs.
        if (c.steps >= 0) {
            EXPECT_EQ(got, after[c.steps]);
        } else {
            EXPECT_EQ(got, after[0]);
            EXPECT_EQ(on_buf->text_changed, 0);
            EXPECT_EQ(slurp_file(c.as), c.bytes);
        }
        reset_editing_state();
        EXPECT_EQ(slurp_file("two.txt"), text);
    }
}

// The same size and time, other bytes: the journal is not replayed onto the
// file; its text comes back beside it.
TEST_F(Journal, AHashThatDoesNotMatchRefusesTheJournal) {
    start_editor("");
    keys("dd");
    run();
    std::string before = buffer_state(on_buf);
    kill_editor();
    struct stat st;
    ASSERT_EQ(stat("two.txt", &st), 0);
    std::string text = slurp_file("two.txt");
    text[0] = 'A';
    spill("two.txt", text);
    timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "two.txt", times, 0), 0);
    start_editor("y");
    EXPECT_EQ(on_buf->text_changed, 0);
    EXPECT_EQ(std::string(on_buf->first_line->text, on_buf->first_line->len), "Alpha beta gamma");
    EXPECT_NE(scratch_holding(before), nullptr);
    EXPECT_EQ(slurp_file("two.txt"), text);
}

// Edits on lines whose bytes as read their text does not give back, some
// undone: recovery gives back every line with the bytes a save would have
// written, and a text that comes back equal to its file is not changed.
TEST_F(Journal, RecoveredLinesHaveTheBytesASaveWouldWrite) {
    const std::string notes = slurp_file("two.txt");
    const char* const cases[] = {
        "jiabcdefghijklmnop\x1bU",         // the tabs inside the text come back with the record
        "jia\x1bU",
        "jA grows the line well past its record\x1b",
        "jjjiabcdefghijklmnop\x1bU",       // a blank line's indentation
        "jjjjjAabcdefghijklmnop\x1bU",     // trailing blanks
        "jjjjjjjjjAabcdefghijklmnop\x1bU", // a CR LF line end
        "jdU",                             // a deleted line put back
        "jdjdUU",
    };
    for (const char* k : cases) {
        SCOPED_TRACE(k);
        start_editor("");
        keys(k);
        run();
        std::string saved = saved_bytes(on_buf);
        kill_editor();
        start_editor("y");
        EXPECT_TRUE(same_bytes(saved_bytes(on_buf), saved));
        EXPECT_EQ(on_buf->text_changed, saved != notes);
        reset_editing_state();
        fs::remove(".two.txt.plj");
        EXPECT_EQ(slurp_file("two.txt"), notes);
    }
}

// The journals flushed at every wait for a key, once.
int flushed_at = -1;
void flush_at_every_key() {
    flushed_at = -1;
    idle = {[] { return flushed_at == keys_read() ? -1 : 0; },
            [] {
                flushed_at = keys_read();
                journal_flush();
            }};
}

int64_t size_of(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_size : -1;
}

// Typing into a line of 5,000,000 bytes, flushed at every key: each entry
// holds what was typed since the flush before, not the line.
TEST_F(Journal, TypingIntoALongLineJournalsOnlyWhatIsTyped) {
    spill("two.txt", std::string(5'000'000, 'a') + "\n");
    start_editor("");
    flush_at_every_key();
    keys("ix\x1b");
    run();
    int64_t start = size_of(".two.txt.plj");
    const std::string typed = "0123456789abcdefghij";
    keys("i" + typed + "\x1b");
    run();
    keys("$a" + typed + "\x1b");
    run();
    int64_t grown = size_of(".two.txt.plj") - start;
    EXPECT_GT(grown, 0);
    EXPECT_LT(grown, 64 * static_cast<int64_t>(2 * typed.size()));
    std::string before = file_buffers();
    kill_editor();
    start_editor("y");
    EXPECT_TRUE(same_bytes(file_buffers(), before));
}

// A substitute over every line undone and redone ten times: undo and redo
// journal what they change, and past its bound the journal is rewritten as
// a fresh starting copy, from which recovery still gives the text back.
TEST_F(Journal, UndoAndRedoOfALargeSubstituteKeepTheJournalBounded) {
    std::string text;
    constexpr int LINES = 20'000;
    for (int i = 0; i < LINES; ++i) text += "a line of text\n";
    spill("two.txt", text);
    start_editor("");
    journals.floor = 64 << 10;
    flush_at_every_key();
    keys("Sa\rbb\rAy\x1b");
    run();
    // Twice the text, substituted, and the floor.
    int64_t most = 0, bound = 2 * static_cast<int64_t>(text.size() + LINES) + journals.floor;
    for (int i = 0; i < 10; ++i) {
        keys("U");
        run();
        most = std::max(most, size_of(".two.txt.plj"));
        keys("\x19");
        run();
        most = std::max(most, size_of(".two.txt.plj"));
    }
    EXPECT_LE(most, bound);
    std::string before = file_buffers();
    kill_editor();
    EXPECT_LE(size_of(".two.txt.plj"), bound);
    start_editor("y");
    EXPECT_TRUE(same_bytes(file_buffers(), before));
    EXPECT_NE(before.find("bb line"), std::string::npos);
}

// A change too big to undo leaves the journal in place: it starts afresh
// from the text, so the change comes back after a kill.
TEST_F(Journal, AChangeTooBigToUndoKeepsTheJournal) {
    start_editor("");
    undo.byte_limit = 64;
    keys("Sa\rXYZ\rAy\x1b");
    run();
    EXPECT_TRUE(noticed("This change is too big to undo"));
    std::string before = file_buffers();
    kill_editor();
    ASSERT_TRUE(fs::exists(".two.txt.plj"));
    start_editor("y");
    EXPECT_EQ(file_buffers(), before);
    EXPECT_NE(before.find("XYZ"), std::string::npos);
}

// A journal of 3 GB, mostly a sparse hole, under a memory limit well below
// it: the file opens, and a notice says what became of the journal. One
// ends in a hole after its entries (which are recovered); one has an entry
// that claims 3 GB (which is refused).
TEST_F(Journal, AHugeJournalUnderAMemoryLimitStillLetsTheFileOpen) {
    start_editor("");
    keys("ddix\x1b");
    run();
    std::string before = file_buffers();
    kill_editor();
    const std::string journal = slurp_file(".two.txt.plj");
    const std::string original = slurp_file("two.txt");
    constexpr off_t HUGE_SIZE = off_t{3} << 30;
    struct huge_case {
        const char* name;
        bool claims;        // an entry claims the hole as its bytes
        const char* told;   // the notice
    };
    for (const huge_case& c : {huge_case{"a hole after the entries", false, "the damaged end of the journal"},
                               huge_case{"an entry of 3 GB", true, "is too big for the memory here"}}) {
        SCOPED_TRACE(c.name);
        std::string bytes = journal;
        if (c.claims) bytes += std::string("\x00\x5e\xd0\xb2\x00\x00\x00\x00", 8);
        spill(".two.txt.plj", bytes);
        ASSERT_EQ(truncate(".two.txt.plj", HUGE_SIZE), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The limit is what the process maps now (much with sanitizers) and 2.5 GB more.
            unsigned long long pages = 0;
            FILE* statm = std::fopen("/proc/self/statm", "r");
            if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(3);
            std::fclose(statm);
            rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{5} << 29);
            rlimit lim{limit, limit};
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
            start_editor("y");
            bool opened = on_buf && on_buf->disk.known && on_buf->line_cnt > 0;
            bool recovered = c.claims ? slurp_file("two.txt") == saved_bytes(on_buf) : file_buffers() == before;
            _exit(opened && recovered && noticed(c.told) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(slurp_file("two.txt"), original);
        if (c.claims) {
            EXPECT_EQ(size_of(".two.txt.plj"), HUGE_SIZE);
        }
        fs::remove(".two.txt.plj");
    }
}
