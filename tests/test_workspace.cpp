// The workspace file: written by save all byte for byte as DOS wrote it,
// read back by -c at start-up, names with blanks, entries that can no
// longer be read, and damaged files that restore nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "buffers.h"
#include "disk.h"
#include "file_io.h"
#include "harness.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "snap_records.h"

namespace {
namespace fs = std::filesystem;

std::string lines_file(const std::string& name, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += name + " line " + std::to_string(i) + "\n";
    return s;
}

// run_fn takes a plain function without arguments, so the call to write_buf gets one of its own.
void save_all() { write_buf("", 0); }

class Workspace : public InScratchDir {
   protected:
    // a.txt needs its length: tests put the cursor on its 13th line and fold the three lines
    // behind its 11th.
    void SetUp() override {
        InScratchDir::SetUp();
        spill("a.txt", lines_file("a", 30));
        spill("b.txt", lines_file("b", 5));
        spill("my file.txt", lines_file("m", 3));
    }

    // Starts the editor with these arguments, answering its questions.
    bool start(std::vector<std::string> args, const std::string& answers = "") {
        harness_start();
        // The program's name goes in before the pointers below are taken, as an insertion moves
        // the strings they point into. The pointers last only as long as args, that is until
        // start() returns.
        args.insert(args.begin(), "plissed");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        commandline(static_cast<int>(argv.size()), argv.data());
        // The answers are queued before ws_init runs, which reads them as its questions come. A
        // question too many leaves run_fn waiting and start() false, so a start without answers
        // also checks that nothing was asked.
        keys(answers);
        return run_fn(ws_init);
    }

