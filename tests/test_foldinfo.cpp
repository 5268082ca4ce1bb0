// Side files of folds and relations: both forms byte for byte, folds and
// relations (nested folds, relations between two files, names with blanks)
// coming back after a restart, the naming and the two places, removal, and
// readers that survive damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "disk.h"
#include "file_io.h"
#include "fold_lists.h"
#include "harness.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "snap.h"

namespace {
namespace fs = std::filesystem;

// The fields of a side file that older versions read: all before its line
// hashes.
std::string older_fields(const std::string& side) {
    // A side file without the marker comes back whole, so both old and new ones can be compared by
    // their older fields.
    size_t at = side.find("**LINE_HASHES**\r\n");
    return at == std::string::npos ? side : side.substr(0, at);
}

// No two lines are alike, so a saved fold or relation can be traced to exactly one line.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}


// Text-order number of every line of b.
std::unordered_map<const line_rec*, int> numbers_of(buf_rec* b) {
    // A line that heads a fold leads on to the first line hidden under it and not to its next. The
    // last hidden line leads back out to the line after the fold, so one walk numbers hidden and
    // visible lines alike, at any depth.
    std::unordered_map<const line_rec*, int> out;
    int n = 0;
    for (line_rec* l = b->first_line; l; ++n) {
        out[l] = n;
        const snap_rec* s = (l->flags & L_SNAP) ? find_snap(b, l) : nullptr;
        l = s ? s->first_hidden : l->next;
    }
    return out;
}

// Finds hidden lines too, and gives null when the buffer has no line n. add_link and add_word use
// the result without a check, so they must be given a line that exists.
line_rec* text_line(buf_rec* b, int n) {
    for (auto [line, number] : numbers_of(b))
        if (number == n) return const_cast<line_rec*>(line);
    return nullptr;
}

// Appends at the end, so the order of the calls is the order in the list. The line's L_RELATE flag
// and the buffer's count go with the record and must be set along with it.
void add_link(buf_rec* b, int line, const char* target, int link_id) {
    auto* r = new lrelate_rec{};
    r->line = text_line(b, line);
    r->target_file = get_file_index(target);
    r->link_id = link_id;
    r->line->flags |= L_RELATE;
    lrelate_rec** at = &b->first_lrelate;
    while (*at) at = &(*at)->next;
    *at = r;
    ++b->lrelate_cnt;
}

// The counterpart of add_link for a word relation, with its own list and count but the same flag
// on the line.
void add_word(buf_rec* b, int line, const char* word) {
    auto* w = new wrelate_rec{};
    w->line = text_line(b, line);
    w->word = word;
    w->line->flags |= L_RELATE;
    wrelate_rec** at = &b->first_wrelate;
    while (*at) at = &(*at)->next;
    *at = w;
    ++b->wrelate_cnt;
}

// Relations as a user sees them: the line they sit on, and where they lead.
std::vector<std::string> relations_of(buf_rec* b) {
    auto numbers = numbers_of(b);
    std::vector<std::string> out;
    for (const wrelate_rec* w = b->first_wrelate; w; w = w->next)
        out.push_back("word " + w->word + " at " + (w->line ? std::to_string(numbers[w->line]) : "none"));
    for (const lrelate_rec* r = b->first_lrelate; r; r = r->next)
        out.push_back("link " + std::to_string(r->link_id) + " to " + get_file_name(r->target_file) + " at " +
                      (r->line ? std::to_string(numbers[r->line]) : "none"));
    return out;
}

// File names in these tests are relative to the scratch directory. foldinfo/ is made beforehand,
// so the side file of a name without a directory goes into it unless a test takes it away.
class FoldInfo : public InScratchDir {
   protected:
    void SetUp() override {
        InScratchDir::SetUp();
        fs::create_directory("foldinfo");
        harness_start(25, 80);
    }

    // Starts the editor anew, so a test that needs two buffers at once has to add the second with
    // harness_extra_buffer. Marking the text as changed makes a later write save it without asking
    // whether only the folds are meant.
    buf_rec* buffer(const std::vector<std::string>& lines, const std::string& name) {
        harness_start(25, 80);
        buf_rec* b = harness_buffer(lines);
        b->file_index = get_file_index(name.c_str());
        b->text_changed = 1;
        return b;
    }
    // As used here, mode 0 saves all buffers, 1 the current one and 2 the marked block. The binary
    // flag is only a wish: numbers too large for that form are written as text.
    bool write(const std::string& name, int mode, bool binary, const std::string& answers = "") {
        write_binary = binary;
        return write_with(name, mode, answers);
    }
    // A fresh editor reading name into buffer 1; false when it wanted more keys.
    buf_rec* restart_and_read(const std::string& name, const std::string& answers = "") {
        // Nothing of the writing session is left after this, so what the read brings back can only
        // have come from disk. The file goes into a new buffer beside the empty one, and null is
        // returned when the keys ran out.
        harness_start(25, 80);
        harness_buffer({});
        return read_with(name, buf_cnt, answers) ? on_buf : nullptr;
    }
};

const fold_list NESTED = {{1, 3}, {2, 1}, {6, 4}, {7, 3}, {8, 1}, {15, 2}};

TEST_F(FoldInfo, FoldsAndRelationsComeBackInBothForms) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        buf_rec* b = buffer(numbered(20), "my notes.txt");
        make_folds(b, NESTED);
        ASSERT_EQ(folds_of(b), NESTED);
        add_word(b, 4, "main");
        add_word(b, 9, "100% done");  // hidden three folds deep
        add_link(b, 0, "other dir/with blank.c", 7);
        add_link(b, 16, "my notes.txt", 9);
        std::vector<std::string> before = relations_of(b);
        ASSERT_TRUE(write("my notes.txt", 1, binary));
        std::string side = slurp_file("foldinfo/my notes.ftxt");
        // Only the text form opens with this marker, so its absence shows that the binary form was
        // really written.
        EXPECT_EQ(side.rfind("**DO_NOT_EDIT**\r\n", 0) == 0, !binary);

