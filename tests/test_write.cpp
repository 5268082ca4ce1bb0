// Writing buffers to text files: byte-exact round trips, the optimized form,
// the three write modes and their questions, backups, permissions, links,
// and saves that fail at every system call (and on a really full disk)
// without touching the old file or the buffer's change flags.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "disk.h"
#include "file_io.h"
#include "harness.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "save_seam.h"

namespace {
namespace fs = std::filesystem;

// Saves buffers through the write prompts and checks what lands on disk. A test puts lines into a
// buffer, sets its name and change flag, hands the answers over as a string of keys, and then
// compares the file, the flags and the bytes sent to the screen. The editor's state is global (the
// current buffer, the buffer count, the tab switches, the planned I/O fault in fio), so loops over
// cases call harness_start again before building each buffer. A fault or a clearing of the screen
// bytes comes after that set-up and just before the save, so that it covers the save alone.
class Write : public InScratchDir {
   public:
    void SetUp() override {
        InScratchDir::SetUp();
        harness_start(25, 80);
    }

    // Buffer 1 holding lines, named name, with its text marked changed.
    buf_rec* changed_buffer(const std::vector<std::string>& lines, const std::string& name) {
        // SetUp has started the harness already; starting it again lets one test call this twice
        // and build its second buffer from a fresh editor.
        harness_start(25, 80);
        buf_rec* b = harness_buffer(lines);
        b->file_index = get_file_index(name.c_str());
        b->text_changed = 1;
        return b;
    }

    // The result tells whether the answers were enough to finish the dialogue, not whether a file
    // was written: a save that is refused, declined or left by Escape also returns true. False
    // means it was still waiting for a key.
    bool write(const std::string& name, int mode, const std::string& answers = "") {
        return write_with(name, mode, answers);
    }
    bool read(const std::string& name, const std::string& answers = "") {
        // Buffers are numbered from 0, the trash can, so buf_cnt is the first free number and the
        // file goes into a new buffer.
        return read_with(name, buf_cnt, answers);
    }

    // Entries of the directory other than the ones named.
    std::vector<std::string> stray_files(const std::vector<std::string>& known) {
        std::vector<std::string> out;
        // Looks at the top of the scratch directory only. A test whose target lies in a
        // subdirectory has to list that one itself.
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
        }
        return out;
    }
};

TEST_F(Write, ReadAndWrittenBackUnchangedIsByteForByteTheSame) {
    std::string every_byte;
    for (int i = 0; i < 256; ++i) {
        // Tab and LF have cases of their own. Skipping them here loses no line end, since neither
        // 9 nor 10 leaves 59 when divided by 60; the breaks fall after bytes 59, 119, 179 and 239,
        // and the last 16 bytes are closed below.
        if (i == '\t' || i == '\n') continue;
        every_byte += static_cast<char>(i);
        if (i % 60 == 59) every_byte += '\n';
    }
    every_byte += '\n';
    // A NUL inside a plain literal would end the string when it is converted, so it is built by
    // length and joined on.
    const std::string NUL(1, '\0');
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"LF", "int main()\n{\n    return 0;\n}\n\n   \n"},
        {"CR LF", "int main()\r\n{\r\n    return 0;\r\n}\r\n\r\n   \r\n"},
        {"every byte but tab and LF", every_byte},
        {"every byte, CR LF", "a\x01\x7f\xff\r\n" + NUL + "z\r\n\rq\r\n" + NUL + "\r\n"},
        {"lone CRs", "progress 10%\rprogress 20%\rdone\n\rx\n"},
        {"a 511-character line", std::string(511, 'x') + "\n" + std::string(300, ' ') + "y\n"},
        {"empty", ""},
        {"tabs indenting", "\tx\n\t\ty\n\t   z\n"},
        {"tabs inside the text", "a\tb\tc\n\tstr = \"x\ty\";\n"},
        {"tab columns", "name\tage\tcity\nbo\t7\toslo\n"},
        {"blanks before a tab", "  \tx\n \t \ty\n"},
        {"blanks before a tab, CR LF", "  \tx\r\n \t \ty\r\n\t        z\r\n"},
        {"a tab in the text, CR LF, across a chunk", std::string(16381, 'c') + "\tx\r\n  \ty\r\n"},
        {"eight blanks after a tab", "\t        x\n"},
        {"trailing blanks and tabs", "x   \ny\t\nz \t \n"},
        {"only blanks and tabs", "\t\n   \n \t\n\t \n"},
        {"a tab past the indent limit", std::string(250, ' ') + "\t\tx\n" + std::string(40, '\t') + "y\n"},
        {"mixed line ends", "a\nb\r\nc\n\td\r\n\te\n"},
        {"CR LF first, then LF", "a\r\nb\nc\n"},
        {"last line ends in a lone CR", "a\nb\r"},
        {"no final line feed", "a\nb"},
        {"no final line feed, CR LF", "a\r\n\tb"},
        {"a tab-only last line without a line feed", "a\n\t"},
        {"NUL and tabs", NUL + "\t" + NUL + "\n\t" + NUL + "\n"},
        {"a long line with tabs", std::string(3000, 'l') + "\t" + std::string(20000, 'm') + "\tend\n"},
        {"a long line across read chunks", std::string(sizeof fio.buffer * 5 / 2, 'k') + "\r\n" + std::string(sizeof fio.buffer - 1, 'j') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness_start(25, 80);
        harness_buffer({"x"});
        spill("f.txt", c.bytes);
        // One blank is supplied for each line indented too deeply. The case with 250 blanks in one
        // line and 40 tabs (320 columns) in the next holds both patterns and needs two keys, so
        // the tabs are looked for first; the line of 300 blanks needs one.
        ASSERT_TRUE(read("f.txt", std::string(c.bytes.find(std::string(40, '\t')) != std::string::npos ? 2
                                              : c.bytes.find(std::string(250, ' ')) != std::string::npos ? 1
                                                                                                          : 0,
                                              ' ')));
        ASSERT_TRUE(write("f.txt", 1, "y"));  // unchanged: write anyway
        EXPECT_EQ(slurp_file("f.txt"), c.bytes);
        // A temporary file left beside the target would show up here.
        EXPECT_EQ(stray_files({"f.txt"}), std::vector<std::string>{});
    }
}