    // The walk begins behind the head, which is no file of the user's: with a.txt and b.txt open
    // it gives two names while buf_cnt is 3.
    std::vector<std::string> buffer_names() {
        std::vector<std::string> out;
        for (buf_rec* b = buf_head->next; b; b = b->next) out.push_back(get_file_name(b->file_index));
        return out;
    }
};

TEST_F(Workspace, SaveAllWritesItAndDashCBringsItBack) {
    // The -v stands between the names and shows only on b.txt: its entry is saved with 0 as the
    // second field, that of a.txt with 1.
    ASSERT_TRUE(start({"a.txt", "-v", "b.txt"}));
    ASSERT_TRUE(run_fn([] { goto_buf(1); }));
    // The cursor is moved by hand, so line pointer, line number and screen row have to be set to
    // agree. Going to buffer 2 then puts the position away in buffer 1's record, where the saved
    // entry's 12 comes from.
    on_line = on_buf->first_line;
    for (int i = 0; i < 12; ++i) on_line = on_line->next;
    on_lnum = sy = 12;
    goto_buf(2);
    ASSERT_TRUE(run_fn(save_all));
    // After the heading come the current buffer's number and the buffer count, which is one more
    // than the entries; then each entry has line number, editable flag and name.
    EXPECT_EQ(slurp_file("plissed.cfg"), "--config for plissed--\r\n2\r\n3\r\n12 1 a.txt\r\n0 0 b.txt\r\n");

    // "my file.txt" must not turn up below: names on the command line are left unopened when the
    // workspace is restored.
    ASSERT_TRUE(start({"-c", "my file.txt"}));
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(on_bnum, 2);
    EXPECT_EQ(on_buf->editable, 0);
    buf_rec* a = buf_by_number(1);
    EXPECT_EQ(a->editable, 1);
    EXPECT_EQ(a->saved.lnum, 12);
    EXPECT_EQ(std::string(a->saved.line->text(), a->saved.line->len), "a line 13");
}

// A file changed since the workspace was saved comes back with its folds on
// their lines, not counted back from its last line.
TEST_F(Workspace, DashCPlacesTheFoldsOfAChangedFileOnTheirLines) {
    fs::create_directory("foldinfo");
    ASSERT_TRUE(start({"a.txt"}));
    buf_rec* a = buf_by_number(1);
    scnt = 0;
    push_scratch(10, 3);  // "a line 11" hides the next three
    resnap(a, a->last_line, nullptr, a->line_cnt);
    a->info_changed = 1;
    keys("\r");  // the name it asks for: its own
    ASSERT_TRUE(run_fn(save_all));
    std::string text = lines_file("a", 30);
    text.erase(text.find("a line 2\n"), 9);
    spill("a.txt", text + "tail 1\ntail 2\ntail 3\n");

    ASSERT_TRUE(start({"-c"}, " "));
    a = buf_by_number(1);
    std::vector<std::string> folded;
    // All folds are collected, so a second one left on a wrong line fails the test too.
    for (const line_rec* l = a->first_line; l; l = l->next)
        if (l->flags & L_SNAP)
            folded.push_back(std::string(l->text(), l->len) + " hides " +
                             std::to_string(find_snap(a, l)->hidden_cnt));
    EXPECT_EQ(folded, (std::vector<std::string>{"a line 11 hides 3"}));
}

// Restoring lists each directory once: every buffer still finds its own
// newer rescue copies among the names, and the listings go afterwards.
TEST_F(Workspace, RestoringStillNamesNewerRescueCopies) {
    spill("plissed.cfg", "--config for plissed--\r\n1\r\n3\r\n0 1 a.txt\r\n0 1 b.txt\r\n");
    spill("a.txt.plsave", "rescued a\n");
    spill("b.txt.plsave-3", "rescued b\n");
    spill("b.txt.plsaved", "not a copy\n");
    // Only the second time, that of the last change, matters: 100 seconds ahead makes the copies
    // newer than files written a moment ago. b.txt.plsaved gets it too, so that its name alone can
    // rule it out.
    struct timespec later[2] = {{0, UTIME_NOW}, {time(nullptr) + 100, 0}};
    for (const char* copy : {"a.txt.plsave", "b.txt.plsave-3", "b.txt.plsaved"})
        ASSERT_EQ(utimensat(AT_FDCWD, copy, later, 0), 0);
    bytes_reset();
    ASSERT_TRUE(start({"-c"}, "  "));
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(times_written("A newer rescue copy exists: ./a.txt.plsave"), 1);
    EXPECT_EQ(times_written("A newer rescue copy exists: ./b.txt.plsave-3"), 1);
    EXPECT_EQ(times_written("b.txt.plsaved"), 0);
    EXPECT_TRUE(fio.listings.empty());
}

// A file listed twice, under its name or another, is found in the buffer
// that already holds it, as any read finds it.
TEST_F(Workspace, AFileListedTwiceIsOfferedItsBuffer) {
    ASSERT_EQ(symlink("a.txt", "link.txt"), 0);
    // Four entries make a count of 5. The third and the fourth, which reaches a.txt through the
    // link, each ask once, hence the two "y".
    spill("plissed.cfg", "--config for plissed--\r\n0\r\n5\r\n0 1 a.txt\r\n0 1 b.txt\r\n0 1 a.txt\r\n"
                         "0 1 link.txt\r\n");
    bytes_reset();
    ASSERT_TRUE(start({"-c"}, "yy"));
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(times_written("is already in buffer 1. Go there [Y]?"), 2);
    EXPECT_TRUE(holders.by_name.empty());
}

TEST_F(Workspace, KeptInFoldinfoWhenThereIsOne) {
    fs::create_directory("foldinfo");
    // This file in the working directory names b.txt as a decoy: had the last start read it
    // instead of the one in foldinfo, b.txt would come back.
    spill("plissed.cfg", "--config for plissed--\n1\n2\n0 1 b.txt\n");
    ASSERT_TRUE(start({"a.txt"}));
    ASSERT_TRUE(run_fn(save_all));
    EXPECT_EQ(slurp_file("foldinfo/plissed.cfg"), "--config for plissed--\r\n1\r\n2\r\n0 1 a.txt\r\n");
    ASSERT_TRUE(start({"-c"}));
    EXPECT_EQ(buffer_names(), std::vector<std::string>{"a.txt"});
}

TEST_F(Workspace, NamesWithBlanksAndPercentReadBackExactly) {
    spill("100% sure.txt", "x\n");
    ASSERT_TRUE(start({"my file.txt", "100% sure.txt"}));
    ASSERT_TRUE(run_fn(save_all));
    // A blank separates the fields, so one in a name is written as %20, and the percent sign
    // itself as %25 to keep the two apart on reading.
    EXPECT_NE(slurp_file("plissed.cfg").find("0 1 my%20file.txt\r\n0 1 100%25%20sure.txt\r\n"),
              std::string::npos);
    ASSERT_TRUE(start({"-c"}));
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"my file.txt", "100% sure.txt"}));
}

