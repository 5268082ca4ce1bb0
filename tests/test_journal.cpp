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
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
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

// The journals' place on disk: the state directory, each named from its
// file's absolute path, slashes as '%' (a second editor's in slot 2, ...).
std::string encoded(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '%');
    return out;
}

size_t journals_in(const std::string& dir) {
    size_t n = 0;
    if (!fs::exists(dir)) return 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".plj";
    return n;
}

class Journal : public InScratchDir {
   protected:
    std::string journals() const { return (state / "plissed").string(); }
    // The journal of file (in the test's directory) in slot n.
    std::string journal_of(const std::string& file, int n = 1) const {
        std::string stem = journals() + "/" + encoded((fs::canonical(dir) / file).string());
        return stem + (n > 1 ? "." + std::to_string(n) : "") + ".plj";
    }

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

    // Keys typed and journaled: the header of two.txt's journal then.
    header_rec header_after(const char* typed) {
        keys(typed);
        run();
        journal_flush();
        header_rec h;
        EXPECT_TRUE(peek_header(journal_of("two.txt"), h));
        return h;
    }

    // Each step typed, then the editor killed and its files recovered
    // exactly, the journal flushed again at every key.
    void recovers_after_each(std::initializer_list<const char*> steps);

    // plissed -r, then Enter at the question for a file.
    void start_minus_r_with_nothing_to_recover() {
        harness_start(25, 80);
        command_line({"-r"});
        answer_notices(true);
        keys("\r");
        ASSERT_TRUE(run_fn(ws_init));
        EXPECT_TRUE(noticed("Nothing to recover"));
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
        fs::remove_all(journals());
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
    const std::string jp = journal_of("two.txt");
    EXPECT_TRUE(fs::exists(jp));
    EXPECT_EQ(fs::status(jp).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(journals()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(write_with("", 1, "\r\r"));
    EXPECT_FALSE(fs::exists(jp));
    keys("iy\x1b");
    run();
    journal_flush();
    EXPECT_TRUE(fs::exists(jp));
    keys("-ky");
    run();
    EXPECT_FALSE(fs::exists(jp));
    EXPECT_EQ(journals_in("."), 0u);
}

// The header's hash of a file last changed a while before it was read is
// the one the reader took; once the buffer is written, the file's own.
TEST_F(Journal, TheHeaderHashIsTheFilesAsReadAndAfterAWrite) {
    std::string many;
    while (many.size() < 70000) many += joined(journal_notes);
    spill("two.txt", many + "odd end");
    timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "two.txt", long_ago, 0), 0);
    start_editor("");
    EXPECT_EQ(on_buf->hashed_disk, on_buf->disk);
    EXPECT_EQ(on_buf->read_hash, header_of_file("two.txt").hash);
    header_rec h = header_after("ix\x1b");
    EXPECT_NE(h.hash, 0u);
    EXPECT_EQ(h.hash, header_of_file("two.txt").hash);
    ASSERT_TRUE(write_with("", 1, "\r\r"));
    EXPECT_NE(on_buf->hashed_disk, on_buf->disk);
    h = header_after("iy\x1b");
    EXPECT_EQ(h.hash, header_of_file("two.txt").hash);
    EXPECT_EQ(h.size, static_cast<int64_t>(slurp_file("two.txt").size()));
}

// A file changed just before it was read is hashed again at the first
// change: a write as quick would give it the same time.
TEST_F(Journal, AFileChangedJustBeforeTheReadIsHashedAgain) {
    start_editor("");
    EXPECT_FALSE(on_buf->hashed_disk.known);
    header_rec h = header_after("ix\x1b");
    EXPECT_NE(h.hash, 0u);
    EXPECT_EQ(h.hash, header_of_file("two.txt").hash);
}

// A file too big for the journal to copy is numbered as the read laid its
// lines out, without walking them: long lines, lines that keep their bytes
// as read and lines of every size among them, the recovery gives the text
// back as the kill left it.
TEST_F(Journal, ABigFileIsJournaledAsTheReadLaidItOut) {
    std::string big;
    for (int n = 0; big.size() < (17u << 18); ++n) {
        big += (n % 3 ? "\t" : "    ") + std::string("line ") + std::to_string(n) + std::string(n % 200, 'x');
        if (n % 997 == 0) big += std::string(2000 + n % 7, 'y');
        if (n == 5000) big += std::string(70000, 'z');
        big += n % 11 == 0 ? "\r\n" : "\n";
    }
    spill("two.txt", big);
    start_editor("");
    EXPECT_FALSE(on_buf->laid.empty());
    keys("g30000\rix\x1b");
    run();
    EXPECT_TRUE(on_buf->laid.empty());
    ASSERT_TRUE(::journals.of.count(on_buf));
    EXPECT_FALSE(::journals.of[on_buf].base.laid.empty());
    keys("jdd");
    run();
    keys("g5000\riy\ry\x1b");
    run();
    std::string before = buffer_state(on_buf);
    kill_editor();
    start_editor("y");
    EXPECT_EQ(buffer_state(on_buf), before);
    EXPECT_EQ(on_buf->text_changed, 1);
    EXPECT_EQ(slurp_file("two.txt"), big);
}

// Undo puts the lines of a global delete back last first, so the journal
// numbers them walking back through the read's layout: they must come back
// as the lines they were.
TEST_F(Journal, LinesPutBackLastFirstAreNamedAsRead) {
    std::string text;
    for (int n = 0; n < 5000; ++n)
        text += (n % 2 ? "keep " : "gone ") + std::to_string(n) + std::string(n % 37, 'x') + "\n";
    spill("two.txt", text);
    start_editor("");
    EXPECT_FALSE(on_buf->laid.empty());
    keys("-dgone\ryy");
    run();
    ASSERT_EQ(on_buf->line_cnt, 2500);
    keys("U");
    run();
    ASSERT_EQ(on_buf->line_cnt, 5000);
    keys("g4000\rdd");
    run();
    std::string before = buffer_state(on_buf);
    kill_editor();
    start_editor("y");
    EXPECT_EQ(buffer_state(on_buf), before);
    EXPECT_EQ(slurp_file("two.txt"), text);
}

// The buffer without a file that holds the text, if any.
const buf_rec* scratch_holding(const std::string& state) {
    for (buf_rec* b = buf_head; b; b = b->next)
        if (!b->disk.known && b != trash && buffer_state(b) == state) return b;
    return nullptr;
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
    const std::string jp = journal_of("two.txt");
    std::string journal = slurp_file(jp);
    for (const char* answers : {"nn", "ny"}) {
        SCOPED_TRACE(answers);
        start_editor(answers);
        EXPECT_EQ(scratch_holding(before), nullptr);
        EXPECT_EQ(on_buf->line_cnt, 1);
        reset_editing_state();
        EXPECT_EQ(fs::exists(jp), answers[1] == 'n');
        if (answers[1] == 'n') {
            EXPECT_EQ(slurp_file(jp), journal);
        }
    }
    spill(jp, journal);
    start_editor("y");
    EXPECT_EQ(on_buf->line_cnt, 1);
    EXPECT_EQ(on_buf->text_changed, 0);
    const buf_rec* recovered = scratch_holding(before);
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(recovered->text_changed, 1);
    EXPECT_FALSE(fs::exists(jp));
    EXPECT_EQ(journals_in(journals()), 1u);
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
    const std::string jp = journal_of("two.txt");
    std::string journal = slurp_file(jp);
    start_editor("yy");
    EXPECT_EQ(on_buf->line_cnt, 1);
    // The notice names the journal by its path's end, and says why.
    EXPECT_TRUE(noticed("two.txt.plj is of an older text; it is left alone"));
    EXPECT_EQ(slurp_file(jp), journal);
    for (buf_rec* b = buf_head; b; b = b->next) EXPECT_TRUE(b == trash || b->disk.known);
}

// Scratch and clone buffers journal in the state directory under the
// directory they were made in, from their whole text; -r, or -c, there
// offers each, and yes brings it back as a scratch buffer.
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
    EXPECT_EQ(journals_in(journals()), 2u);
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
        EXPECT_EQ(journals_in(journals()), 2u);
        kill_editor();
    }
}

