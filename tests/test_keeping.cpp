// What a save keeps and leaves: a file's ACL and extended attributes (taken
// to the new file, or the file written in place where the file system will
// not have them), backups written whole, the temporary files of editors that
// are gone cleared by the next save, the new text kept aside while a file is
// overwritten in place, and rescue copies with the file's own permission bits
// that never replace an earlier one. Every file is checked byte for byte and
// by mode, owner, ACL and attributes, as the acl and attr tools show them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk.h"
#include "file_io.h"
#include "harness.h"
#include "misc.h"
#include "records.h"

namespace {
namespace fs = std::filesystem;

// What a command prints, and whether it ended well.
bool capture(const std::string& command, std::string* out = nullptr) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return false;
    std::string text;
    char piece[4096];
    for (size_t n; (n = fread(piece, 1, sizeof piece, p)) > 0;) text.append(piece, n);
    if (out) *out = text;
    return pclose(p) == 0;
}

// Everything about a file a save must keep.
struct file_state {
    std::string bytes, acl, attributes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
};

file_state state_of(const std::string& path) {
    file_state s;
    s.bytes = slurp_file(path);
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.inode = st.st_ino;
    capture("getfacl --omit-header --absolute-names '" + path + "'", &s.acl);
    capture("getfattr --absolute-names -d -m '^user\\.' '" + path + "'", &s.attributes);
    size_t first_line = s.attributes.find('\n');  // "# file: NAME"
    if (first_line != std::string::npos) s.attributes.erase(0, first_line + 1);
    return s;
}

void expect_kept(const file_state& before, const file_state& after) {
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.gid, before.gid);
    EXPECT_EQ(after.acl, before.acl);
    EXPECT_EQ(after.attributes, before.attributes);
}

// A process id that no process has now.
pid_t gone_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

class Keeping : public InScratchDir {
   public:
    void SetUp() override {
        InScratchDir::SetUp();
        harness_start(25, 80);
        answer_notices(true);
    }

    buf_rec* changed_buffer(const std::vector<std::string>& lines, const std::string& name) {
        harness_start(25, 80);
        answer_notices(true);
        buf_rec* b = harness_buffer(lines);
        b->file_index = get_file_index(name.c_str());
        b->text_changed = 1;
        return b;
    }