// "%00" read as a 0 byte would cut the name short there (a name that began
// with it made the start-up ask for a file name instead).
TEST_F(Workspace, AnEscapedZeroByteStaysAsItIs) {
    // The file on disk really has these five characters in its name, so the entry opens without a
    // question.
    spill("a%00b", "x\n");
    spill("plissed.cfg", "--config for plissed--\r\n1\r\n2\r\n0 1 a%00b\r\n");
    ASSERT_TRUE(start({"-c"}));
    EXPECT_EQ(buffer_names(), std::vector<std::string>{"a%00b"});
}

TEST_F(Workspace, WithoutAFileTheCommandLineIsOpened) {
    ASSERT_TRUE(start({"-c", "b.txt"}, " "));
    EXPECT_NE(bytes_written().find("Sorry, can't open plissed.cfg"), std::string::npos);
    EXPECT_EQ(buffer_names(), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(config_flag, 0);
}

TEST_F(Workspace, AFirstLineWithoutADashIsIgnored) {
    spill("plissed.cfg", "config for plissed\n1\n2\n0 1 a.txt\n");
    // No answer is queued: unlike a damaged file, this one is passed over without a notice to
    // dismiss.
    ASSERT_TRUE(start({"-c", "b.txt"}));
    EXPECT_EQ(buffer_names(), std::vector<std::string>{"b.txt"});
}

TEST_F(Workspace, EntriesThatCannotBeReadArePassedOver) {
    spill("plissed.cfg", "--config for plissed--\r\n3\r\n4\r\n0 1 gone.txt\r\n2 1 a.txt\r\n0 0 b.txt\r\n");
    ASSERT_TRUE(start({"-c"}, "n"));  // no new file for gone.txt
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(on_bnum, 2);  // b.txt, the saved current buffer, moved up one
    EXPECT_EQ(buf_by_number(1)->saved.lnum, 2);

    // When no entry at all can be read, the command line's file is opened after all.
    spill("plissed.cfg", "--config for plissed--\r\n1\r\n2\r\n0 1 gone.txt\r\n");
    ASSERT_TRUE(start({"-c", "b.txt"}, "n"));
    EXPECT_EQ(buffer_names(), std::vector<std::string>{"b.txt"});
}

// Whichever entries are passed over, the saved current buffer names a buffer
// that exists: its own, else the one read last before it, else buffer 1.
TEST_F(Workspace, TheSavedCurrentBufferNamesABufferThatExists) {
    // current counts the entries as saved, bnum the buffers as restored. In the first case entry 3
    // becomes buffer 2 because gone.txt drops out before it; in the second, gone.txt itself was
    // current with nothing read before it, so buffer 1 is taken.
    const struct {
        const char* entries;
        int current;
        int bnum;
        const char* name;
    } cases[] = {
        {"0 1 gone.txt\r\n0 1 a.txt\r\n0 0 b.txt\r\n", 3, 2, "b.txt"},
        {"0 1 gone.txt\r\n0 1 a.txt\r\n0 0 b.txt\r\n", 1, 1, "a.txt"},
        {"0 1 a.txt\r\n0 1 gone.txt\r\n0 0 b.txt\r\n", 2, 1, "a.txt"},
        {"0 1 a.txt\r\n0 0 b.txt\r\n0 1 gone.txt\r\n", 3, 2, "b.txt"},
        {"0 1 a.txt\r\n0 1 gone.txt\r\n0 0 b.txt\r\n", 0, 0, "TRASH_CAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entries) + " current " + std::to_string(c.current));
        spill("plissed.cfg",
              "--config for plissed--\r\n" + std::to_string(c.current) + "\r\n4\r\n" + c.entries);
        ASSERT_TRUE(start({"-c"}, "n"));
        EXPECT_EQ(buf_cnt, 3);
        EXPECT_EQ(on_bnum, c.bnum);
        EXPECT_STREQ(get_file_name(on_buf->file_index), c.name);
    }
}

TEST_F(Workspace, AScratchBufferIsOfferedAsANewFile) {
    ASSERT_TRUE(start({"a.txt"}));
    ASSERT_TRUE(run_fn(add_buf));
    ASSERT_TRUE(run_fn(save_all));
    // The scratch buffer is saved under its name though no such file exists, which is why the next
    // start asks about it.
    EXPECT_NE(slurp_file("plissed.cfg").find(" SCRATCH3\r\n"), std::string::npos);
    bytes_reset();
    ASSERT_TRUE(start({"-c"}, "y"));
    EXPECT_NE(bytes_written().find("Can't open SCRATCH3. New file? [N]"), std::string::npos);
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"a.txt", "SCRATCH3"}));
}