        buf_rec* again = restart_and_read("my notes.txt");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(folds_of(again), NESTED);
        EXPECT_EQ(relations_of(again), before);
        // Putting folds and relations back while reading is not a change the user would have to
        // save.
        EXPECT_EQ(again->info_changed, 0);
    }
}

// The binary form holds a relation whose link id fits 16 bits; one from
// above (made by an older editor) is written in the text form, which holds it.
TEST_F(FoldInfo, ASideFileWithARelationIsBinaryWhileItsIdsFit) {
    // 32767 is the largest signed 16-bit number, so 32768 is the first id that needs the text
    // form.
    const struct {
        int link_id;
        bool binary;
    } cases[] = {{1, true}, {32767, true}, {32768, false}, {643709703, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link_id);
        buf_rec* b = buffer(numbered(10), "t.c");
        // This id fits in every case, so one relation beyond the limit is enough to turn the whole
        // side file to text.
        add_link(b, 1, "a.c", 5);
        add_link(b, 3, "a.c", c.link_id);
        ASSERT_TRUE(write("t.c", 1, true));
        std::string side = slurp_file("foldinfo/t.fc");
        EXPECT_EQ(side.rfind("**DO_NOT_EDIT**\r\n", 0) != 0, c.binary);
        // A relation is written as its line, its id and the slot of its file name, in readable
        // digits in both forms, so one search serves for both.
        EXPECT_NE(side.find("3 " + std::to_string(c.link_id) + " 0\r\n"), std::string::npos);
        buf_rec* again = restart_and_read("t.c");
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->lrelate_cnt, 2);
        EXPECT_EQ(again->first_lrelate->next->link_id, c.link_id);
    }
}

TEST_F(FoldInfo, TheFormsByteForByte) {
    buf_rec* b = buffer(numbered(3), "t.c");
    make_folds(b, {{0, 2}});
    ASSERT_TRUE(write("t.c", 1, true));
    const std::string hashes = "**LINE_HASHES**\r\n3 a6813d77\r\nXPBWv/x1vkocdVVW\r\n";
    EXPECT_EQ(slurp_file("foldinfo/t.fc"), std::string("\x03\0\x01\0\0\0\x02\0\0\0\0\0\0\0", 14) + hashes);
    // The first write cleared the flag, and it is set again so that the second one saves in the
    // same way.
    b->text_changed = 1;
    ASSERT_TRUE(write("t.c", 1, false));
    // After the marker come the line count, the fold count, the fold's line and size, and then the
    // counts of file names, word relations and links. The line hashes behind them are the same in
    // both forms.
    EXPECT_EQ(slurp_file("foldinfo/t.fc"), "**DO_NOT_EDIT**\r\n3\r\n1\r\n0\r\n2\r\n0\r\n0\r\n0\r\n" + hashes);

    // With ten lines the count itself holds the value of a line feed, and the expected bytes have
    // it behind a carriage return. File names and relations stand in the binary form as text
    // lines, each group behind its count.
    b = buffer(numbered(10), "t.c");
    make_folds(b, {{0, 2}});
    add_link(b, 1, "a.c", 5);
    add_word(b, 2, "w");
    ASSERT_TRUE(write("t.c", 1, true));
    EXPECT_EQ(older_fields(slurp_file("foldinfo/t.fc")),
              std::string("\x0d\x0a\0\x01\0\0\0\x02\0\x01\0", 11) + "a.c\r\n" + std::string("\x01\0", 2) +
                  "2 w\r\n" + std::string("\x01\0", 2) + "1 5 0\r\n");
}

