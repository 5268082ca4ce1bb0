// Folds and relations following their lines after another program changed
// the file: the line diff alone, then side files written for one text and
// read back onto another, in both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats.h"
#include "line_diff.h"
#include "records_by_hand.h"
#include "relate_records.h"
#include "snap_records.h"
#include "store.h"
#include "store_fixture.h"
#include "text_io.h"

namespace {

using lines = std::vector<std::string>;

std::vector<uint32_t> hashed(const lines& text) {
    std::vector<uint32_t> out;
    for (const std::string& t : text) out.push_back(line_hash(0, t.data(), static_cast<int>(t.size())));
    return out;
}

// Matched lines are equal and keep their order.
void expect_sound(const lines& before, const lines& after, const std::vector<int>& map) {
    ASSERT_EQ(map.size(), before.size());
    int last = -1;
    for (size_t i = 0; i < map.size(); ++i) {
        if (map[i] < 0) continue;
        ASSERT_LT(map[i], static_cast<int>(after.size()));
        EXPECT_GT(map[i], last) << "line " << i;
        EXPECT_EQ(before[i], after[static_cast<size_t>(map[i])]) << "line " << i;
        last = map[i];
    }
}

struct diff_case {
    const char* what;
    lines before, after;
    std::vector<int> map;
};

TEST(LineDiff, MatchesLinesThatStay) {
    const std::vector<diff_case> cases = {
        {"same", {"a", "b", "c"}, {"a", "b", "c"}, {0, 1, 2}},
        {"added above", {"a", "b"}, {"x", "y", "a", "b"}, {2, 3}},
        {"removed between", {"a", "b", "c", "d"}, {"a", "d"}, {0, -1, -1, 1}},
        {"replaced", {"a", "b", "c"}, {"a", "B", "c"}, {0, -1, 2}},
        {"all new", {"a", "b"}, {"x", "y"}, {-1, -1}},
        {"emptied", {"a", "b"}, {}, {-1, -1}},
        {"from nothing", {}, {"a"}, {}},
        {"repeated lines only", {"}", "", "}", "", "}"}, {"}", "}", "", "}"}, {0, -1, 1, 2, 3}},
        {"blocks swapped",
         {"a", "b", "c", "x", "y", "z"},
         {"x", "y", "z", "a", "b", "c"},
         {-1, -1, -1, 0, 1, 2}},
        {"a repeated first line taken at the start",
         {"{", "f", "}", "{", "g", "}"},
         {"{", "new", "}", "{", "f", "}", "{", "g", "}"},
         {0, 4, 5, 6, 7, 8}},
        {"unique lines anchor a move",
         {"a", "x", "b", "c", "y"},
         {"b", "c", "x", "a", "y"},
         {-1, -1, 0, 1, 4}},
    };
    for (const diff_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> map = match_lines(hashed(c.before), hashed(c.after));
        EXPECT_EQ(map, c.map);
        expect_sound(c.before, c.after, map);
    }
}

// Random edits of a text of unique lines: every line left alone is found
// where it went, whatever was added, removed or replaced around it; and on
// texts of few distinct lines the match stays sound.
TEST(LineDiff, RandomEditsKeepEveryLineLeftAlone) {
    std::mt19937 rng(25);
    for (int round = 0; round < 300; ++round) {
        int n = static_cast<int>(rng() % 60);
        lines before;
        for (int i = 0; i < n; ++i) before.push_back("line " + std::to_string(i));
        lines after;
        std::vector<int> expected(before.size(), -1);
        int fresh = 0;
        for (int i = 0; i < n; ++i) {
            unsigned roll = rng() % 10;
            if (roll == 0) continue;  // removed
            if (roll == 1) after.push_back("new " + std::to_string(fresh++));
            if (roll == 2) {  // replaced
                after.push_back("edit " + std::to_string(fresh++));
                continue;
            }
            expected[static_cast<size_t>(i)] = static_cast<int>(after.size());
            after.push_back(before[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(match_lines(hashed(before), hashed(after)), expected) << "round " << round;

        lines few_a, few_b;
        for (int i = 0; i < n; ++i) few_a.push_back(std::string(1, static_cast<char>('a' + rng() % 3)));
        for (int i = 0; i < n; ++i) few_b.push_back(std::string(1, static_cast<char>('a' + rng() % 3)));
        expect_sound(few_a, few_b, match_lines(hashed(few_a), hashed(few_b)));
    }
}

// Side files travel between machines and versions: a line's hash never
// changes, whatever its length (short, whole words, a tail).
TEST(LineDiff, HashIsTheSameEverywhere) {
    const std::string s = "The quick brown fox jumps over the lazy dog, 0123456789";
    uint32_t all = 0;
    for (int n = 0; n <= static_cast<int>(s.size()); ++n) all = all * 31 + line_hash(n % 5, s.data(), n);
    EXPECT_EQ(all, 0x0da75c75u);
    EXPECT_EQ(line_hash(0, "", 0), 0x3f8bf638u);
    EXPECT_EQ(line_hash(3, "x", 1), 0xc4c8986du);
}

// The hash is of what the editor holds: the indent as a count and the text.
TEST(LineDiff, HashTellsIndentAndTextApart) {
    EXPECT_EQ(line_hash(4, "x", 1), line_hash(4, "x", 1));
    EXPECT_NE(line_hash(4, "x", 1), line_hash(0, "x", 1));
    EXPECT_NE(line_hash(0, "abcdefgh1", 9), line_hash(0, "abcdefgh2", 9));
    EXPECT_NE(line_hash(0, "", 0), line_hash(0, " ", 1));
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string text_of(const line_rec* l) { return line_text(l); }

// The hashes of text as a buffer holds it: leading blanks as the indent.
std::vector<uint32_t> held_hashes(const lines& text) {
    std::vector<uint32_t> out;
    for (const std::string& t : text) {
        size_t blanks = t.find_first_not_of(' ');
        if (blanks == std::string::npos) blanks = t.size();
        out.push_back(
            line_hash(static_cast<int>(blanks), t.data() + blanks, static_cast<int>(t.size() - blanks)));
    }
    return out;
}

// Each fold of buf in text order as "head .. last hidden line", indented by
// its depth.
void describe(const buf_rec* buf, const line_rec* first, const line_rec* last, int depth, lines& out) {
    for (const line_rec* l = first; l; l = l->next) {
        if (l->flags & L_SNAP) {
            const snap_rec* s = find_snap(buf, l);
            out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + text_of(l) + " .. " +
                          text_of(s->last_hidden));
            describe(buf, s->first_hidden, s->last_hidden, depth + 1, out);
        }
        if (l == last) break;
    }
}

lines folds_of(const buf_rec* buf) {
    lines out;
    describe(buf, buf->first_line, nullptr, 0, out);
    return out;
}

lines told;
int tell(const char* text, int) {
    told.emplace_back(text);
    return 0;
}

// A C file of three functions, each folded: visible lines 1, 5 and 10 head
// folds of 2, 3 and 2 lines.
const lines BASE = {"// top",  "int f1() {", "  one;", "}  // f1",   "",         "int f2() {", "  two;",
                    "  more;", "}  // f2",   "",       "int f3() {", "  three;", "}  // f3"};
const lines BASE_FOLDS = {"int f1() { .. }  // f1", "int f2() { .. }  // f2", "int f3() { .. }  // f3"};

lines with(lines text, size_t at, const lines& added) {
    text.insert(text.begin() + static_cast<long>(at), added.begin(), added.end());
    return text;
}

lines without(lines text, size_t at, size_t count) {
    text.erase(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + count));
    return text;
}

lines replaced(lines text, size_t at, const std::string& now) {
    text[at] = now;
    return text;
}

class FollowLines : public StoreDirTest {
   protected:
    // start(), with the notices caught.
    void begin(const lines& text) {
        start(text);
        told.clear();
        hooks.failure = tell;
    }

    void fold_base() {
        fold(buf, 10, 2);
        fold(buf, 5, 3);
        fold(buf, 1, 2);
    }

    bool write_side(buf_rec* b, const std::string& name, bool binary) {
        relate_index idx = index_relations(b);
        scnt = 0;
        int count = walk_written(whole_buffer(b), nullptr, idx);
        return write_side_file(b, name, count, idx, false, binary);
    }

    // A buffer of text as another program left it, with name's side file
    // read onto it.
    buf_rec* read_back(const lines& text, const std::string& name) {
        buf_rec* b = extra(text, "again.c");
        restore_side_file(b, name, true, b->first_line, b->last_line, nullptr, static_cast<int>(text.size()));
        return b;
    }
};

struct follow_case {
    const char* what;
    lines text;        // the file as read back
    lines folds;       // its folds then
    std::string said;  // the one notice
};

TEST_F(FollowLines, FoldsFollowTheirLines) {
    const std::string all = "t.c changed since its folds were saved: 3 folds follow it";
    const std::vector<follow_case> cases = {
        {"nothing changed", BASE, BASE_FOLDS, ""},
        {"added above", with(BASE, 0, {"#include <a.h>", "#include <b.h>"}), BASE_FOLDS, all},
        {"removed above", without(BASE, 0, 1), BASE_FOLDS, all},
        {"a function added between", with(BASE, 5, {"int g() {", "  g;", "}  // g", ""}), BASE_FOLDS, all},
        {"added inside", with(BASE, 7, {"  extra;", "  extra2;"}), BASE_FOLDS, all},
        {"removed inside", without(BASE, 7, 1), BASE_FOLDS, all},
        {"added after", with(BASE, 13, {"", "int f4() {", "}"}), BASE_FOLDS, all},
        {"head edited", replaced(BASE, 5, "int f2(int x) {"),
         (lines{"int f1() { .. }  // f1", "int f3() { .. }  // f3"}),
         "t.c changed: 2 folds follow it, 1 dropped"},
        {"end edited", replaced(BASE, 8, "}  // f2, done"),
         (lines{"int f1() { .. }  // f1", "int f2() { .. }  // f2, done", "int f3() { .. }  // f3"}), all},
        {"end removed", without(BASE, 8, 1),
         (lines{"int f1() { .. }  // f1", "int f2() { ..   more;", "int f3() { .. }  // f3"}), all},
        {"a function deleted", without(BASE, 5, 5),
         (lines{"int f1() { .. }  // f1", "int f3() { .. }  // f3"}),
         "t.c changed: 2 folds follow it, 1 dropped"},
        {"all its lines but the head deleted", without(BASE, 6, 4),
         (lines{"int f1() { .. }  // f1", "int f3() { .. }  // f3"}),
         "t.c changed: 2 folds follow it, 1 dropped"},
        {"functions reordered",
         (lines{"// top", "int f3() {", "  three;", "}  // f3", "", "int f1() {", "  one;", "}  // f1", "",
                "int f2() {", "  two;", "  more;", "}  // f2"}),
         (lines{"int f1() { .. }  // f1", "int f2() { .. }  // f2"}),
         "t.c changed: 2 folds follow it, 1 dropped"},
        {"emptied", {"x"}, {}, "t.c changed: 0 folds follow it, 3 dropped"},
    };
    for (int binary : {1, 0}) {
        for (const follow_case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (binary ? ", binary" : ", text"));
            begin(BASE);
            fold_base();
            ASSERT_EQ(folds_of(buf), BASE_FOLDS);
            ASSERT_TRUE(write_side(buf, "t.c", binary));
            told.clear();
            buf_rec* again = read_back(c.text, "t.c");
            EXPECT_EQ(folds_of(again), c.folds);
            EXPECT_EQ(told, c.said.empty() ? lines{} : lines{c.said});
            EXPECT_EQ(check_store(), "");
        }
    }
}

// A fold inside a fold: both follow, and one whose parent went stays; an
// inner fold never ends outside the fold around it.
TEST_F(FollowLines, NestedFoldsStayNested) {
    const lines text = {"// group {", "int f1() {", "  one;",     "}  // f1", "int f2() {",
                        "  two;",     "}  // f2",   "// group }", "tail"};
    const lines folded = {"// group { .. // group }", "  int f1() { .. }  // f1", "  int f2() { .. }  // f2"};
    const std::vector<follow_case> cases = {
        {"added above and inside",
         (lines{"new", "// group {", "int f1() {", "  one;", "  one more;", "}  // f1", "", "int f2() {",
                "  two;", "}  // f2", "// group }", "tail"}),
         folded, "t.c changed since its folds were saved: 3 folds follow it"},
        {"outer head edited", replaced(text, 0, "// group of two {"),
         (lines{"int f1() { .. }  // f1", "int f2() { .. }  // f2"}),
         "t.c changed: 2 folds follow it, 1 dropped"},
        {"outer end and inner end replaced by one line",
         (lines{"// group {", "int f1() {", "  one;", "}  // f1", "int f2() {", "  two;", "} // f2 and group",
                "tail"}),
         (lines{"// group { .. int f2() {", "  int f1() { .. }  // f1", "  int f2() { .. } // f2 and group"}),
         "t.c changed since its folds were saved: 3 folds follow it"},
    };
    for (const follow_case& c : cases) {
        SCOPED_TRACE(c.what);
        begin(text);
        fold(buf, 4, 2);
        fold(buf, 1, 2);
        fold(buf, 0, 3);
        ASSERT_EQ(folds_of(buf), folded);
        ASSERT_TRUE(write_side(buf, "t.c", false));
        told.clear();
        buf_rec* again = read_back(c.text, "t.c");
        EXPECT_EQ(folds_of(again), c.folds);
        EXPECT_EQ(told, lines{c.said});
        EXPECT_EQ(check_store(), "");
    }
}

// Relations follow their lines too; one whose line is gone is dropped and
// said so.
TEST_F(FollowLines, RelationsFollowOrAreDropped) {
    begin(BASE);
    fold_base();
    add_wrelate(buf, nth_line(buf, 5), 0, "f3");                                      // f3's head
    add_lrelate(buf, get_file_index("other.c"), nth_line(buf, 3), nullptr, 0, 0, 7);  // f2's head
    ASSERT_TRUE(write_side(buf, "t.c", true));
    told.clear();
    buf_rec* again = read_back(with(BASE, 0, {"// added"}), "t.c");
    ASSERT_NE(find_wrelate(again, "f3"), nullptr);
    EXPECT_EQ(text_of(find_wrelate(again, "f3")->line), "int f3() {");
    ASSERT_NE(again->first_lrelate, nullptr);
    EXPECT_EQ(text_of(again->first_lrelate->line), "int f2() {");
    EXPECT_EQ(told, lines{"t.c changed since its folds were saved: 3 folds follow it"});

    told.clear();
    buf_rec* edited = read_back(replaced(BASE, 5, "int f2(void) {"), "t.c");
    EXPECT_EQ(edited->first_lrelate, nullptr);
    EXPECT_EQ(edited->lrelate_cnt, 0);
    EXPECT_NE(find_wrelate(edited, "f3"), nullptr);
    EXPECT_EQ(told, lines{"t.c changed: 2 folds follow it, 1 dropped; 1 relation lost"});
}

// A line relation between two files, of which one changed: each side ends on
// the line it was made on.
TEST_F(FollowLines, RelationAcrossTwoFilesOneChanged) {
    begin({"alpha", "beta", "gamma"});
    buf_rec* other = extra({"one", "two", "three", "four"}, "b.c");
    add_lrelate(buf, get_file_index("b.c"), nth_line(buf, 1), nullptr, 0, 2, 9);
    add_lrelate(other, get_file_index("a.c"), nth_line(other, 2), nullptr, 0, 1, 9);
    ASSERT_TRUE(write_side(buf, "a.c", false));
    ASSERT_TRUE(write_side(other, "b.c", false));
    told.clear();
    buf_rec* a = read_back({"alpha", "beta", "gamma"}, "a.c");
    buf_rec* b = read_back({"zero", "one", "one and a half", "two", "three", "four"}, "b.c");
    ASSERT_NE(a->first_lrelate, nullptr);
    ASSERT_NE(b->first_lrelate, nullptr);
    EXPECT_EQ(text_of(a->first_lrelate->line), "beta");
    EXPECT_EQ(text_of(b->first_lrelate->line), "three");
    EXPECT_EQ(a->first_lrelate->link_id, b->first_lrelate->link_id);
    EXPECT_EQ(told, lines{"b.c changed since its relations were saved: 1 relation follows it"});
}

// The bytes of t.c's side file up to its line hashes: a side file as older
// versions wrote it.
std::string without_hashes(const std::string& bytes) {
    size_t at = bytes.find("**LINE_HASHES**");
    return at == std::string::npos ? bytes : bytes.substr(0, at);
}

// A side file without line hashes, or with damaged ones, is placed by
// number as before: counted back from the last line, with the warning.
TEST_F(FollowLines, OldOrDamagedHashesPlaceByNumber) {
    struct spoil {
        const char* what;
        std::string (*change)(const std::string&);
    };
    const std::vector<spoil> spoils = {
        {"none", without_hashes},
        {"count changed",
         [](const std::string& s) {
             std::string out = s;
             size_t at = out.find("**LINE_HASHES**\r\n") + 17;
             out[at] = out[at] == '1' ? '2' : '1';
             return out;
         }},
        {"a hash changed",
         [](const std::string& s) {
             std::string out = s;
             size_t at = out.size() - 6;
             out[at] = out[at] == 'A' ? 'B' : 'A';
             return out;
         }},
        {"cut short", [](const std::string& s) { return s.substr(0, s.size() - 8); }},
        {"header alone", [](const std::string& s) { return without_hashes(s) + "**LINE_HASHES**\r\n"; }},
    };
    for (int binary : {1, 0}) {
        for (const spoil& sp : spoils) {
            SCOPED_TRACE(std::string(sp.what) + (binary ? ", binary" : ", text"));
            begin(BASE);
            fold_base();
            ASSERT_TRUE(write_side(buf, "t.c", binary));
            std::string bytes = file_bytes(gen_name("t.c"));
            ASSERT_NE(bytes.find("**LINE_HASHES**\r\n13 "), std::string::npos);
            put_file(gen_name("t.c"), sp.change(bytes));
            side_file side;
            ASSERT_TRUE(parse_side_file(file_bytes(gen_name("t.c")), side));
            EXPECT_TRUE(side.hashes.empty());

            told.clear();
            buf_rec* same = read_back(BASE, "t.c");
            EXPECT_EQ(folds_of(same), BASE_FOLDS);
            EXPECT_EQ(told, lines{});
            buf_rec* moved = read_back(with(BASE, 13, {"// added"}), "t.c");
            EXPECT_EQ(folds_of(moved), (lines{"  one; .. ", "  two; .. ", "  three; .. // added"}));
            EXPECT_EQ(told, lines{"Warning...line count mismatch in snap file [13/14]"});
        }
    }
}

// What older versions read of a side file ends with its line relations:
// the fields before the line hashes parse the same with them or without,
// so an older reader takes a new side file as it took its own.
TEST_F(FollowLines, OlderFieldsUnchangedByTheHashes) {
    for (int binary : {1, 0}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        begin(BASE);
        fold_base();
        add_wrelate(buf, nth_line(buf, 0), 0, "top");
        add_lrelate(buf, get_file_index("x.c"), nth_line(buf, 1), nullptr, 0, 0, 3);
        ASSERT_TRUE(write_side(buf, "t.c", binary));
        std::string bytes = file_bytes(gen_name("t.c"));
        side_file with_part, older;
        ASSERT_TRUE(parse_side_file(bytes, with_part));
        ASSERT_TRUE(parse_side_file(without_hashes(bytes), older));
        EXPECT_EQ(with_part.hashes, held_hashes(BASE));
        EXPECT_TRUE(older.hashes.empty());
        EXPECT_EQ(with_part.line_count, older.line_count);
        EXPECT_EQ(with_part.sline, older.sline);
        EXPECT_EQ(with_part.ssize, older.ssize);
        EXPECT_EQ(with_part.names, older.names);
        ASSERT_EQ(with_part.words.size(), 1u);
        EXPECT_EQ(with_part.words[0].word, older.words[0].word);
        ASSERT_EQ(with_part.links.size(), 1u);
        EXPECT_EQ(with_part.links[0].lnum, older.links[0].lnum);
    }
}

}  // namespace

namespace {

// Where a cursor or a mark on each old line goes: the line it became, else
// the same way into the lines that took the place of its run, else the line
// before the run (the first, at the top); none when no line is left.
TEST(LineDiff, EachOldLineGoesToItsNearestNewLine) {
    const struct {
        const char* what;
        std::vector<int> matched;
        int new_count;
        std::vector<int> nearest;
    } cases[] = {
        {"all kept, one added above", {1, 2, 3}, 4, {1, 2, 3}},
        {"the middle one replaced by two", {0, -1, 3}, 4, {0, 1, 3}},
        {"a run of two replaced by one", {0, -1, -1, 2}, 3, {0, 1, 1, 2}},
        {"the middle one removed", {0, -1, 1}, 2, {0, 0, 1}},
        {"the first removed", {-1, 0, 1}, 2, {0, 0, 1}},
        {"the first two removed", {-1, -1, 0}, 1, {0, 0, 0}},
        {"the last removed", {0, 1, -1}, 2, {0, 1, 1}},
        {"all replaced", {-1, -1}, 3, {0, 1}},
        {"all removed", {-1, -1}, 0, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nearest_lines(c.matched, c.new_count), c.nearest);
    }
}

}  // namespace