TEST_F(Workspace, DamagedFilesRestoreNothing) {
    // Each case breaks one thing, among them a missing number, a count that the entries do not
    // bear out, a current buffer outside the count, a negative line, a flag other than 0 or 1 and
    // an entry without a name.
    const char* const cases[] = {
        "--config for plissed--\n",
        "--config for plissed--\n1\n",
        "--config for plissed--\n1\n3\n0 1 a.txt\n",
        "--config for plissed--\n1\n-5\n",
        "--config for plissed--\n7\n2\n0 1 a.txt\n",
        "--config for plissed--\n1\n2\n-3 1 a.txt\n",
        "--config for plissed--\n1\n2\n0 2 a.txt\n",
        "--config for plissed--\n1\n2000000000\n0 1 a.txt\n",
        "--config for plissed--\nx\n2\n0 1 a.txt\n",
        "--config for plissed--\n1\n2\n0 1\n",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        spill("plissed.cfg", c);
        // The reader is tried by itself first, for its result, then through a whole start, for the
        // warning and the fall back to the command line.
        workspace ws;
        EXPECT_EQ(read_workspace(ws), -2);
        ASSERT_TRUE(start({"-c", "b.txt"}, " "));
        EXPECT_NE(bytes_written().find("Warning...plissed.cfg damaged, nothing restored"), std::string::npos);
        EXPECT_EQ(buffer_names(), std::vector<std::string>{"b.txt"});
    }
}

TEST_F(Workspace, SurvivesASeededRunOfDamage) {
    const std::string good = "--config for plissed--\r\n2\r\n3\r\n12 1 a.txt\r\n0 0 my%20file.txt\r\n";
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 rng(4242);
    for (int round = 0; round < 2000; ++round) {
        // About half the rounds cut the file to a shorter length, possibly 0; the others flip a
        // single bit.
        std::string bytes = good;
        if (rng() % 2)
            bytes.resize(rng() % bytes.size());
        else
            bytes[rng() % bytes.size()] ^= char(1 << (rng() % 8));
        spill("plissed.cfg", bytes);
        workspace ws;
        // Damage may still leave a well-formed file, for example with another letter in a name, so
        // success is allowed but its numbers must agree: buffer 0 has no entry, hence count - 1 of
        // them.
        if (read_workspace(ws) == 1) {
            ASSERT_GE(ws.current, 0);
            ASSERT_LT(ws.current, ws.count);
            ASSERT_EQ(ws.entries.size(), static_cast<size_t>(ws.count - 1));
        }
        // A whole start follows only in every 50th round, 40 in all. Which buffers come back
        // depends on the damage, so only the consistency of the records is checked.
        if (round % 50 != 0) continue;
        ASSERT_TRUE(start({"-c", "b.txt"}, "  nn")) << "round " << round;
        ASSERT_EQ(check_records(), "") << "round " << round;
    }
}

}  // namespace
