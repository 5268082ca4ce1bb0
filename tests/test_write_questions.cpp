// What a save asks before it writes what the user may not have meant: a file
// under another name (which leaves the buffer changed), a one-letter name, an
// existing file, only the block over the buffer's own file, a file changed on
// disk since it was read; and the notices of files changed on disk, the
// question for a file that a buffer holds already, long names at the
// prompts, and the backup and workspace places that are not real.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "disk.h"
#include "file_io.h"
#include "harness.h"
#include "input.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"

namespace {
namespace fs = std::filesystem;

const std::string TEXT = "one\ntwo\nthree\nfour\nfive\nsix\n";

bool shown(const std::string& text) { return bytes_written().find(text) != std::string::npos; }

class Questions : public InScratchDir {
   protected:
    void SetUp() override {
        InScratchDir::SetUp();
        harness_start(25, 80);
    }
    void TearDown() override {
        reset_editing_state();
        InScratchDir::TearDown();
    }

    // A fresh editor that has read name (made to hold TEXT, unless it is to
    // be read as it is) into buffer 2, whose text is then marked changed;
    // buffer 1 is a scratch text.
    buf_rec* open_file(const std::string& name = "m.txt", bool make = true) {
        harness_start(25, 80);
        harness_buffer({"scratch"});
        never_optimize = 1;
        if (make) spill(name, TEXT);
        EXPECT_TRUE(read_with(name, buf_cnt));
        on_buf->text_changed = 1;
        bytes_reset();
        return on_buf;
    }
};

// Another name is written only when meant, and leaves the buffer changed:
// its own file does not hold the text.
TEST_F(Questions, WritingUnderAnotherName) {
    const struct {
        const char* what;
        const char* name;
        const char* before;  // the file there before, none when null
        std::string keys;    // the name typed and the answers
        const char* asked;
        bool written;
    } cases[] = {
        {"a new file", "other.txt", nullptr, "other.txt\r", nullptr, true},
        {"an existing file, no", "other.txt", "theirs\n", "other.txt\rn", "other.txt exists. Overwrite [N]?",
         false},
        {"an existing file, Enter", "other.txt", "theirs\n", "other.txt\r\r",
         "other.txt exists. Overwrite [N]?", false},
        {"an existing file, yes", "other.txt", "theirs\n", "other.txt\ry", "other.txt exists. Overwrite [N]?",
         true},
        {"one letter, no", "q", nullptr, "q\rn", "Write to a file named q [N]?", false},
        {"one letter, Enter", "q", nullptr, "q\r\r", "Write to a file named q [N]?", false},
        {"one letter, yes", "q", nullptr, "q\ry", "Write to a file named q [N]?", true},
        {"one letter existing, yes, no", "q", "theirs\n", "q\ryn", "q exists. Overwrite [N]?", false},
        {"one letter existing, yes, yes", "q", "theirs\n", "q\ryy", "q exists. Overwrite [N]?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(c.name);
        if (c.before) spill(c.name, c.before);
        buf_rec* b = open_file();
        spill("m.txt", "the buffer's own file\n");
        ASSERT_TRUE(write_with("", 1, c.keys));
        if (c.asked) {
            EXPECT_TRUE(shown(c.asked));
        }
        if (c.written) {
            EXPECT_EQ(slurp_file(c.name), TEXT);
        } else {
            EXPECT_EQ(fs::exists(c.name) ? slurp_file(c.name) : "none", c.before ? c.before : "none");
        }
        EXPECT_EQ(slurp_file("m.txt"), "the buffer's own file\n");
        EXPECT_EQ(b->text_changed, 1);
        EXPECT_STREQ(get_file_name(b->file_index), "m.txt");
    }
}

// The same file on disk under another name is the buffer's own file.
TEST_F(Questions, AnotherNameOfTheOwnFileIsTheOwnFile) {
    for (const char* alias : {"./m.txt", "link.txt", "hard.txt"}) {
        SCOPED_TRACE(alias);
        buf_rec* b = open_file();
        fs::remove("link.txt");
        fs::remove("hard.txt");
        fs::create_symlink("m.txt", "link.txt");
        fs::create_hard_link("m.txt", "hard.txt");
        b->info_changed = 1;
        ASSERT_TRUE(write_with(alias, 1));  // asks nothing
        EXPECT_EQ(b->text_changed + b->info_changed, 0);
        EXPECT_EQ(slurp_file("m.txt"), TEXT);
        EXPECT_TRUE(fs::is_symlink("link.txt"));
    }
    // A new file's own name, by another path before the file exists.
    harness_start(25, 80);
    harness_buffer({"scratch"});
    ASSERT_TRUE(read_with("new.txt", buf_cnt, "y"));
    on_buf->text_changed = 1;
    ASSERT_TRUE(write_with("./new.txt", 1));
    EXPECT_EQ(on_buf->text_changed, 0);
}

// The habit ":wq" writes no file named q, and leaving afterwards still asks.
TEST_F(Questions, ColonWqWritesNoFileQAndQuitStillAsks) {
    buf_rec* b = open_file();
    keys(":wq\r\r");  // no file named q
    keys(":wother.txt\r");
    keys("Qn");
    run();
    EXPECT_FALSE(fs::exists("q"));
    EXPECT_EQ(slurp_file("other.txt"), TEXT);
    EXPECT_EQ(b->text_changed, 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(shown("Write to a file named q [N]?"));
    EXPECT_TRUE(shown("You haven't saved your changes! Still want to exit [N]?"));
}

TEST_F(Questions, OnlyTheBlockOverTheOwnFile) {
    const struct {
        const char* answer;
        std::string file;
        int changed;
    } cases[] = {
        {"n", TEXT, 0},
        {"\r", TEXT, 0},
        {"y", "two\nthree\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        buf_rec* b = open_file();
        b->text_changed = 0;
        mark_blok(b, nth_line(b, 1), 1, 0);
        mark_blok(b, nth_line(b, 2), 2, 0);
        ASSERT_TRUE(write_with("", 2, std::string("\r") + c.answer));
        EXPECT_TRUE(shown("This replaces m.txt by the block's 2 lines. Sure [N]?"));
        EXPECT_EQ(slurp_file("m.txt"), c.file);
        EXPECT_EQ(b->text_changed, c.changed);
    }
    // Another file takes the block without that question.
    buf_rec* b = open_file();
    mark_blok(b, nth_line(b, 4), 1, 0);
    mark_blok(b, nth_line(b, 5), 2, 0);
    ASSERT_TRUE(write_with("part.txt", 2));
    EXPECT_EQ(slurp_file("part.txt"), "five\nsix\n");
}

void change_text(const char*) { spill("m.txt", TEXT + "appended by a script\n"); }

// Same size and times, another file: a checkout that replaced it.
void replace_same_size(const char*) {
    struct stat st;
    stat("m.txt", &st);
    std::string other = TEXT;
    other[0] = 'O';
    spill("new.tmp", other);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, "new.tmp", times, 0);
    rename("new.tmp", "m.txt");
}

// Rewritten in place within the same second: only the nanoseconds tell.
void touch_nanoseconds(const char*) {
    struct stat st;
    stat("m.txt", &st);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    utimensat(AT_FDCWD, "m.txt", times, 0);
}

void remove_file(const char*) { fs::remove("m.txt"); }
void no_change(const char*) {}

TEST_F(Questions, AFileChangedOnDiskIsNotWrittenOverUnseen) {
    const char* asked = "m.txt changed on disk since it was read. Write anyway [N]?";
    const struct {
        const char* what;
        void (*change)(const char*);
        const char* answer;  // null: nothing is asked
        bool written;
    } cases[] = {
        {"unchanged", no_change, nullptr, true},
        {"text appended, no", change_text, "n", false},
        {"text appended, Enter", change_text, "\r", false},
        {"text appended, yes", change_text, "y", true},
        {"replaced, same size and times", replace_same_size, "n", false},
        {"touched within the second", touch_nanoseconds, "n", false},
        {"removed", remove_file, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        buf_rec* b = open_file();
        c.change("m.txt");
        std::string before = fs::exists("m.txt") ? slurp_file("m.txt") : "";
        ASSERT_TRUE(write_with("m.txt", 1, c.answer ? c.answer : ""));
        EXPECT_EQ(shown(asked), c.answer != nullptr);
        EXPECT_EQ(slurp_file("m.txt"), c.written ? TEXT : before);
        EXPECT_EQ(b->text_changed, c.written ? 0 : 1);
        if (!c.written) continue;
        // What was written is what the buffer now knows: no question next time.
        b->text_changed = 1;
        bytes_reset();
        ASSERT_TRUE(write_with("m.txt", 1));
        EXPECT_FALSE(shown(asked));
    }
}

// A new file's buffer watches for a file of its name to appear meanwhile.
TEST_F(Questions, AFileThatAppearedWhereANewFileWasToBeIsNotWrittenOver) {
    harness_start(25, 80);
    harness_buffer({"scratch"});
    ASSERT_TRUE(read_with("new.txt", buf_cnt, "y"));  // a new file
    buf_rec* b = on_buf;
    b->text_changed = 1;
    spill("new.txt", "made by another program\n");
    bytes_reset();
    ASSERT_TRUE(write_with("new.txt", 1, "n"));
    EXPECT_TRUE(shown("new.txt changed on disk since it was read. Write anyway [N]?"));
    EXPECT_EQ(slurp_file("new.txt"), "made by another program\n");
    EXPECT_EQ(b->text_changed, 1);
}

// Save all asks the same for each buffer, and skips only the one declined.
TEST_F(Questions, SaveAllAsksForEachChangedFile) {
    buf_rec* m = open_file("m.txt");
    spill("n.txt", "n\n");
    ASSERT_TRUE(read_with("n.txt", buf_cnt));
    buf_rec* n = on_buf;
    n->text_changed = 1;
    buf_by_number(1)->text_changed = 0;
    change_text("m.txt");
    ASSERT_TRUE(write_with("", 0, "\rn\r"));  // m.txt: own name, then no; n.txt: own name
    EXPECT_EQ(slurp_file("m.txt"), TEXT + "appended by a script\n");
    EXPECT_EQ(slurp_file("n.txt"), "n\n");
    EXPECT_EQ(m->text_changed, 1);
    EXPECT_EQ(n->text_changed, 0);
}

// Switching to a buffer whose file changed tells so, once for each change.
TEST_F(Questions, ABufferBecomingCurrentTellsItsFileChangedOnce) {
    open_file("m.txt");
    spill("n.txt", "n\n");
    ASSERT_TRUE(read_with("n.txt", buf_cnt));  // buffer 3 is current
    answer_notices(true);
    change_text("m.txt");
    keys("tnttt");  // to buffer 2 (not reading it again) and back, twice
    run();
    EXPECT_EQ(times_written("m.txt changed on disk"), 1);
    touch_nanoseconds("m.txt");
    keys("tn");
    run();
    EXPECT_EQ(times_written("m.txt changed on disk"), 2);
    keys("t");  // to n.txt, which did not change
    run();
    EXPECT_EQ(times_written("n.txt changed on disk"), 0);
}

// After a stop the key loop looks at every buffer's file.
TEST_F(Questions, ComingBackFromAStopTellsOfChangedFiles) {
    open_file("m.txt");
    spill("n.txt", "n\n");
    ASSERT_TRUE(read_with("n.txt", buf_cnt));
    answer_notices(true);
    change_text("m.txt");
    inp.continued = 1;  // as the key reader notes a continue
    keys("u");
    run();
    EXPECT_EQ(times_written("m.txt changed on disk"), 1);
    EXPECT_EQ(times_written("n.txt changed on disk"), 0);
    EXPECT_EQ(on_bnum, 3);
}

TEST_F(Questions, ReadingAFileThatABufferHoldsAsks) {
    const struct {
        const char* what;
        const char* name;
        const char* answer;
        bool stays;
    } cases[] = {
        {"the same name, yes", "m.txt", "y", true},
        {"the same name, Enter", "m.txt", "\r", true},
        {"the same name, no", "m.txt", "n", false},
        {"by a link", "link.txt", "y", true},
        {"by another path", "./m.txt", "\r", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_file("m.txt");
        fs::remove("link.txt");
        fs::create_symlink("m.txt", "link.txt");
        setup_buf(1);
        ASSERT_TRUE(read_with(c.name, buf_cnt, c.answer));
        EXPECT_TRUE(shown(std::string(c.name) + " is already in buffer 2. Go there [Y]?"));
        EXPECT_EQ(buf_cnt, c.stays ? 3 : 4);
        EXPECT_EQ(on_bnum, c.stays ? 2 : 3);
    }
    // A new file's buffer holds its name too.
    harness_start(25, 80);
    harness_buffer({"scratch"});
    ASSERT_TRUE(read_with("new.txt", buf_cnt, "y"));
    bytes_reset();
    ASSERT_TRUE(read_with("new.txt", buf_cnt, "y"));
    EXPECT_TRUE(shown("new.txt is already in buffer 2. Go there [Y]?"));
    EXPECT_EQ(buf_cnt, 3);
}

// A long name typed at the prompts is taken whole, the answer scrolling
// along the message line with the cursor in sight.
TEST_F(Questions, LongNamesAtTheWriteAndReadPrompts) {
    std::string path;
    for (int i = 0; i < 5; ++i) path += std::string(60, char('a' + i)) + "/";
    fs::create_directories(path);
    path += std::string(120, 'f') + ".txt";
    buf_rec* b = open_file();
    keys(":w" + path + "\r");
    run();
    EXPECT_EQ(slurp_file(path), TEXT);
    EXPECT_EQ(b->text_changed, 1);
    keys(":w" + path);  // left unfinished: the answer as it shows while typed
    run();
    const std::string shows = row(24);
    const size_t room = 80 - 24 - 1;  // behind "<ESC> or write [m.txt]: ", the cursor in the last column
    EXPECT_EQ(shows.substr(0, 23), "<ESC> or write [m.txt]:");
    EXPECT_EQ(shows.substr(24), path.substr(path.size() - room));
    EXPECT_EQ(cursor_col(), 79);
    keys(":w" + path + "\r");  // left at the question, which keeps its words in sight
    run();
    const std::string question = " exists. Overwrite [N]?";
    EXPECT_EQ(row(24), "..." + path.substr(path.size() - (79 - 3 - question.size())) + question);
    keys(":r" + path + "\r");
    run();
    EXPECT_EQ(buf_cnt, 4);
    EXPECT_STREQ(get_file_name(on_buf->file_index), path.c_str());
    EXPECT_EQ(visible_lines(on_buf).size(), 6u);
}

// A plbackup/ that is a link (as in a cloned repository) is not written into.
TEST_F(Questions, BackupOnlyIntoARealDirectory) {
    fs::create_directory("elsewhere");
    fs::create_directory_symlink("elsewhere", "plbackup");
    buf_rec* b = open_file("f.txt");
    ASSERT_TRUE(write_with("f.txt", 1));
    EXPECT_EQ(b->text_changed, 0);
    EXPECT_TRUE(fs::is_empty("elsewhere"));

    fs::remove("plbackup");
    fs::create_directory("plbackup");
    fs::create_directory("sub");
    fs::create_directory_symlink("../elsewhere", "plbackup/sub");
    b = open_file("sub/g.txt");
    ASSERT_TRUE(write_with("sub/g.txt", 1));
    EXPECT_TRUE(fs::is_empty("elsewhere"));
    EXPECT_EQ(slurp_file("sub/g.txt"), TEXT);

    // From inner/, plbackup/../o.txt would be inner/o.txt: never out by "..".
    fs::create_directories("inner/plbackup");
    fs::current_path("inner");
    b = open_file("../o.txt");
    ASSERT_TRUE(write_with("../o.txt", 1));
    EXPECT_FALSE(fs::exists("o.txt"));
    EXPECT_TRUE(fs::is_empty("plbackup"));
    fs::current_path(dir);

    fs::create_directory("plbackup/real");
    fs::create_directory("real");
    b = open_file("real/h.txt");
    ASSERT_TRUE(write_with("real/h.txt", 1));
    EXPECT_EQ(slurp_file("plbackup/real/h.txt"), TEXT);
}

// A workspace file name taken by another file is never replaced; a
// foldinfo/ that is a link is as if absent.
TEST_F(Questions, WorkspaceFileOnlyReplacesAWorkspaceFile) {
    spill("plissed.cfg", "my own notes\n");
    open_file();
    ASSERT_TRUE(write_with("", 0, " \r"));  // the notice, then m.txt under its name
    EXPECT_TRUE(shown("plissed.cfg is not a workspace file; workspace not saved"));
    EXPECT_EQ(slurp_file("plissed.cfg"), "my own notes\n");

    fs::remove("plissed.cfg");
    fs::create_directory("elsewhere");
    fs::create_directory_symlink("elsewhere", "foldinfo");
    open_file();
    ASSERT_TRUE(write_with("", 0, "\r"));
    EXPECT_TRUE(fs::is_empty("elsewhere"));
    EXPECT_EQ(slurp_file("plissed.cfg").rfind("--config for plissed--\r\n2\r\n3\r\n", 0), 0u);
    setup_buf(1);
    bytes_reset();
    ASSERT_TRUE(write_with("", 0));  // a workspace file is replaced
    EXPECT_FALSE(shown("not a workspace file"));
    EXPECT_EQ(slurp_file("plissed.cfg").rfind("--config for plissed--\r\n1\r\n3\r\n", 0), 0u);
}

// A read-only file system is named as such, and nothing changes.
TEST_F(Questions, ReadOnlyFileSystemSaysSo) {
    fs::create_directory("ro");
    if (mount("tmpfs", "ro", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a file system here";
    spill("ro/f.txt", TEXT);
    bool remounted = mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    buf_rec* b = remounted ? open_file("ro/f.txt", false) : nullptr;
    bool answered = remounted && write_with("ro/f.txt", 1, " ");
    bool said = shown("Error Opening File! Not saved: Read-only file system");
    std::string after = slurp_file("ro/f.txt");
    umount("ro");
    if (!remounted) GTEST_SKIP() << "cannot make a file system read-only here";
    ASSERT_TRUE(answered);
    EXPECT_TRUE(said);
    EXPECT_EQ(after, TEXT);
    EXPECT_EQ(b->text_changed, 1);
}

}  // namespace