// -r with nothing to recover says so, then asks for a file as any start
// without one does.
TEST_F(Journal, MinusRWithNothingToRecoverSaysSoAndAsksForAFile) {
    start_minus_r_with_nothing_to_recover();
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
    const std::string journal = slurp_file(journal_of("two.txt"));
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
        const char* as = "two.txt";  // the file whose journal's place it is found at
    };
    std::string flipped = journal;
    flipped[ends[0] + 9] ^= 0x20;
    const std::vector<damage> cases = {
        {"whole", journal, 3},
        {"torn tail", journal.substr(0, ends[2] - 3), 2},
        {"a length running past the end", journal.substr(0, ends[1] + 6), 2},
        {"a flipped byte in the second entry", flipped, 1},
        {"a header naming another file", journal, -1, false, false, "one.c"},
        {"a damaged header", journal.substr(0, 12), -1},
        {"a symbolic link", journal, -1, true},
        {"another user's", journal, -1, false, true},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* j : {"two.txt", "one.c"}) fs::remove(journal_of(j));
        const std::string as = journal_of(c.as);
        if (c.link) {
            spill("elsewhere", c.bytes);
            fs::create_symlink(fs::absolute("elsewhere"), as);
        } else {
            spill(as, c.bytes);
        }
        if (c.foreign) {
            ASSERT_EQ(chown(as.c_str(), 65534, 65534), 0);
        }
        bytes_reset();
        start_editor("yy");
        std::string got = file_buffers();
        // A refusal says why in full, however long the journal's path.
        if (c.steps < 0) {
            EXPECT_GT(journal_of(c.as).size(), 67u);
            EXPECT_EQ(times_written("; it is left alone"), 1);
        }
        // one.c is unchanged in every case: only two.txt's part differs.
        if (c.steps >= 0) {
            EXPECT_EQ(got, after[c.steps]);
        } else {
            EXPECT_EQ(got, after[0]);
            EXPECT_EQ(on_buf->text_changed, 0);
            EXPECT_EQ(slurp_file(as), c.bytes);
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
    EXPECT_EQ(std::string(on_buf->first_line->text(), on_buf->first_line->len), "Alpha beta gamma");
    EXPECT_NE(scratch_holding(before), nullptr);
    EXPECT_EQ(slurp_file("two.txt"), text);
}