TEST_F(Write, OptimizedLines) {
    // Tab stops are 8 columns apart and the indent counts as columns before the text. Indent 12
    // gives one tab and 4 blanks; indent 4 with 4 more blanks in the text reaches column 8 and
    // gives one tab. In "a", 7 blanks, "b" the b stands at column 8, so one tab replaces the run,
    // while the single blank before column 8 in "abcdefg h" stays a blank. A line with a double
    // quote or an apostrophe keeps its inner blanks, even when the apostrophe is in a comment.
    // Trailing blanks go.
    const struct {
        int indent;
        std::string text, written;
    } cases[] = {
        {12, "abc", "\t    abc"},
        {8, "abc", "\tabc"},
        {4, "abc", "    abc"},
        {0, "a       b", "a\tb"},
        {0, "a        b", "a\t b"},
        {0, "abcdefg h", "abcdefg h"},
        {0, "x = \"a       b\";", "x = \"a       b\";"},
        {0, "a       b  /* it's */", "a       b  /* it's */"},
        {0, "abc   ", "abc"},
        {6, "", ""},
        {6, "    ", ""},
        {4, "    x", "\tx"},
        {3, "     x", "\tx"},
        {8, "a" + std::string(15, ' ') + "b", "\ta\t\tb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.indent) + " [" + c.text + "]");
        EXPECT_EQ(optimize_line(c.indent, c.text.data(), static_cast<int>(c.text.size())), c.written);
    }
}

// Nothing is asked; PL_TABS optimizes every line, PL_NOTABS writes every
// indentation as blanks, and without either each line is written as read.
TEST_F(Write, TabSwitchesChooseTheFormWithoutAQuestion) {
    // Has an indentation by tab, one by blanks, a tab inside the text and trailing blanks, so each
    // switch leaves a different result. Without tabs, z stands at column 8 and q at 16, which
    // makes 7 blanks between them; the two trailing blanks stay. With both switches on, optimizing
    // wins.
    const std::string read_bytes = "\tx\n        y\n\tz\tq  \n";
    const struct {
        bool tabs, notabs;
        std::string written;
    } cases[] = {
        {false, false, read_bytes},
        {true, false, "\tx\n\ty\n\tz\tq\n"},
        {false, true, "        x\n        y\n        z       q  \n"},
        {true, true, "\tx\n\ty\n\tz\tq\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tabs) + std::to_string(c.notabs));
        harness_start(25, 80);
        harness_buffer({"x"});
        spill("o.txt", read_bytes);
        ASSERT_TRUE(read("o.txt"));
        always_optimize = c.tabs;
        never_optimize = c.notabs;
        // Clears the output of the read, so the search for "optimize" sees this save alone.
        bytes_reset();
        ASSERT_TRUE(write("", 1, "y\r"));
        // One key to write the unchanged buffer anyway and one to accept its own name; a further
        // question would have needed a third.
        EXPECT_EQ(keys_read(), 2);
        EXPECT_EQ(bytes_written().find("optimize"), std::string::npos);
        EXPECT_EQ(slurp_file("o.txt"), c.written);
    }
}

TEST_F(Write, FlagsAreClearedOnlyByAWriteOfTheWholeBuffer) {
    buf_rec* b = changed_buffer({"one", "two", "three", "four"}, "m.txt");
    // Both flags are set so that the block write can be shown to leave both alone and the full
    // write to clear both.
    b->info_changed = 1;
    mark_blok(b, nth_line(b, 1), 1, 0);
    mark_blok(b, nth_line(b, 2), 2, 0);
    // The block runs from line index 1 to 2 with both ends included, hence "two" and "three".
    ASSERT_TRUE(write("block.txt", 2));
    EXPECT_EQ(slurp_file("block.txt"), "two\nthree\n");
    EXPECT_EQ(b->text_changed, 1);
    EXPECT_EQ(b->info_changed, 1);

    ASSERT_TRUE(write("", 1, "\r"));  // own name
    EXPECT_EQ(slurp_file("m.txt"), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(b->text_changed, 0);
    EXPECT_EQ(b->info_changed, 0);

    ASSERT_TRUE(write("", 1, "n"));  // unchanged: not written again
    // Even under another name an unchanged buffer asks first, which is what the y answers.
    ASSERT_TRUE(write("other.txt", 1, "y"));
    EXPECT_EQ(slurp_file("other.txt"), slurp_file("m.txt"));
    EXPECT_STREQ(get_file_name(b->file_index), "m.txt");  // its name stays

    ASSERT_TRUE(write("", 1, "y\x1b"));  // Escape at the name: nothing written
    EXPECT_TRUE(bytes_written().find("<ESC> or write [m.txt]:") != std::string::npos);
}

TEST_F(Write, BlockWriteNeedsABlock) {
    changed_buffer({"one"}, "n.txt");
    bytes_reset();
    // The blank dismisses the notice; without it the write would still be waiting and return
    // false.
    ASSERT_TRUE(write("x.txt", 2, " "));
    EXPECT_NE(bytes_written().find("You must define a block region first!"), std::string::npos);
    EXPECT_FALSE(fs::exists("x.txt"));
}

TEST_F(Write, NewFileIsCreatedWithTheUmaskAndLf) {
    buf_rec* b = changed_buffer({"a", "b"}, "new.txt");
    b->crlf = 0;
    // A new file asks for 0666, and 0666 without 027 is 0640: read and write for the owner, read
    // for the group. The umask belongs to the whole process, so it is put back after the save.
    mode_t old = umask(027);
    ASSERT_TRUE(write("new.txt", 1));
    umask(old);
    EXPECT_EQ(slurp_file("new.txt"), "a\nb\n");
    EXPECT_EQ(fs::status("new.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Write, OldFileKeepsItsPermissionBits) {
    spill("p.txt", "old\n");
    // Under the usual umask of 022 a new file would get 0644, so finding 0640 afterwards shows
    // that the bits come from the file replaced.
    chmod("p.txt", 0640);
    changed_buffer({"new"}, "p.txt");
    ASSERT_TRUE(write("p.txt", 1));
    EXPECT_EQ(slurp_file("p.txt"), "new\n");
    struct stat st;
    ASSERT_EQ(stat("p.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Write, AFileWithoutWritePermissionIsNotWritten) {
    spill("ro.txt", "old\n");
    chmod("ro.txt", 0444);
    buf_rec* b = changed_buffer({"new"}, "ro.txt");
    bytes_reset();
    ASSERT_TRUE(write("ro.txt", 1, " "));
    EXPECT_EQ(slurp_file("ro.txt"), "old\n");
    EXPECT_EQ(b->text_changed, 1);
    EXPECT_NE(bytes_written().find("Error Opening File! Not saved: Permission denied"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat("ro.txt", &st), 0);
    // The refusal must not loosen the mode either, not even for the length of the save and beyond.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(Write, ADirectoryIsNotReplaced) {
    fs::create_directory("d");
    buf_rec* b = changed_buffer({"x"}, "d");
    // The blank answers the error notice; the buffer stays changed because its text is nowhere on
    // disk.
    ASSERT_TRUE(write("d", 1, " "));
    EXPECT_TRUE(fs::is_directory("d"));
    EXPECT_EQ(b->text_changed, 1);
}

TEST_F(Write, SymbolicLinkIsWrittenThroughAndStaysALink) {
    fs::create_directory("real");
    spill("real/t.txt", "old\n");
    fs::create_symlink("real/t.txt", "link.txt");
    changed_buffer({"new"}, "link.txt");
    ASSERT_TRUE(write("link.txt", 1));
    // Renaming a new file onto link.txt would replace the link itself by a plain file and leave
    // real/t.txt with the old text. The save has to resolve the link first.
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    EXPECT_EQ(slurp_file("real/t.txt"), "new\n");
    EXPECT_EQ(stray_files({"real", "link.txt"}), std::vector<std::string>{});
    EXPECT_EQ(fs::directory_iterator("real")->path().filename(), "t.txt");
}

// Run by a user who may write the file but cannot give a new one its owner.
TEST_F(Write, AnotherUsersFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    spill("theirs.txt", "old\n");
    chmod("theirs.txt", 0666);
    // The other user may create files here and could rename one over the target, but that file
    // would then belong to them. Keeping the owner therefore means writing into the existing file.
    chmod(".", 0777);
    struct stat before;
    ASSERT_EQ(stat("theirs.txt", &before), 0);
    changed_buffer({"new"}, "theirs.txt");
    // Giving up root cannot be undone, so a child process does it and the parent stays able to
    // check and clean up.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it. Exit status 2 means the change of user failed, 1 that the save did.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // The child has its own copy of the buffer, so its change flag can only be reported
        // through the exit status. _exit skips the test framework's clean-up, which belongs to the
        // parent.
        _exit(write("theirs.txt", 1) && on_buf->text_changed == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat after;
    ASSERT_EQ(stat("theirs.txt", &after), 0);
    EXPECT_EQ(slurp_file("theirs.txt"), "new\n");
    EXPECT_EQ(after.st_uid, before.st_uid);
    // The same inode shows that the contents were rewritten and no new file was renamed into
    // place.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(Write, HardLinkedFileIsWrittenInPlace) {
    spill("h.txt", "old\n");
    fs::create_hard_link("h.txt", "h2.txt");
    changed_buffer({"new", "text"}, "h.txt");
    ASSERT_TRUE(write("h.txt", 1));
    // Read through the second name: a rename would have given h.txt a new inode and left h2.txt
    // with "old".
    EXPECT_EQ(slurp_file("h2.txt"), "new\ntext\n");
    EXPECT_EQ(fs::hard_link_count("h.txt"), 2u);
}

TEST_F(Write, BackupKeepsTheOldFileOncePerRun) {
    fs::create_directory("plbackup");
    spill("b.txt", "first\n");
    buf_rec* b = changed_buffer({"second"}, "b.txt");
    ASSERT_TRUE(write("b.txt", 1));
    EXPECT_EQ(slurp_file("plbackup/b.txt"), "first\n");
    EXPECT_EQ(slurp_file("b.txt"), "second\n");
    EXPECT_EQ(fs::hard_link_count("b.txt"), 1u);  // the backup does not share the new file

    b->text_changed = 1;
    // Changes the text in place and keeps its length. A second backup would now hold "second", so
    // finding "first" shows that none was made.
    nth_line(b, 0)->text()[0] = 'S';
    ASSERT_TRUE(write("b.txt", 1));
    EXPECT_EQ(slurp_file("plbackup/b.txt"), "first\n");
    EXPECT_EQ(slurp_file("b.txt"), "Second\n");
}

TEST_F(Write, BackupThatExistsIsNeverReplacedAndNoDirectoryIsFine) {
    fs::create_directory("plbackup");
    spill("plbackup/c.txt", "older\n");
    spill("c.txt", "old\n");
    changed_buffer({"new"}, "c.txt");
    ASSERT_TRUE(write("c.txt", 1));
    EXPECT_EQ(slurp_file("plbackup/c.txt"), "older\n");
    EXPECT_EQ(slurp_file("c.txt"), "new\n");

    // Without the directory the save goes ahead and simply makes no backup.
    fs::remove_all("plbackup");
    changed_buffer({"newer"}, "c.txt");
    ASSERT_TRUE(write("c.txt", 1));
    EXPECT_EQ(slurp_file("c.txt"), "newer\n");
}

TEST_F(Write, BackupOfAHardLinkedFileIsACopy) {
    fs::create_directory("plbackup");
    spill("h.txt", "old\n");
    fs::create_hard_link("h.txt", "h2.txt");
    changed_buffer({"new"}, "h.txt");
    ASSERT_TRUE(write("h.txt", 1));
    // The file is written in place, so a backup made as another link would share its inode and
    // turn into "new" along with it.
    EXPECT_EQ(slurp_file("plbackup/h.txt"), "old\n");
    EXPECT_EQ(slurp_file("h2.txt"), "new\n");
}

// Sweeps a planned failure over every system call of one save, until a save
// no longer reaches the planned call. Every failing save leaves the old file
// as it was, no temporary file behind, the buffer changed, and says why.
void sweep_failures(Write& t, const std::string& name, const std::vector<std::string>& known, int err,
                    const std::string& why, int min_failures) {
    // Taken once for the whole sweep, which works because each failing save must leave exactly
    // this text.
    const std::string old_text = slurp_file(name);
    std::vector<std::string> lines;
    // About 1.9 million bytes with the line feeds, enough to need more than one write, so that a
    // failure can also strike after part of the text is out.
    for (int i = 0; i < 60000; ++i) lines.push_back("line " + std::to_string(i) + " of a file big enough");
    int failures = 0;
    // Needs no upper limit: if a save makes 6 calls, passes 1 to 6 fail and pass 7 counts only 6
    // calls, succeeds and ends the loop.
    for (int at = 1;; ++at) {
        SCOPED_TRACE("failing call " + std::to_string(at));
        harness_start(25, 80);
        buf_rec* b = harness_buffer(lines);
        b->file_index = get_file_index(name.c_str());
        b->text_changed = 1;
        // Planned after the buffer is built, so the count starts with the save's own calls.
        fio.fault = io_fault{at, err, false, 0};
        bytes_reset();
        bool waited = !write_with(name, 1, " ");  // a notice waits for its key
        // Must be read before the fault is cleared, because clearing it also resets the count.
        bool hit = fio.fault.calls >= at;
        fio.fault = io_fault{};
        if (!hit) {
            // This save went through and replaced the file, so the comparisons with the old text
            // below no longer apply.
            EXPECT_EQ(b->text_changed, 0);
            break;
        }
        ++failures;
        EXPECT_FALSE(waited);
        // Compared as a truth value, so a mismatch does not print files of nearly two megabytes.
        EXPECT_TRUE(slurp_file(name) == old_text);
        EXPECT_EQ(b->text_changed, 1);
        EXPECT_NE(bytes_written().find("Not saved: " + why), std::string::npos);
        EXPECT_EQ(t.stray_files(known), std::vector<std::string>{});
    }
    // Guards against an empty sweep: if no call ever went through the fault, the first pass would
    // succeed and every check above would be skipped.
    EXPECT_GE(failures, min_failures);
}

TEST_F(Write, EveryFailingCallLeavesTheOldFile) {
    spill("s.txt", "the old text\n");
    // open, two writes, fsync, close, rename
    sweep_failures(*this, "s.txt", {"s.txt"}, ENOSPC, "No space left on device", 6);
    // The sweep before ended with a successful save, so the old file is now the 60000 generated
    // lines and is itself longer than one write.
    sweep_failures(*this, "s.txt", {"s.txt"}, EIO, "Input/output error", 6);
}

TEST_F(Write, EveryFailingCallLeavesTheOldFileWrittenInPlace) {
    spill("s.txt", "the old text\n");
    fs::create_hard_link("s.txt", "s2.txt");
    // A second link makes the save write into the file itself, with no finished copy to rename at
    // the end; the old text is still expected after each failure. Both names are known files here.
    sweep_failures(*this, "s.txt", {"s.txt", "s2.txt"}, ENOSPC, "No space left on device", 4);
}

TEST_F(Write, ShortWritesAreTakenUpAgain) {
    std::vector<std::string> lines(30000, "a line of text to make several writes");
    // Call 1 opens the file, so 2 and 3 are the writes.
    for (int at = 2; at <= 3; ++at) {
        harness_start(25, 80);
        buf_rec* b = harness_buffer(lines);
        b->file_index = get_file_index("w.txt");
        b->text_changed = 1;
        // No error number, but the third field set: the planned call takes only part of its bytes
        // and reports success.
        fio.fault = io_fault{at, 0, true, 0};
        ASSERT_TRUE(write("w.txt", 1));
        // Proves that the short write took place; otherwise a plain save would pass as well.
        EXPECT_GE(fio.fault.calls, at);
        EXPECT_EQ(b->text_changed, 0);
        // Each line is 37 characters and a line feed, 1140000 bytes in total. A lost rest would
        // make the file shorter, a repeated part longer.
        EXPECT_EQ(fs::file_size("w.txt"), 30000u * 38);
    }
}

TEST_F(Write, ADirectoryThatCannotBeWrittenIsWrittenInPlace) {
    spill("d.txt", "old\n");
    auto inode = [] {
        struct stat st;
        stat("d.txt", &st);
        return st.st_ino;
    };
    ino_t before = inode();
    changed_buffer({"new"}, "d.txt");
    // The kind of error decides: the sweeps fail this same first call with ENOSPC and EIO and the
    // save gives up, while EACCES makes it fall back to the existing file.
    fio.fault = io_fault{1, EACCES, false, 0};  // the temporary file cannot be made
    ASSERT_TRUE(write("d.txt", 1));
    EXPECT_EQ(slurp_file("d.txt"), "new\n");
    EXPECT_EQ(inode(), before);
}

// A real full disk: a tiny file system holding the old file.
TEST_F(Write, FullDiskLeavesTheOldFile) {
    fs::create_directory("small");
    // Mounting needs privileges that an ordinary test run may lack, so the test is skipped then.
    if (mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    spill("small/f.txt", "old text\n");
    // 4000 lines of 40 characters and a line feed make 164000 bytes, well over the 65536 that fit.
    buf_rec* b = changed_buffer(std::vector<std::string>(4000, "a line that will not fit in 64 kilobytes"),
                                "small/f.txt");
    bytes_reset();
    bool answered = write("small/f.txt", 1, " ");
    std::string after = slurp_file("small/f.txt");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("small")) left.push_back(e.path().filename().string());
    // Everything is gathered before this and checked after it: a failed ASSERT leaves the test at
    // once, and a file system still mounted would keep the scratch directory from being removed.
    umount("small");
    ASSERT_TRUE(answered);
    EXPECT_EQ(after, "old text\n");
    // The half-written temporary file must be gone too, or it would go on filling the disk.
    EXPECT_EQ(left, std::vector<std::string>{"f.txt"});
    EXPECT_EQ(b->text_changed, 1);
    EXPECT_NE(bytes_written().find("Not saved: No space left on device"), std::string::npos);
}

TEST_F(Write, SaveAllAsksForEachChangedBufferByNumber) {
    buf_rec* one = changed_buffer({"one"}, "1.txt");
    buf_rec* two = harness_extra_buffer({"two"}, "2.txt");
    buf_rec* three = harness_extra_buffer({"three"}, "3.txt");
    // Unchanged, so save all must pass over buffer 2 without a question; the three keys below
    // would not fit otherwise.
    two->text_changed = 0;
    three->text_changed = 1;
    trash->text_changed = 1;
    bytes_reset();
    ASSERT_TRUE(write("", 0, "\x1b\r\r"));  // trash can skipped, then 1 and 3
    std::string shown = bytes_written();
    size_t t = shown.find("Buf #0, <ESC> or write [TRASH_CAN]:");
    size_t a = shown.find("Buf #1, <ESC> or write [1.txt]:");
    size_t c = shown.find("Buf #3, <ESC> or write [3.txt]:");
    EXPECT_NE(t, std::string::npos);
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(c, std::string::npos);
    EXPECT_LT(t, a);
    EXPECT_LT(a, c);
    EXPECT_EQ(shown.find("Buf #2"), std::string::npos);
    EXPECT_EQ(slurp_file("1.txt"), "one\n");
    EXPECT_EQ(slurp_file("3.txt"), "three\n");
    EXPECT_FALSE(fs::exists("TRASH_CAN"));
    // Skipping a buffer does not count as saving it.
    EXPECT_EQ(trash->text_changed, 1);
    EXPECT_EQ(one->text_changed + three->text_changed, 0);
    // Save all writes the workspace file as well as the buffers.
    EXPECT_TRUE(fs::exists("plissed.cfg"));
}

// The trash can holds whatever was deleted, a password line perhaps: save
// all writes it only under a name typed at its prompt, and a file of it is
// private (0600) whatever the umask or the file it replaces. Written from
// the trash can itself with :w, Enter writes it under its own name, also
// private.
TEST_F(Write, TheTrashCanIsWrittenOnlyUnderATypedNameAndPrivate) {
    const struct {
        const char* what;
        // In ":sold.txt\ry\r" the s starts save all, old.txt is typed at the trash can's prompt, y
        // allows the overwrite and the last Enter saves 1.txt under its own name.
        const char* keys;     // after deleting the password line
        const char* written;  // the trash can's file, none for ""
    } cases[] = {
        {"Enter at save all", ":s\r\r", ""},
        {"Escape at save all", ":s\x1b\r", ""},
        {"a name typed at save all", ":sdeleted.txt\r\r", "deleted.txt"},
        {"over a world-readable file", ":sold.txt\ry\r", "old.txt"},
        {"over one with a second link, in place", ":sshared.txt\ry\r", "shared.txt"},
        {"Enter at :w in the trash can", "T:w\r", "TRASH_CAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Files from the case before would change the questions asked, such as an overwrite of
        // deleted.txt, and the keys would then answer the wrong ones.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        for (const char* f : {"old.txt", "shared.txt"}) {
            spill(f, "public\n");
            chmod(f, 0644);
        }
        fs::create_hard_link("shared.txt", "shared-link.txt");
        changed_buffer({"keep", "password=hunter2"}, "1.txt");
        // With 022 a new file would normally be 0644, the mode the existing files have too, so
        // 0600 below can come from neither.
        mode_t old_umask = umask(022);
        // j goes down to the password line and D deletes it into the trash can.
        keys(std::string("jD") + c.keys);
        run();
        umask(old_umask);
        // The case that starts with T goes to the trash can and writes just that buffer, so 1.txt
        // must not appear there.
        bool saved_all = c.keys[0] == ':';
        EXPECT_EQ(fs::exists("1.txt"), saved_all);
        if (saved_all) {
            EXPECT_EQ(slurp_file("1.txt"), "keep\n");
        }
        std::vector<std::string> others =
            stray_files({"1.txt", "old.txt", "shared.txt", "shared-link.txt", "plissed.cfg"});
        if (!*c.written) {
            EXPECT_EQ(others, std::vector<std::string>{});
            EXPECT_EQ(slurp_file("old.txt"), "public\n");
            EXPECT_EQ(slurp_file("shared.txt"), "public\n");
            // Still changed, so the deleted text counts as unsaved.
            EXPECT_EQ(trash->text_changed, 1);
            continue;
        }
        EXPECT_EQ(slurp_file(c.written), "password=hunter2\n");
        struct stat st;
        ASSERT_EQ(stat(c.written, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_F(Write, FileMenuWritesReadsAndInserts) {
    spill("in.txt", "inserted\n");
    buf_rec* b = changed_buffer({"first", "last"}, "menu.txt");
    keys(":x");  // an unknown key rings and asks again
    // Follows the unknown key without a new colon, as the menu is still open; Enter takes the
    // buffer's own name.
    keys("w\r");
    keys(":i");
    keys("y");
    keys("in.txt\r");
    keys(":r");
    keys("in.txt\r");
    keys(":\x1b");
    // The keys above are only queued; this one run works through them in order.
    run();
    EXPECT_EQ(slurp_file("menu.txt"), "first\nlast\n");
    // The cursor was on the first line, and the inserted file goes below it.
    EXPECT_EQ(visible_lines(b), (std::vector<std::string>{"first", "inserted", "last"}));
    // The write had cleared this flag, and the insertion after it set it again.
    EXPECT_EQ(b->text_changed, 1);
    // The trash can, menu.txt and the buffer that :r made; :i added none.
    EXPECT_EQ(buf_cnt, 3);
    EXPECT_EQ(on_buf->editable, 1);
    EXPECT_EQ(row(24), "aborted...");
    EXPECT_GE(bells(), 1);
}

}  // namespace