TEST_F(FoldInfo, BinaryWordsHoldingLineEndsAndBlanksReadBack) {
    // The bytes of these numbers are carriage returns, line feeds, tabs, blanks and 0x1A, in the
    // low and in the high half. A reader that skipped blanks, took line ends or stopped at such a
    // byte would lose its place.
    const fold_list folds = {{0x0A0D, 0x0D}, {0x0D0A, 0x0920}, {0x1A09, 0x0A}};
    buf_rec* b = buffer(numbered(0x200A), "w.txt");
    make_folds(b, folds);
    ASSERT_TRUE(write("w.txt", 1, true));
    std::string side = slurp_file("foldinfo/w.ftxt");
    // Were the file written as text, the test would prove nothing about binary words.
    ASSERT_NE(side[0], '*');
    buf_rec* again = restart_and_read("w.txt");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(folds_of(again), folds);
}

// The marker of the text form begins with a star as well, so the reader cannot decide on the first
// byte alone.
TEST_F(FoldInfo, BinaryFileStartingWithAStarIsNotTakenForText) {
    buf_rec* b = buffer(numbered(42), "s.txt");  // line count 42 is '*'
    make_folds(b, {{3, 4}});
    ASSERT_TRUE(write("s.txt", 1, true));
    ASSERT_EQ(slurp_file("foldinfo/s.ftxt")[0], '*');
    buf_rec* again = restart_and_read("s.txt");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(folds_of(again), (fold_list{{3, 4}}));
}

TEST_F(FoldInfo, NumbersPastSixteenBitsAreWrittenAsText) {
    buf_rec* b = buffer(numbered(40000), "big.txt");
    make_folds(b, {{35000, 10}});
    ASSERT_TRUE(write("big.txt", 1, true));
    EXPECT_EQ(slurp_file("foldinfo/big.ftxt").rfind("**DO_NOT_EDIT**", 0), 0u);
    buf_rec* again = restart_and_read("big.txt");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(folds_of(again), (fold_list{{35000, 10}}));
}

TEST_F(FoldInfo, RelationsBetweenTwoFilesAfterSaveAll) {
    buffer(numbered(5), "one file.txt");
    buf_rec* one = on_buf;
    buf_rec* two = harness_extra_buffer(numbered(6), "two.txt");
    two->text_changed = 1;
    add_link(one, 2, "two.txt", 11);
    add_link(two, 4, "one file.txt", 11);
    make_folds(two, {{3, 2}});
    // Each of the two buffers asks two questions, for the name and for optimizing, and Enter takes
    // the default in each.
    ASSERT_TRUE(write("", 0, true, "\r\r\r\r"));  // each own name, no optimizing

    harness_start(25, 80);
    harness_buffer({});
    for (const char* name : {"one file.txt", "two.txt"}) ASSERT_TRUE(read_with(name, buf_cnt));
    // Buffer 1 is the empty one that harness_buffer made, so the two files get the numbers 2 and 3
    // in the order they are read.
    EXPECT_EQ(relations_of(buf_by_number(2)), std::vector<std::string>{"link 11 to two.txt at 2"});
    EXPECT_EQ(relations_of(buf_by_number(3)), std::vector<std::string>{"link 11 to one file.txt at 4"});
    EXPECT_EQ(folds_of(buf_by_number(3)), (fold_list{{3, 2}}));
}

// A side file lives beside its file: in that directory's foldinfo/ when it
// is a real directory (a link to one elsewhere is not followed), else in the
// directory itself; the current directory gets nothing.
TEST_F(FoldInfo, SideFileLivesBesideItsFile) {
    const struct {
        const char* what;
        const char* foldinfo;  // what src/foldinfo is
        const char* side;
    } cases[] = {
        {"no foldinfo there", "", "src/main.fc"},
        {"a foldinfo there", "dir", "src/foldinfo/main.fc"},
        {"foldinfo there a link", "link", "src/main.fc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* d : {"src", "elsewhere"}) {
            // Both directories are made afresh for every case; remove_all deletes a link itself
            // and not what it points to.
            fs::remove_all(d);
            fs::create_directory(d);
        }
        if (std::string(c.foldinfo) == "dir") fs::create_directory("src/foldinfo");
        // The target is relative to src, where the link lies, so it reaches the directory
        // elsewhere at the top.
        if (std::string(c.foldinfo) == "link") fs::create_directory_symlink("../elsewhere", "src/foldinfo");
        buf_rec* b = buffer(numbered(8), "src/main.c");
        make_folds(b, {{2, 3}});
        ASSERT_TRUE(write("src/main.c", 1, false));
        EXPECT_EQ(older_fields(slurp_file(c.side)), "**DO_NOT_EDIT**\r\n8\r\n1\r\n2\r\n3\r\n0\r\n0\r\n0\r\n");
        // SetUp made a foldinfo/ in the current directory, yet a file in src must not use it.
        EXPECT_FALSE(fs::exists("foldinfo/main.fc"));
        EXPECT_FALSE(fs::exists("main.fc"));
        EXPECT_TRUE(fs::is_empty("elsewhere"));
        buf_rec* again = restart_and_read("src/main.c");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(folds_of(again), (fold_list{{2, 3}}));

        // The same file without folds: the side file just written must be found again in its place
        // and removed.
        buffer(numbered(8), "src/main.c");  // nothing to record: the side file goes
        ASSERT_TRUE(write("src/main.c", 1, false));
        EXPECT_FALSE(fs::exists(c.side));
        EXPECT_TRUE(fs::is_empty("elsewhere"));
    }
}