namespace {

// A child process that holds path open and locked as a running editor
// does, until it is told to end.
struct lock_holder {
    pid_t pid = -1;
    int release = -1;

    explicit lock_holder(const std::string& path) {
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(done[1]);
            int fd = open(path.c_str(), O_RDWR);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || fcntl(fd, F_SETLK, &whole) != 0) _exit(1);
            char c = 'r';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            ssize_t n = read(done[0], &c, 1);
            _exit(n < 0 ? 1 : 0);
        }
        close(ready[1]);
        close(done[0]);
        char c = 0;
        if (read(ready[0], &c, 1) != 1) pid = -1;
        close(ready[0]);
        release = done[1];
    }
    ~lock_holder() {
        if (release >= 0) close(release);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

}  // namespace

// Another running editor's journal is never offered, replayed, taken over
// or deleted: the file opens as usual, says who holds it, and journals
// under a name of its own; once that editor is gone, each journal is
// offered, one question each, and each gives back its own text.
TEST_F(Journal, ALiveEditorsJournalIsNeverTouched) {
    start_editor("");
    keys("ddiA\x1b");
    run();
    std::string first = buffer_state(on_buf);
    kill_editor();
    const std::string held = journal_of("two.txt");
    const std::string bytes = slurp_file(held);
    std::string second;
    {
        lock_holder other(held);
        ASSERT_GT(other.pid, 0);
        start_editor("");  // a question would want a key the script lacks
        EXPECT_TRUE(noticed("two.txt is being edited by plissed, pid " + std::to_string(other.pid)));
        EXPECT_EQ(on_buf->text_changed, 0);
        keys("jiB\x1b");
        run();
        journal_flush();
        EXPECT_FALSE(journal_unprotected(on_buf));
        EXPECT_TRUE(fs::exists(journal_of("two.txt", 2)));
        EXPECT_EQ(slurp_file(held), bytes);
        second = buffer_state(on_buf);
        kill_editor();
    }
    // Both gone now: the newest is replayed, the other's text comes back
    // as a scratch buffer.
    start_editor("yy");
    EXPECT_EQ(buffer_state(on_buf), second);
    EXPECT_NE(scratch_holding(first), nullptr);
    EXPECT_TRUE(noticed("Recovered 1 step of two.txt"));
}