    std::vector<std::string> entries(const fs::path& d = ".") {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The messages reading name into a new buffer shows, on a screen wide
    // enough for long names.
    std::string shown_reading(const std::string& name, const std::string& answers = "") {
        harness_start(25, 400);
        harness_buffer({"x"});
        answer_notices(true);
        read_with(name, buf_cnt, answers);
        std::string all;
        for (const std::string& m : message_lines()) all += m + "\n";
        return all;
    }

    // Skips the test where this file system keeps no ACLs or attributes.
    bool attributes_work() {
        spill("probe", "x");
        bool ok = capture("setfacl -m u:nobody:rw probe") && capture("setfattr -n user.probe -v 1 probe");
        fs::remove("probe");
        return ok;
    }
};

struct attribute_case {
    const char* what;
    const char* setup;  // run on f.txt (and on the directory for a default ACL)
    bool linked;        // a second hard link: written in place
};

const attribute_case ATTRIBUTE_CASES[] = {
    {"an ACL", "setfacl -m u:nobody:rw,m::rw f.txt", false},
    {"an ACL that denies the group", "chmod 0600 f.txt && setfacl -m u:nobody:r,g::-,m::r f.txt", false},
    {"an attribute", "setfattr -n user.note -v 'keep me' f.txt", false},
    {"an ACL and two attributes",
     "setfacl -m u:nobody:rw,m::rw f.txt && setfattr -n user.note -v x f.txt && "
     "setfattr -n user.other -v 0x00ff f.txt",
     false},
    {"no ACL in a directory with a default ACL", "setfacl -d -m u:nobody:rwx .", false},
    {"an ACL, hard-linked", "setfacl -m u:nobody:rw,m::rw f.txt && ln f.txt g.txt", true},
    {"odd permission bits", "chmod 0604 f.txt && setfattr -n user.note -v y f.txt", false},
};

// Every case, in the current directory.
void save_every_attribute_case(Keeping& t) {
    for (const attribute_case& c : ATTRIBUTE_CASES) {
        SCOPED_TRACE(c.what);
        capture("setfacl -b -k .");
        for (const std::string& e : t.entries()) fs::remove(e);
        spill("f.txt", "old\n");
        ASSERT_TRUE(capture(c.setup));
        file_state before = state_of("f.txt");
        buf_rec* b = t.changed_buffer({"new", "text"}, "f.txt");
        ASSERT_TRUE(write_with("f.txt", 1));
        file_state after = state_of("f.txt");
        EXPECT_EQ(after.bytes, "new\ntext\n");
        EXPECT_EQ(b->text_changed, 0);
        expect_kept(before, after);
        EXPECT_EQ(after.inode == before.inode, c.linked);
        std::vector<std::string> want = {"f.txt"};
        if (c.linked) want.push_back("g.txt");
        EXPECT_EQ(t.entries(), want);
    }
    capture("setfacl -b -k .");
}

TEST_F(Keeping, ASaveKeepsModeOwnerAclAndAttributes) {
    if (!attributes_work()) GTEST_SKIP() << "this file system refuses ACLs or extended attributes";
    save_every_attribute_case(*this);
}

// The same on a tmpfs, where it can be mounted and keeps ACLs.
TEST_F(Keeping, ASaveOnATmpfsKeepsModeOwnerAclAndAttributes) {
    fs::create_directory("mem");
    if (mount("tmpfs", "mem", "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::current_path("mem");
    if (attributes_work())
        save_every_attribute_case(*this);
    else
        std::fprintf(stderr, "skipped: this tmpfs refuses ACLs or extended attributes\n");
    fs::current_path(dir);
    umount("mem");
}

// A full disk: a file written in place whose new text cannot be kept aside
// is not written, and nothing is left behind.
TEST_F(Keeping, AFullDiskLeavesAHardLinkedFileAsItWas) {
    fs::create_directory("small");
    if (mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
    spill("small/f.txt", "old text\n");
    fs::create_hard_link("small/f.txt", "small/g.txt");
    buf_rec* b = changed_buffer(std::vector<std::string>(4000, "a line that will not fit in 64 kilobytes"),
                                "small/f.txt");
    bytes_reset();
    bool answered = write_with("small/f.txt", 1, " ");
    std::string after = slurp_file("small/g.txt");
    std::vector<std::string> left = entries("small");
    umount("small");
    ASSERT_TRUE(answered);
    EXPECT_EQ(after, "old text\n");
    EXPECT_EQ(left, (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_EQ(b->text_changed, 1);
    EXPECT_NE(bytes_written().find("Not saved: No space left on device"), std::string::npos);
}

// A file system that refuses one of the file's attributes on a new file
// gets the file written in place, attributes and all.
TEST_F(Keeping, AnAttributeTheNewFileCannotHaveMeansWritingInPlace) {
    if (!attributes_work()) GTEST_SKIP() << "this file system refuses ACLs or extended attributes";
    for (int err : {ENOTSUP, EPERM, ENOSPC}) {
        SCOPED_TRACE(err);
        spill("f.txt", "old\n");
        ASSERT_TRUE(capture("setfattr -n user.note -v 'keep me' f.txt"));
        file_state before = state_of("f.txt");
        changed_buffer({"new"}, "f.txt");
        fio.fault = io_fault{2, err, false, 0};  // the temporary file's open, then its attribute
        ASSERT_TRUE(write_with("f.txt", 1));
        EXPECT_EQ(fio.fault.calls >= 2, true);
        fio.fault = io_fault{};
        file_state after = state_of("f.txt");
        EXPECT_EQ(after.bytes, "new\n");
        EXPECT_EQ(after.inode, before.inode);
        expect_kept(before, after);
        EXPECT_EQ(entries(), std::vector<std::string>{"f.txt"});
        fs::remove("f.txt");
    }
}

// The backup of a file written in place is a whole copy with the file's
// mode and ACL, made under a temporary name first: one left by a killed
// editor is cleared, and an existing backup is never replaced.
TEST_F(Keeping, ABackupCopyIsWholeAndKeepsTheFilesAccess) {
    fs::create_directory("plbackup");
    spill("h.txt", "old text\n");
    chmod("h.txt", 0640);
    fs::create_hard_link("h.txt", "h2.txt");
    bool acl = capture("setfacl -m u:nobody:r,m::r h.txt");
    std::string leftover = "plbackup/.h.txt.pl" + std::to_string(gone_pid()) + "-1";
    spill(leftover, "old");  // a backup cut short
    file_state before = state_of("h.txt");
    changed_buffer({"new"}, "h.txt");
    ASSERT_TRUE(write_with("h.txt", 1));
    EXPECT_EQ(slurp_file("h2.txt"), "new\n");
    file_state backup = state_of("plbackup/h.txt");
    EXPECT_EQ(backup.bytes, "old text\n");
    EXPECT_EQ(backup.mode, before.mode);
    if (acl) {
        EXPECT_EQ(backup.acl, before.acl);
    }
    EXPECT_EQ(entries("plbackup"), std::vector<std::string>{"h.txt"});

    harness_start(25, 80);  // a new run: a backup again, but not over the first
    changed_buffer({"newer"}, "h.txt");
    ASSERT_TRUE(write_with("h.txt", 1));
    EXPECT_EQ(slurp_file("plbackup/h.txt"), "old text\n");
    EXPECT_EQ(slurp_file("h.txt"), "newer\n");
    EXPECT_EQ(entries("plbackup"), std::vector<std::string>{"h.txt"});
}

struct leftover_case {
    const char* what;
    std::string name;  // beside f.txt, or in plbackup/
    bool removed;      // by the next save of f.txt
    bool theirs;       // belongs to another user
};

// The next save of a file clears the temporary files of that file whose
// editor is gone, and nothing else.
TEST_F(Keeping, TheNextSaveClearsTemporaryFilesOfEditorsThatAreGone) {
    const std::string gone = std::to_string(gone_pid());
    const std::string alive = std::to_string(getppid());
    const leftover_case cases[] = {
        {"a save cut short", ".f.txt.pl" + gone + "-1", true, false},
        {"new text kept aside", ".f.txt.pl" + gone + "-12.new", true, false},
        {"a running editor's", ".f.txt.pl" + alive + "-1", false, false},
        {"another user's", ".f.txt.pl" + gone + "-2", false, true},
        {"another file's", ".g.txt.pl" + gone + "-1", false, false},
        {"not a process number", ".f.txt.plabc-1", false, false},
        {"no serial", ".f.txt.pl" + gone, false, false},
        {"a user's own file", ".f.txt.pl" + gone + "-1.bak", false, false},
        {"a backup cut short", "plbackup/.f.txt.pl" + gone + "-4", true, false},
    };
    fs::create_directory("plbackup");
    spill("f.txt", "old\n");
    for (const leftover_case& c : cases) {
        spill(c.name, "partial");
        if (c.theirs && (geteuid() != 0 || chown(c.name.c_str(), 65534, 65534) != 0)) fs::remove(c.name);
    }
    changed_buffer({"new"}, "f.txt");
    ASSERT_TRUE(write_with("f.txt", 1));
    EXPECT_EQ(slurp_file("f.txt"), "new\n");
    for (const leftover_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.theirs && geteuid() != 0) continue;
        EXPECT_EQ(!fs::exists(c.name), c.removed);
        if (!c.removed) {
            EXPECT_EQ(slurp_file(c.name), "partial");
        }
    }
}

// The whole new text kept aside by a save in place that was cut short is
// named when the file is read again.
TEST_F(Keeping, TheNewTextKeptAsideIsNamedOnTheNextRead) {
    spill("f.txt", "half writ");
    std::string kept = ".f.txt.pl" + std::to_string(gone_pid()) + "-3.new";
    spill(kept, "the whole new text\n");
    std::string shown = shown_reading("f.txt");
    EXPECT_NE(shown.find("A save was cut short; new text in " + kept + " [hit a key]"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(kept));
}

// A file written in place leaves nothing aside once it is written.
TEST_F(Keeping, AWriteInPlaceLeavesNothingAside) {
    spill("h.txt", "old\n");
    fs::create_hard_link("h.txt", "h2.txt");
    changed_buffer(std::vector<std::string>(20000, "a line of the new text"), "h.txt");
    ASSERT_TRUE(write_with("h.txt", 1));
    EXPECT_EQ(fs::file_size("h2.txt"), 20000u * 23);
    EXPECT_EQ(entries(), (std::vector<std::string>{"h.txt", "h2.txt"}));
}

// The temporary files of f.txt here that hold a whole new text.
std::vector<std::string> kept_aside() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(".")) {
        std::string n = e.path().filename().string();
        if (n.rfind(".f.txt.pl", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".new") out.push_back(n);
    }
    return out;
}

// A save killed at any call of the seam, before it or halfway through a
// write: the file holds the old text or the new, or, written in place, is
// torn with the whole new text kept aside and named on the next read; and
// the next save leaves no temporary file behind.
TEST_F(Keeping, AKillAtAnyCallOfASaveLosesNeitherText) {
    const std::vector<std::string> lines(100000, "a line of the new text");  // several writes
    std::string new_text;
    for (const std::string& l : lines) new_text += l + "\n";
    const std::string old_text = "the old text\n";
    for (bool linked : {false, true}) {
        for (bool halfway : {false, true}) {
            SCOPED_TRACE(std::string(linked ? "hard-linked" : "a file of its own") +
                         (halfway ? ", killed halfway through a write" : ", killed before a call"));
            int kills = 0, torn = 0;
            for (int at = 1;; ++at) {
                SCOPED_TRACE("call " + std::to_string(at));
                for (const std::string& e : entries()) fs::remove(e);
                spill("f.txt", old_text);
                if (linked) fs::create_hard_link("f.txt", "g.txt");
                pid_t child = fork();
                if (child == 0) {
                    changed_buffer(lines, "f.txt");
                    fio.fault = io_fault{at, EIO, halfway, 0, 0, true};
                    write_with("f.txt", 1);
                    _exit(fio.fault.calls < at ? 0 : 3);  // 3: the call was no write
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status));
                if (WEXITSTATUS(status) == 0) break;
                if (WEXITSTATUS(status) == 3) continue;
                ASSERT_EQ(WEXITSTATUS(status), KILLED_AT_FAULT);
                ++kills;
                const std::string now = slurp_file("f.txt");
                const std::vector<std::string> kept = kept_aside();
                if (linked) {
                    EXPECT_TRUE(slurp_file("g.txt") == now);
                }
                if (now != old_text && now != new_text) {
                    ++torn;
                    EXPECT_TRUE(linked) << "neither the old text nor the new";
                    ASSERT_EQ(kept.size(), 1u) << "torn, and the new text is nowhere";
                    EXPECT_TRUE(slurp_file(kept[0]) == new_text);
                }
                for (const std::string& k : kept)
                    EXPECT_NE(shown_reading("f.txt").find("A save was cut short; new text in " + k), std::string::npos);
                changed_buffer({"again"}, "f.txt");
                ASSERT_TRUE(write_with("f.txt", 1));
                std::vector<std::string> want = {"f.txt"};
                if (linked) want.push_back("g.txt");
                EXPECT_EQ(entries(), want);
            }
            EXPECT_GE(kills, halfway ? 2 : 5);
            EXPECT_EQ(torn > 0, linked && halfway);
        }
    }
}

// ---- rescue copies ----

class Rescue : public Keeping {
   protected:
    std::string saved_home;

    void SetUp() override {
        Keeping::SetUp();
        saved_home = getenv("HOME") ? getenv("HOME") : "";
        fs::create_directory("home");
        setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", saved_home.c_str(), 1);
        Keeping::TearDown();
    }

    // Buffer 1 named name with changed text; the rescue notes.
    std::vector<rescue_note> rescue(const std::string& name, const std::vector<std::string>& lines) {
        changed_buffer(lines, name);
        return rescue_changed_buffers();
    }

    // The rescue copy of file (in the test's directory) in the state
    // directory: named from its absolute path, slashes as '%'.
    std::string copy_of(const std::string& file, const std::string& number = "") const {
        std::string name = (fs::canonical(dir) / file).string();
        std::replace(name.begin(), name.end(), '/', '%');
        return (state / "plissed" / name).string() + ".plsave" + number;
    }
};

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The copy goes to the state directory, out of the work tree, with the
// file's permission bits but never writable by others.
TEST_F(Rescue, ACopyHasTheFilesPermissionBitsAndAPrivateOneWithoutAFile) {
    const struct {
        const char* what;
        mode_t file_mode;  // 0: no file
        mode_t copy_mode;
    } cases[] = {
        {"a private file", 0600, 0600},
        {"a group-readable file", 0640, 0640},
        {"a world-readable file", 0644, 0644},
        {"a world-writable file", 0666, 0644},
        {"a read-only file", 0444, 0444},
        {"no file", 0, 0600},
    };
    mode_t old_umask = umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("f.txt");
        fs::remove(copy_of("f.txt"));
        if (c.file_mode) {
            spill("f.txt", "old\n");
            chmod("f.txt", c.file_mode);
        }
        std::vector<rescue_note> notes = rescue("f.txt", {"unsaved"});
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].copy, copy_of("f.txt"));
        EXPECT_EQ(slurp_file(copy_of("f.txt")), "unsaved\n");
        EXPECT_EQ(mode_of(copy_of("f.txt")), c.copy_mode);
        EXPECT_EQ(mode_of((state / "plissed").string()), 0700u);
        std::vector<std::string> want = {"home"};
        if (c.file_mode) want.insert(want.begin(), "f.txt");
        EXPECT_EQ(entries(), want);
    }
    umask(old_umask);
}

TEST_F(Rescue, AnEarlierCopyIsNeverReplaced) {
    spill("f.txt", "old\n");
    rescue("f.txt", {"first rescue"});
    std::vector<rescue_note> notes = rescue("f.txt", {"second"});
    EXPECT_EQ(notes[0].copy, copy_of("f.txt", "-2"));
    notes = rescue("f.txt", {"third"});
    EXPECT_EQ(notes[0].copy, copy_of("f.txt", "-3"));
    EXPECT_EQ(slurp_file(copy_of("f.txt")), "first rescue\n");
    EXPECT_EQ(slurp_file(copy_of("f.txt", "-2")), "second\n");
    EXPECT_EQ(slurp_file(copy_of("f.txt", "-3")), "third\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"f.txt", "home"}));

    // Two buffers of one name in one rescue get two copies.
    harness_start(25, 80);
    harness_buffer({"one"})->file_index = get_file_index("g.txt");
    harness_extra_buffer({"two"}, "g.txt");
    for (buf_rec* b = buf_head->next; b; b = b->next) b->text_changed = 1;
    notes = rescue_changed_buffers();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(slurp_file(notes[0].copy) + slurp_file(notes[1].copy), "one\ntwo\n");
    EXPECT_NE(notes[0].copy, notes[1].copy);
}

// The newest copy is the one named when the file is read again, over the
// file's text.
TEST_F(Rescue, TheNewestCopyIsNamedOnTheNextRead) {
    spill("f.txt", "old\n");
    rescue("f.txt", {"first"});
    rescue("f.txt", {"second"});
    struct timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    later[1].tv_sec = time(nullptr) + 100;
    later[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, copy_of("f.txt", "-2").c_str(), later, 0), 0);
    // A long name loses its start in the notice's fixed room, not its end.
    std::string shown = shown_reading("f.txt");
    std::string copy = copy_of("f.txt", "-2");
    EXPECT_NE(shown.find("A newer rescue copy exists: ..."), std::string::npos) << shown;
    EXPECT_NE(shown.find(copy.substr(copy.size() - 20) + " [hit a key]"), std::string::npos) << shown;
    EXPECT_EQ(row(0), "old");
}

// Where the state directory cannot be written (here its place is a file),
// the copy goes beside the file, as it did before there was one.
TEST_F(Rescue, WhereTheStateDirectoryCannotBeWrittenACopyGoesBesideTheFile) {
    spill("f.txt", "old\n");
    fs::remove_all(state);
    spill(state, "not a directory\n");
    std::vector<rescue_note> notes = rescue("f.txt", {"unsaved"});
    EXPECT_EQ(notes[0].copy, "f.txt.plsave");
    EXPECT_EQ(slurp_file("f.txt.plsave"), "unsaved\n");
    // Written in the same tick as the file, the copy would not be newer.
    struct timespec earlier[2] = {{0, UTIME_NOW}, {time(nullptr) - 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "f.txt", earlier, 0), 0);
    EXPECT_NE(shown_reading("f.txt").find("A newer rescue copy exists: ./f.txt.plsave"), std::string::npos);
    fs::remove(state);
}

// Where no copy can be made in the state directory nor beside the file, it
// goes to the home directory; a name too long to take the suffix gets a
// short made one there, which the next read names.
TEST_F(Rescue, CopiesThatCannotBeBesideTheFileGoHome) {
    spill(state, "not a directory\n");
    spill("f.txt", "old\n");
    changed_buffer({"unsaved"}, "f.txt");
    fio.fault = io_fault{1, EACCES, false, 0};  // the directory takes no new file
    std::vector<rescue_note> notes = rescue_changed_buffers();
    fio.fault = io_fault{};
    EXPECT_EQ(notes[0].copy, (dir / "home/f.txt.plsave").string());
    EXPECT_EQ(slurp_file("home/f.txt.plsave"), "unsaved\n");

    const std::string long_name(250, 'n');
    spill(long_name, "old\n");
    chmod(long_name.c_str(), 0600);
    notes = rescue(long_name, {"long unsaved"});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].error, "");
    ASSERT_EQ(notes[0].copy.rfind((dir / "home/plissed-").string(), 0), 0u) << notes[0].copy;
    EXPECT_EQ(slurp_file(notes[0].copy), "long unsaved\n");
    EXPECT_EQ(mode_of(notes[0].copy), 0600u);
    EXPECT_LT(fs::path(notes[0].copy).filename().string().size(), 40u);

    std::vector<rescue_note> again = rescue(long_name, {"long again"});
    EXPECT_EQ(again[0].copy, notes[0].copy + "-2");
    EXPECT_EQ(slurp_file(notes[0].copy), "long unsaved\n");

    fs::remove(long_name);  // a rescue copy of a file that is gone is named too
    std::string shown = shown_reading(long_name, "n");
    EXPECT_NE(shown.find("A newer rescue copy exists: "), std::string::npos) << shown;
    EXPECT_NE(shown.find(fs::path(again[0].copy).filename().string() + " [hit a key]"), std::string::npos) << shown;
}

}  // namespace