// In a work tree, one foldinfo/ at its top keeps the side file of a file
// deep in it, under the file's path, and the file's directory gets nothing.
TEST_F(FoldInfo, TheTopFoldinfoOfAWorkTreeKeepsEverySideFile) {
    // An empty .git directory is enough to mark the top of a work tree.
    fs::create_directory(".git");
    fs::create_directories("src/lib");
    buf_rec* b = buffer(numbered(8), "src/lib/main.c");
    make_folds(b, {{2, 3}});
    ASSERT_TRUE(write("src/lib/main.c", 1, false));
    EXPECT_EQ(older_fields(slurp_file("foldinfo/src/lib/main.fc")),
              "**DO_NOT_EDIT**\r\n8\r\n1\r\n2\r\n3\r\n0\r\n0\r\n0\r\n");
    std::vector<std::string> in_lib;
    for (const auto& e : fs::directory_iterator("src/lib")) in_lib.push_back(e.path().filename().string());
    // Neither a side file nor a foldinfo/ of its own may appear next to main.c.
    EXPECT_EQ(in_lib, std::vector<std::string>{"main.c"});
    buf_rec* again = restart_and_read("src/lib/main.c");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(folds_of(again), (fold_list{{2, 3}}));
}

TEST_F(FoldInfo, FilesOfOneBaseNameInTwoDirectoriesKeepTheirOwnFolds) {
    // Both side files would be called main.fc, so a single place keyed by base name would let the
    // second save overwrite the folds of the first.
    const std::pair<const char*, fold_list> files[] = {{"a/main.c", {{1, 2}}}, {"b/main.c", {{4, 3}}}};
    for (const auto& [name, folds] : files) {
        fs::create_directory(fs::path(name).parent_path());
        buf_rec* b = buffer(numbered(8), name);
        make_folds(b, folds);
        ASSERT_TRUE(write(name, 1, true));
    }
    for (const auto& [name, folds] : files) {
        SCOPED_TRACE(name);
        buf_rec* again = restart_and_read(name);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(folds_of(again), folds);
    }
    // There is no work tree here, so the foldinfo/ of the current directory plays no part for
    // files in a and b.
    EXPECT_TRUE(fs::is_empty("foldinfo"));
}

// Older versions kept the side file of src/main.c in the current directory:
// it is still read, and moved beside the file at the next save, unless the
// current directory's own main.c owns it.
TEST_F(FoldInfo, ASideFileWhereOlderVersionsKeptItIsReadAndMoved) {
    const std::string side = "**DO_NOT_EDIT**\r\n8\r\n1\r\n2\r\n3\r\n0\r\n0\r\n0\r\n";
    for (const char* old_place : {"foldinfo/main.fc", "main.fc"}) {
        for (bool own_main : {false, true}) {
            SCOPED_TRACE(std::string(old_place) + (own_main ? ", main.c here" : ""));
            fs::remove_all("src");
            fs::create_directory("src");
            fs::remove("main.c");
            if (own_main) spill("main.c", "mine\n");
            std::string text;
            // The text has the eight lines the side file speaks of, so the read brings no line
            // count warning that would wait for a key.
            for (const std::string& l : numbered(8)) text += l + "\n";
            spill("src/main.c", text);
            spill(old_place, side);
            buf_rec* again = restart_and_read("src/main.c");
            ASSERT_NE(again, nullptr);
            // When main.c exists here the old side file belongs to it, and src/main.c must come up
            // without folds.
            EXPECT_EQ(folds_of(again), own_main ? fold_list() : fold_list({{2, 3}}));
            again->text_changed = 1;
            ASSERT_TRUE(write("src/main.c", 1, false));
            // A side file that was taken over disappears from its old place at the save. One that
            // belongs to the other main.c stays, and nothing is written beside src/main.c, which
            // has no folds then.
            EXPECT_EQ(fs::exists(old_place), own_main);
            EXPECT_EQ(fs::exists("src/main.fc"), !own_main);
            if (!own_main) {
                EXPECT_EQ(older_fields(slurp_file("src/main.fc")), side);
            }
            fs::remove(old_place);
        }
    }
}