// -r leaves a running editor's scratch journal alone.
TEST_F(Journal, MinusRLeavesARunningEditorsScratchJournalAlone) {
    start_editor("");
    keys("cihello\x1b");
    run();
    kill_editor();
    ASSERT_EQ(journals_in(journals()), 1u);
    std::string held = fs::directory_iterator(journals())->path().string();
    std::string bytes = slurp_file(held);
    lock_holder other(held);
    ASSERT_GT(other.pid, 0);
    start_minus_r_with_nothing_to_recover();
    reset_editing_state();
    EXPECT_EQ(slurp_file(held), bytes);
}

// Reading a file this editor holds already, declining "Go there": its
// own journal is no recovered text.
TEST_F(Journal, AJournalOfThisEditorIsNeverOffered) {
    start_editor("");
    keys("ddix\x1b");
    run();
    journal_flush();
    int before = buf_cnt;
    ASSERT_TRUE(read_with("two.txt", buf_cnt, "n"));  // no key left for a recovery question
    EXPECT_EQ(buf_cnt, before + 1);
    EXPECT_EQ(on_buf->text_changed, 0);
    EXPECT_FALSE(noticed("being edited"));
}

// Whatever stands at a journal's place is left as it is, and the buffer
// journals under the next name; its text comes back after a kill.
TEST_F(Journal, WhateverStandsAtTheJournalsPlaceIsLeftAlone) {
    struct place_case {
        const char* what;
        std::function<void(const std::string&)> make;  // puts it at the place
        const char* answers;                            // at the start that meets it
    };
    const std::vector<place_case> cases = {
        {"a declined journal", [this](const std::string&) {
             start_editor("");
             keys("ddiold\x1b");
             run();
             kill_editor();
         }, "nn"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, ""},
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, ""},
        {"a symbolic link", [](const std::string& p) { fs::create_symlink("/etc/passwd", p); }, ""},
        {"a hard link", [](const std::string& p) {
             spill("victim", "precious\n");
             fs::create_hard_link("victim", p);
         }, ""},
        {"a damaged journal", [](const std::string& p) { spill(p, "PLISJRN1 damaged"); }, ""},
        {"another user's file", [](const std::string& p) {
             spill(p, "theirs\n");
             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         }, ""},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(journals());
        fs::create_directories(journals());
        const std::string place = journal_of("two.txt");
        c.make(place);
        struct stat before;
        ASSERT_EQ(lstat(place.c_str(), &before), 0);
        std::string bytes = fs::is_regular_file(fs::symlink_status(place)) ? slurp_file(place) : "";
        start_editor(c.answers);
        keys("jinew\x1b");
        run();
        journal_flush();
        EXPECT_FALSE(journal_unprotected(on_buf));
        EXPECT_TRUE(fs::exists(journal_of("two.txt", 2)));
        std::string want = buffer_state(on_buf);
        kill_editor();
        struct stat after;
        ASSERT_EQ(lstat(place.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (!bytes.empty()) {
            EXPECT_EQ(slurp_file(place), bytes);
        }
        start_editor("ynn");
        EXPECT_EQ(buffer_state(on_buf), want);
        reset_editing_state();
        if (fs::exists("victim")) {
            EXPECT_EQ(slurp_file("victim"), "precious\n");
        }
    }
}

// A file whose name is too long for a name made from it: its journal is
// named by a hash, in the state directory, and beside the file where the
// state directory cannot be written.
TEST_F(Journal, AnOverLongNameIsJournaledUnderAHash) {
    const std::string name(250, 'n');
    spill(name, "text\n");
    for (bool state_usable : {true, false}) {
        SCOPED_TRACE(state_usable ? "in the state directory" : "beside the file");
        fs::remove_all(state);
        if (!state_usable) spill(state, "not a directory\n");
        harness_start(25, 80);
        command_line({name});
        answer_notices(true);
        ASSERT_TRUE(run_fn(ws_init));
        keys("ix\x1b");
        run();
        journal_flush();
        EXPECT_FALSE(journal_unprotected(on_buf));
        std::string want = buffer_state(on_buf);
        kill_editor();
        EXPECT_EQ(journals_in(state_usable ? journals() : "."), 1u);
        harness_start(25, 80);
        command_line({name});
        answer_notices(true);
        keys("y");
        ASSERT_TRUE(run_fn(ws_init));
        EXPECT_EQ(buffer_state(on_buf), want);
        reset_editing_state();
    }
    fs::remove(state);
}

// Where no journal can be written at all, the status line marks the buffer
// for as long as it is unprotected, and the notice waits for a key once.
TEST_F(Journal, ABufferNoJournalKeepsIsMarkedOnTheStatusLine) {
    spill(state, "not a directory\n");
    harness_start(25, 80);
    command_line({"nodir/f.txt"});
    answer_notices(true);
    keys("y");  // a new file, in a directory that is not there
    ASSERT_TRUE(run_fn(ws_init));
    keys("j");
    run();
    EXPECT_EQ(row(24).substr(0, 2), " (");
    for (int i = 0; i < 3; ++i) {
        keys("ix\x1b");
        run();
        journal_flush();
    }
    keys("j");
    run();
    EXPECT_TRUE(journal_unprotected(on_buf));
    EXPECT_EQ(row(24).substr(0, 2), "*!") << row(24);
    int told = 0;
    for (const std::string& m : message_lines()) told += m.find("No journal of nodir/f.txt can be written") != std::string::npos;
    EXPECT_EQ(told, 1);
    fs::remove(state);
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
        fs::remove(journal_of("two.txt"));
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

void Journal::recovers_after_each(std::initializer_list<const char*> steps) {
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        keys(step);
        run();
        std::string before = file_buffers();
        kill_editor();
        start_editor("y");
        EXPECT_TRUE(same_bytes(file_buffers(), before));
        flush_at_every_key();
    }
}

int64_t size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Typing into a line of 5,000,000 bytes, flushed at every key: each entry
// holds what was typed since the flush before, not the line.
TEST_F(Journal, TypingIntoALongLineJournalsOnlyWhatIsTyped) {
    spill("two.txt", std::string(5'000'000, 'a') + "\n");
    start_editor("");
    flush_at_every_key();
    keys("ix\x1b");
    run();
    int64_t start = size_of(journal_of("two.txt"));
    const std::string typed = "0123456789abcdefghij";
    keys("i" + typed + "\x1b");
    run();
    keys("$a" + typed + "\x1b");
    run();
    int64_t grown = size_of(journal_of("two.txt")) - start;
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
    ::journals.floor = 64 << 10;
    flush_at_every_key();
    keys("Sa\rbb\rAy\x1b");
    run();
    // Twice the text, substituted, and the floor.
    int64_t most = 0, bound = 2 * static_cast<int64_t>(text.size() + LINES) + ::journals.floor;
    for (int i = 0; i < 10; ++i) {
        keys("U");
        run();
        most = std::max(most, size_of(journal_of("two.txt")));
        keys("\x19");
        run();
        most = std::max(most, size_of(journal_of("two.txt")));
    }
    EXPECT_LE(most, bound);
    std::string before = file_buffers();
    kill_editor();
    EXPECT_LE(size_of(journal_of("two.txt")), bound);
    start_editor("y");
    EXPECT_TRUE(same_bytes(file_buffers(), before));
    EXPECT_NE(before.find("bb line"), std::string::npos);
}

// The lengths of the entries of a journal after its header.
std::vector<size_t> entry_lengths(const std::string& journal) {
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(journal[at + i])} << (8 * i);
        return v;
    };
    std::vector<size_t> out;
    for (size_t at = 16 + u32(8); at + 8 <= journal.size(); at += 8 + out.back()) out.push_back(u32(at));
    return out;
}

// Steps over 200,000 lines: a substitute everywhere, a global delete and its
// undo, whose entries are each built in many pieces, come back exactly; the
// undo names the lines it puts back by the ids they had, so its entry holds
// none of their text.
TEST_F(Journal, EntriesOfBigStepsBuiltInPiecesRecoverExactly) {
    std::string text;
    for (int i = 0; i < 150'000; ++i)
        text += "line " + std::to_string(i) + (i % 3 ? " kept on the page\n" : " seven gone away\n");
    spill("two.txt", text);
    start_editor("");
    flush_at_every_key();
    keys("Sline\rrow\rA-dseven\ryy");
    run();
    ASSERT_EQ(on_buf->line_cnt, 100'000);
    keys("U");
    run();
    ASSERT_EQ(on_buf->line_cnt, 150'000);
    std::string before = file_buffers();
    kill_editor();
    std::vector<size_t> lengths = entry_lengths(slurp_file(journal_of("two.txt")));
    // The text at the start (a file under 4 MB), the substitute, the delete, the undo.
    ASSERT_EQ(lengths.size(), 4u);
    EXPECT_GT(lengths[0], 4 * PIECE_BYTES);
    EXPECT_GT(lengths[1], PIECE_BYTES);
    EXPECT_LT(lengths[3], 50'000u * 8);  // 50,000 lines linked again by id and place, not by text
    start_editor("y");
    EXPECT_TRUE(same_bytes(file_buffers(), before));
    EXPECT_NE(before.find("row 149999 kept"), std::string::npos);
}

// A global delete, the journal then rewritten as a fresh copy (by a
// substitute undone and redone), and the delete undone and redone: the
// lines put back were not in the copy, so they are journaled anew, and all
// comes back.
TEST_F(Journal, UndoOfABigStepAfterTheJournalWasRewritten) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += "line " + std::to_string(i) + (i % 2 ? " kept\n" : " seven gone\n");
    spill("two.txt", text);
    start_editor("");
    ::journals.floor = 16 << 10;
    flush_at_every_key();
    const std::string jp = journal_of("two.txt");
    keys("-dseven\ryySline\rrow\rA");
    run();
    struct stat first {}, now {};
    ASSERT_EQ(stat(jp.c_str(), &first), 0);
    bool undone = false;
    for (int i = 0; i < 20 && stat(jp.c_str(), &now) == 0 && now.st_ino == first.st_ino; ++i) {
        undone = !undone;
        keys(undone ? "U" : "\x19");
        run();
    }
    ASSERT_NE(now.st_ino, first.st_ino) << "never rewritten";
    if (!undone) {
        keys("U");
        run();
    }
    recovers_after_each({"U", "\x19", "U"});
    EXPECT_EQ(on_buf->line_cnt, 20'000);
}

// A block of lines moved within its buffer moves the records themselves:
// the journal names each line by its id, and the move, its undo and its
// redo each come back after a kill.
TEST_F(Journal, ABlockMovedWithinItsBufferComesBack) {
    std::string text;
    for (int i = 0; i < 3'000; ++i) text += "line " + std::to_string(i) + "\n";
    spill("two.txt", text);
    start_editor("");
    flush_at_every_key();
    keys("bsg1001\rbe");
    key("\x1b[F");
    keys("bmc");
    run();
    ASSERT_EQ(line_text(on_buf->first_line), "line 1000");
    std::vector<size_t> lengths = entry_lengths(slurp_file(journal_of("two.txt")));
    ASSERT_FALSE(lengths.empty());
    EXPECT_LT(lengths.back(), 1'000u * 8);  // by id and place, not by text
    recovers_after_each({"", "U", "\x19"});
    EXPECT_EQ(line_text(on_buf->first_line), "line 1000");
}

// A journal rewritten as a fresh copy past its bound is still this editor's:
// the new file is locked before it takes the name, so another open of it
// (here or in a forked child) cannot take the lock, the child sees this
// process as its holder, another editor started on the file says who holds
// it and offers nothing, and the copy is private with no leftover beside it.
TEST_F(Journal, AJournalRewrittenAsAFreshCopyStaysLocked) {
    std::string text;
    for (int i = 0; i < 5'000; ++i) text += "a line of text\n";
    spill("two.txt", text);
    start_editor("");
    ::journals.floor = 16 << 10;
    flush_at_every_key();
    keys("Sa\rbb\rAy\x1b");
    run();
    const std::string jp = journal_of("two.txt");
    struct stat first {}, now {};
    ASSERT_EQ(stat(jp.c_str(), &first), 0);
    for (int i = 0; i < 20 && stat(jp.c_str(), &now) == 0 && now.st_ino == first.st_ino; ++i) {
        keys(i % 2 ? "\x19" : "U");
        run();
    }
    ASSERT_EQ(stat(jp.c_str(), &now), 0);
    ASSERT_NE(now.st_ino, first.st_ino) << "never rewritten";
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(journals_in(journals()), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(journals()), fs::directory_iterator{}), 1);
    EXPECT_FALSE(journal_unprotected(on_buf));

    // Looked at by stat only: a read here would close a file open on it,
    // which lets go of this process's record lock.
    const pid_t editor = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(jp.c_str(), O_RDWR);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        bool pid_seen = fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid == editor;
        bool flock_refused = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        // Another editor: this one's state let go of (the lock stays with
        // the parent's open file), then the file read afresh.
        reset_editing_state();
        start_editor("");  // a question would want a key the script lacks
        bool told = noticed("two.txt is being edited by plissed, pid " + std::to_string(editor));
        bool untouched = on_buf && on_buf->text_changed == 0 && !noticed("Recover");
        _exit(pid_seen && flock_refused && told && untouched && !HasFailure() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct stat after {};
    ASSERT_EQ(stat(jp.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, now.st_ino);
    EXPECT_EQ(after.st_size, now.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, now.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, now.st_mtim.tv_nsec);

    // Last, as closing it lets go of this process's record lock on the file
    // (the flock stays).
    int other = open(jp.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);

    // And it still keeps the text.
    keys("Gox\x1b");
    run();
    std::string before = file_buffers();
    kill_editor();
    start_editor("y");
    EXPECT_TRUE(same_bytes(file_buffers(), before));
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
    ASSERT_TRUE(fs::exists(journal_of("two.txt")));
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
    const std::string journal = slurp_file(journal_of("two.txt"));
    const std::string original = slurp_file("two.txt");
    constexpr off_t HUGE_SIZE = off_t{3} << 30;
    struct huge_case {
        const char* name;
        bool claims;        // an entry claims the hole as its bytes
        std::string told;   // the notice, or its end
    };
    const std::string refused = "is too big for the memory here; it is left alone";
    for (const huge_case& c : {huge_case{"a hole after the entries", false, "the damaged end of the journal"},
                               huge_case{"an entry of 3 GB", true, refused}}) {
        SCOPED_TRACE(c.name);
        std::string bytes = journal;
        if (c.claims) bytes += std::string("\x00\x5e\xd0\xb2\x00\x00\x00\x00", 8);
        spill(journal_of("two.txt"), bytes);
        ASSERT_EQ(truncate(journal_of("two.txt").c_str(), HUGE_SIZE), 0);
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
            // Refused, it is asked about and replayed not at all.
            bool asked = noticed("Recover");
            _exit(opened && recovered && noticed(c.told) && (!c.claims || !asked) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(slurp_file("two.txt"), original);
        if (c.claims) {
            EXPECT_EQ(size_of(journal_of("two.txt")), HUGE_SIZE);
        }
        fs::remove(journal_of("two.txt"));
    }
}