// Only a file that parses as a side file is replaced or removed as one: a
// user's own file, a directory or a link of that name is left as it is, and
// the folds are not saved, with a notice, the buffer still changed.
TEST_F(FoldInfo, ANameTakenByAnotherFileIsNeverReplacedOrRemoved) {
    const std::string fortran = "      PROGRAM HELLO\n      PRINT *, 'HI'\n      END\n";
    const struct {
        const char* what;
        const char* text_file;
        const char* taken;  // the side file's name, taken
        const char* kind;   // "file", "dir" or "link"
        bool in_foldinfo;   // foldinfo/ exists
        bool folds;
    } cases[] = {
        {"Fortran source beside prog", "prog", "prog.f", "file", false, true},
        {"the same, nothing to record", "prog", "prog.f", "file", false, false},
        {"the user's notes.ftxt", "notes.txt", "notes.ftxt", "file", false, true},
        {"a file in foldinfo/", "prog", "foldinfo/prog.f", "file", true, true},
        {"the same, nothing to record", "prog", "foldinfo/prog.f", "file", true, false},
        {"a directory", "prog", "prog.f", "dir", false, true},
        {"a link to the user's file", "prog", "prog.f", "link", false, true},
        {"a link, nothing to record", "prog", "prog.f", "link", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.taken);
        fs::remove_all("foldinfo");
        for (const char* p : {"prog.f", "notes.ftxt", "mine.f"}) fs::remove_all(p);
        // SetUp made foldinfo/, and it was removed above, so that the side file's name falls
        // beside the text file unless the case wants otherwise.
        if (c.in_foldinfo) fs::create_directory("foldinfo");
        std::string kind = c.kind;
        if (kind == "file") {
            spill(c.taken, fortran);
            // An unusual mode, so the check below can tell an untouched file from one replaced by
            // a new file with the same bytes.
            fs::permissions(c.taken, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        if (kind == "dir") fs::create_directory(c.taken);
        if (kind == "link") {
            spill("mine.f", fortran);
            fs::create_symlink("mine.f", c.taken);
        }
        buf_rec* b = buffer(numbered(6), c.text_file);
        // Pretends that folds have changed since the last save, so the test can see whether the
        // write clears this.
        b->info_changed = 1;
        if (c.folds) make_folds(b, {{1, 2}});
        bytes_reset();
        // The blank dismisses the notice that the folds were not saved.
        ASSERT_TRUE(write(c.text_file, 1, true, " "));
        // The text is saved in every case; only the folds are held back.
        EXPECT_EQ(slurp_file(c.text_file), "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\n");
        EXPECT_EQ(b->text_changed, 0);
        // The flag stays set while there are folds that could not be saved, and is cleared when
        // there was nothing to record.
        EXPECT_EQ(b->info_changed, c.folds ? 1 : 0);
        std::string notice = std::string(c.taken) + " is not a fold file; folds not saved";
        EXPECT_EQ(bytes_written().find(notice) != std::string::npos, c.folds);
        if (kind == "file") {
            EXPECT_EQ(slurp_file(c.taken), fortran);
            EXPECT_EQ(fs::status(c.taken).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        if (kind == "dir") {
            EXPECT_TRUE(fs::is_directory(c.taken) && fs::is_empty(c.taken));
        }
        if (kind == "link") {
            EXPECT_TRUE(fs::is_symlink(c.taken));
            EXPECT_EQ(slurp_file("mine.f"), fortran);
        }
    }
}

TEST_F(FoldInfo, NothingToRecordRemovesTheSideFileFromBothPlaces) {
    // Both files parse as side files, which is what allows them to be removed; compare the test
    // above.
    spill("foldinfo/plain.ftxt", "**DO_NOT_EDIT**\n1\n0\n0\n0\n0\n");
    spill("plain.ftxt", "**DO_NOT_EDIT**\n1\n0\n0\n0\n0\n");
    buffer({"a"}, "plain.txt");
    ASSERT_TRUE(write("plain.txt", 1, true));
    EXPECT_FALSE(fs::exists("foldinfo/plain.ftxt"));
    EXPECT_FALSE(fs::exists("plain.ftxt"));
}

TEST_F(FoldInfo, InfoOnlyWriteKeepsTheTextFile) {
    spill("i.txt", "on disk\n");
    buf_rec* b = buffer(numbered(4), "i.txt");
    b->text_changed = 0;
    b->info_changed = 1;
    make_folds(b, {{0, 3}});
    // With only the folds changed, the first Enter agrees to save just those and the second takes
    // the buffer's own name. The lines in the buffer differ from those on disk, so a write of the
    // text would show below.
    ASSERT_TRUE(write("", 1, false, "\r\r"));  // just save that, own name
    EXPECT_EQ(slurp_file("i.txt"), "on disk\n");
    EXPECT_EQ(older_fields(slurp_file("foldinfo/i.ftxt")),
              "**DO_NOT_EDIT**\r\n4\r\n1\r\n0\r\n3\r\n0\r\n0\r\n0\r\n");
    EXPECT_EQ(b->info_changed, 0);
}

TEST_F(FoldInfo, BlockWriteNumbersFromTheBlockAndTakesOnlyItsRelations) {
    buf_rec* b = buffer(numbered(12), "whole.txt");
    make_folds(b, {{4, 2}, {9, 1}});
    add_word(b, 5, "inside");
    add_word(b, 10, "outside");
    mark_blok(b, text_line(b, 3), 1, 0);
    mark_blok(b, text_line(b, 7), 2, 0);
    ASSERT_TRUE(write("part.txt", 2, false));
    EXPECT_EQ(slurp_file("part.txt"), "line 3\nline 4\nline 5\nline 6\nline 7\n");
    EXPECT_EQ(older_fields(slurp_file("foldinfo/part.ftxt")),
              "**DO_NOT_EDIT**\r\n5\r\n1\r\n1\r\n2\r\n0\r\n1\r\n2 inside\r\n0\r\n");
}

TEST_F(FoldInfo, CapitalWWritesTheOtherForm) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "PL_ASCII" : "binary by default");
        buf_rec* b = buffer(numbered(5), "w.c");
        st.always_ascii = ascii;
        // The capital letter writes the form that is not the default: text normally, and binary
        // when always_ascii is set. The small letter below writes the default.
        make_folds(b, {{1, 2}});
        keys(":W\r\r");  // its own name, no optimizing
        run();
        bool text = slurp_file("foldinfo/w.fc").rfind("**DO_NOT_EDIT**", 0) == 0;
        EXPECT_EQ(text, !ascii);
        // Without a fresh change the second write would ask other questions than the two answered
        // here.
        b->text_changed = 1;
        keys(":w\r\r");
        run();
        text = slurp_file("foldinfo/w.fc").rfind("**DO_NOT_EDIT**", 0) == 0;
        EXPECT_EQ(text, ascii);
    }
}

TEST_F(FoldInfo, BlockWithoutFoldsOrRelationsRemovesTheTargetsSideFile) {
    // A side file from an earlier part.txt would put folds on lines it was not made for. The block
    // holds no fold of its own, as the buffer's only one lies before it, so the old file has to
    // go.
    spill("foldinfo/part.ftxt", "**DO_NOT_EDIT**\n2\n0\n0\n0\n0\n");
    buf_rec* b = buffer(numbered(6), "whole.txt");
    make_folds(b, {{0, 1}});
    mark_blok(b, text_line(b, 2), 1, 0);
    mark_blok(b, text_line(b, 3), 2, 0);
    ASSERT_TRUE(write("part.txt", 2, true));
    EXPECT_EQ(slurp_file("part.txt"), "line 2\nline 3\n");
    EXPECT_FALSE(fs::exists("foldinfo/part.ftxt"));
}

TEST_F(FoldInfo, InsertedFileBringsItsOwnFoldsAndKeepsTheBuffersOwn) {
    buf_rec* b = buffer(numbered(6), "ins.txt");
    make_folds(b, {{1, 2}});
    add_word(b, 4, "mine");
    ASSERT_TRUE(write("ins.txt", 1, true));

    buf_rec* host = buffer({"h0", "h1", "h2", "h3"}, "host.txt");
    make_folds(host, {{0, 1}});
    add_word(host, 3, "hosts");
    on_line = nth_line(host, 1);  // h2: the fold hides h1
    // The hidden line h1 is not counted among the lines on the screen, so h2 is number 1 here but
    // number 2 in the text.
    on_lnum = sy = 1;
    ASSERT_TRUE(read_with("ins.txt", on_bnum));
    // The six lines go in after h2 and take the numbers 3 to 8. The file's fold moves from 1 to 4
    // and its word from 4 to 7, while the buffer's fold at 0 stays and its word on h3 moves from 3
    // to 9.
    EXPECT_EQ(folds_of(host), (fold_list{{0, 1}, {4, 2}}));
    EXPECT_EQ(relations_of(host), (std::vector<std::string>{"word hosts at 9", "word mine at 7"}));
    EXPECT_EQ(host->text_changed, 1);
}

// A file inserted after it changed: its folds and relations follow their
// lines among the inserted ones, and the buffer's own stay where they were.
TEST_F(FoldInfo, AChangedInsertedFileFollowsItsLines) {
    buf_rec* b = buffer(numbered(6), "ins.txt");
    make_folds(b, {{1, 2}});
    add_word(b, 4, "mine");
    ASSERT_TRUE(write("ins.txt", 1, true));
    // One line more at the top than when the folds were saved, with the old side file still in
    // place.
    spill("ins.txt", "new\nline 0\nline 1\nline 2\nline 3\nline 4\nline 5\n");

    buf_rec* host = buffer({"h0", "h1", "h2", "h3"}, "host.txt");
    make_folds(host, {{0, 1}});
    add_word(host, 3, "hosts");
    on_line = nth_line(host, 1);  // h2: the fold hides h1
    on_lnum = sy = 1;
    ASSERT_TRUE(read_with("ins.txt", on_bnum, " "));
    EXPECT_NE(bytes_written().find("ins.txt changed since its folds were saved: 1 fold follows it"),
              std::string::npos);
    // Seven lines now go in from number 3 on. The fold's line is number 2 in the changed file and
    // so 5 in the buffer, its word is 5 there and 8 here, and h3 moves from 3 to 10.
    EXPECT_EQ(folds_of(host), (fold_list{{0, 1}, {5, 2}}));
    EXPECT_EQ(relations_of(host), (std::vector<std::string>{"word hosts at 10", "word mine at 8"}));
}

TEST_F(FoldInfo, AWordReadLeadsToOneLine) {
    spill("dup.txt", "a\nb\nc\n");
    spill("foldinfo/dup.ftxt", "**DO_NOT_EDIT**\n3\n0\n0\n3\n0 w\n1 v\n2 w\n0\n");
    buf_rec* host = buffer({"h0", "h1"}, "host.txt");
    add_word(host, 0, "w");
    add_word(host, 1, "u");
    ASSERT_TRUE(read_with("dup.txt", on_bnum));  // after h0
    // A word already in the buffer moves to the line that is read last: "w" leaves h0, passes over
    // the file's line a and ends on c, number 3. "u" does not occur in the file and only moves
    // down with h1, from 1 to 4.
    EXPECT_EQ(relations_of(host), (std::vector<std::string>{"word u at 4", "word v at 2", "word w at 3"}));
}

TEST_F(FoldInfo, LineCountMismatchWarnsAndShiftsTheFolds) {
    buf_rec* b = buffer(numbered(6), "m.txt");
    make_folds(b, {{2, 2}});
    ASSERT_TRUE(write("m.txt", 1, false));
    spill("foldinfo/m.ftxt", older_fields(slurp_file("foldinfo/m.ftxt")));  // as older versions wrote it
    spill("m.txt", "extra\nline 0\nline 1\nline 2\nline 3\nline 4\nline 5\n");
    buf_rec* again = restart_and_read("m.txt", " ");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(bytes_written().find("Warning...line count mismatch in snap file [6/7]"), std::string::npos);
    EXPECT_EQ(folds_of(again), (fold_list{{3, 2}}));
}

// A side file of today follows its lines: the fold stays on the line it was
// made on, and one line says what happened, in place of the warning.
TEST_F(FoldInfo, AChangedFileKeepsItsFoldsOnTheirLines) {
    buf_rec* b = buffer(numbered(6), "m.txt");
    make_folds(b, {{2, 2}, {4, 1}});
    ASSERT_TRUE(write("m.txt", 1, false));
    // The new line stands at number 2, so the headings at 2 and 4 are now 3 and 5. Both folds keep
    // their sizes.
    spill("m.txt", "line 0\nline 1\nnew\nline 2\nline 3\nline 4\nline 5\n");
    buf_rec* again = restart_and_read("m.txt", " ");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(bytes_written().find("m.txt changed since its folds were saved: 2 folds follow it"),
              std::string::npos);
    EXPECT_EQ(bytes_written().find("line count mismatch"), std::string::npos);
    EXPECT_EQ(folds_of(again), (fold_list{{3, 2}, {5, 1}}));
}

// Damaged side files restore nothing, say so, and never crash.
TEST_F(FoldInfo, DamagedSideFilesRestoreNothing) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated in the folds", "**DO_NOT_EDIT**\n10\n2\n1\n"},
        {"negative fold count", "**DO_NOT_EDIT**\n10\n-1\n0\n0\n0\n"},
        {"huge fold count", "**DO_NOT_EDIT**\n10\n2000000000\n1\n2\n"},
        {"number past int", "**DO_NOT_EDIT**\n99999999999999\n0\n0\n0\n0\n"},
        {"fold past the end", "**DO_NOT_EDIT**\n10\n1\n8\n5\n0\n0\n0\n"},
        {"folds out of order", "**DO_NOT_EDIT**\n10\n2\n5\n1\n1\n1\n0\n0\n0\n"},
        {"empty fold", "**DO_NOT_EDIT**\n10\n1\n2\n0\n0\n0\n0\n"},
        {"slot outside the names", "**DO_NOT_EDIT**\n10\n0\n1\na.c\n0\n1\n3 4 1\n"},
        {"relation count, no relations", "**DO_NOT_EDIT**\n10\n0\n0\n0\n7\n"},
        {"not a number", "**DO_NOT_EDIT**\n10\nx\n"},
        {"binary truncated", std::string("\x0a\0\x01\0\x02", 5)},
        {"binary negative count", std::string("\x0a\0\xff\xff", 4)},
        {"binary name without its line end", std::string("\x0a\0\0\0\x01\0abc", 9)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        side_file parsed;
        // Each case is tried twice, directly on the parser and then through a whole read in the
        // editor.
        EXPECT_FALSE(parse_side_file(c.bytes, parsed));
        // Ten lines match the count most cases give, so the warning comes from the damage and not
        // from a mismatch.
        spill("d.txt", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
        spill("foldinfo/d.ftxt", c.bytes);
        buf_rec* again = restart_and_read("d.txt", " ");
        ASSERT_NE(again, nullptr);
        EXPECT_NE(bytes_written().find("Warning...snap file damaged, nothing restored"), std::string::npos);
        EXPECT_EQ(again->snap_cnt + again->lrelate_cnt + again->wrelate_cnt, 0);
        EXPECT_EQ(check_records(), "");
    }
}

// Numbers of a side file are taken up to the largest int and refused past it
// (and past the lines the file has), never wrapped.
TEST_F(FoldInfo, SideFileNumbersAtAndPastTheLimits) {
    // The line of a relation need only fit an int, so 2147483647 is taken in a file of 10 lines. A
    // fold is held to the line count: 2147483645 + 1 is still below 2147483647, while a size of
    // 2147483647 from the same line would overflow if it were simply added.
    const struct {
        const char* what;
        std::string bytes;
        bool taken;
    } cases[] = {
        {"word relation on the largest line", "**DO_NOT_EDIT**\n10\n0\n0\n1\n2147483647 w\n0\n", true},
        {"word relation past it", "**DO_NOT_EDIT**\n10\n0\n0\n1\n2147483648 w\n0\n", false},
        {"word relation far past it", "**DO_NOT_EDIT**\n10\n0\n0\n1\n99999999999999999999 w\n0\n", false},
        {"link id at the limits", "**DO_NOT_EDIT**\n10\n0\n1\na.c\n0\n1\n-2147483648 2147483647 0\n", true},
        {"link id below them", "**DO_NOT_EDIT**\n10\n0\n1\na.c\n0\n1\n3 -2147483649 0\n", false},
        {"line count the largest, fold at its end", "**DO_NOT_EDIT**\n2147483647\n1\n2147483645\n1\n0\n0\n0\n", true},
        {"fold reaching past the largest line", "**DO_NOT_EDIT**\n2147483647\n1\n2147483645\n2147483647\n0\n0\n0\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        side_file parsed;
        EXPECT_EQ(parse_side_file(c.bytes, parsed), c.taken);
    }
}

// A seeded run of damaged copies of good side files: whatever the reader
// takes must describe folds inside the lines read.
TEST_F(FoldInfo, SurvivesASeededRunOfDamage) {
    buf_rec* b = buffer(numbered(30), "f.txt");
    make_folds(b, {{1, 5}, {2, 2}, {10, 3}, {20, 8}, {21, 2}});
    add_word(b, 3, "w");
    add_link(b, 12, "x y.c", 3);
    ASSERT_TRUE(write("f.txt", 1, true));
    std::string binary = slurp_file("foldinfo/f.ftxt");
    b->text_changed = 1;
    ASSERT_TRUE(write("f.txt", 1, false));
    std::string text = slurp_file("foldinfo/f.ftxt");

    // The seed is fixed, so a failing round comes back with the same bytes in the next run.
    std::mt19937 rng(20261222);
    // Numbers at the edges of 16 and 32 bits, negative ones and zero, to be put where the file has
    // counts, lines or sizes.
    const std::string hostile[] = {"-1", "-32768", "32767", "65535", "2147483647", "99999", "0"};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = round % 2 ? binary : text;
        switch (rng() % 4) {
            // Cuts the file at a random place; the remainder is always shorter than the whole.
            case 0:
                bytes.resize(rng() % bytes.size());
                break;
            // Flips one to three single bits.
            case 1:
                for (int flips = 1 + rng() % 3; flips > 0; --flips)
                    bytes[rng() % bytes.size()] ^= char(1 << (rng() % 8));
                break;
            // Puts a number in place of one to four bytes, so everything behind it may shift. Near
            // the end, replace takes only the bytes that are left.
            case 2: {
                size_t at = rng() % bytes.size();
                bytes.replace(at, 1 + rng() % 4, hostile[rng() % 7]);
                break;
            }
            // Sets two neighbouring bytes, enough to turn a binary word into a very large or a
            // negative one. The range ends one byte early so that at + 1 stays inside.
            default: {
                size_t at = rng() % (bytes.size() - 1);
                bytes[at] = char(rng() % 2 ? 0xff : 0x80);
                bytes[at + 1] = char(rng() % 2 ? 0x7f : 0xff);
                break;
            }
        }
        side_file s;
        // Refusing a damaged copy is always right; only one that is accepted has to satisfy the
        // checks below.
        if (parse_side_file(bytes, s)) {
            for (size_t i = 0; i < s.sline.size(); ++i) {
                ASSERT_GE(s.sline[i], 0);
                ASSERT_GE(s.ssize[i], 1);
                // The last line a fold hides is its heading plus its size, and that number must
                // still be a line of the file.
                ASSERT_LT(s.sline[i] + s.ssize[i], s.line_count);
            }
            // The cast turns a negative slot into a huge number, so the one comparison catches
            // both ends of the range.
            for (const auto& l : s.links) ASSERT_LT(static_cast<size_t>(l.slot), s.names.size());
        }
        // Every twentieth copy also goes through a restart and a whole read, with the undamaged
        // f.txt beside it.
        if (round % 20 != 0) continue;
        spill("foldinfo/f.ftxt", bytes);
        restart_and_read("f.txt", std::string(4, ' '));  // a notice or two may wait
        // Whatever was restored or refused, the records of lines, folds and relations must still
        // agree with each other.
        ASSERT_EQ(check_records(), "") << "round " << round;
    }
}

}  // namespace
