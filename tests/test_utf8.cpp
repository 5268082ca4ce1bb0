// Under a UTF-8 locale: characters in the text take the cells the terminal
// gives them and the cursor stands on their first cells, bytes that make no
// character show in a hex form, and characters typed arrive byte by byte
// without being taken for keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers.h"
#include "disk.h"
#include "harness.h"
#include "input.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "records.h"
#include "store.h"
#include "terminal.h"

namespace {

struct render_case {
    const char* name;
    std::string text;
    int left;           // the window's first text column
    std::string shown;  // row 0 as the screen shows it
};

void draw(const std::string& text, int left, int cols) {
    harness_start(5, cols);
    term.utf8 = 1;
    harness_buffer({text});
    left_edge = left;
    right_edge = left + sc_width - 1;
    redraw_screen(0);
    term_flush();
}

}  // namespace

// Each character takes the cells the terminal gives it; what would not fit
// whole at an edge shows as a highlighted marker, and bytes that make no
// character show in their hex form.
TEST(Utf8, TextTakesItsCells) {
    const std::string x19(19, 'x'), x18(18, 'x');
    const struct {
        const char* name;
        std::string text;
        int left;           // the window's first display column
        std::string shown;  // row 0 as the screen shows it
        int marked;         // the screen column shown reversed, -1 for none
    } cases[] = {
        {"two bytes, one cell",
         "a\xc3\xa9"
         "b",
         0,
         "a\xc3\xa9"
         "b",
         -1},
        {"Greek and Cyrillic", "\xce\xb1\xce\xb2\xd0\x96!", 0, "\xce\xb1\xce\xb2\xd0\x96!", -1},
        {"wide, two cells", "\xe6\x97\xa5x", 0, "\xe6\x97\xa5x", -1},
        {"wide in the middle", "ab\xe6\x97\xa5x", 0, "ab\xe6\x97\xa5x", -1},
        {"four-byte wide", "\xf0\x9f\x98\x80z", 0, "\xf0\x9f\x98\x80z", -1},
        // The screen's rows show each cell's first code point, not its marks.
        {"a combining mark joins its character", "e\xcc\x81x", 0, "ex", -1},
        {"a lone lead byte",
         "a\xc3"
         "b",
         0, "a<c3>b", 1},
        {"cut at the line's end", "ab\xe6\x97", 0, "ab<e6><97>", 2},
        {"overlong form", "\xc0\xaf", 0, "<c0><af>", 0},
        {"three-byte overlong form", "\xe0\x80\xaf", 0, "<e0><80><af>", 0},
        {"four-byte overlong form", "\xf0\x8f\xbf\xbf", 0, "<f0><8f><bf><bf>", 0},
        {"a surrogate is no character", "\xed\xa0\x80", 0, "<ed><a0><80>", 0},
        {"past U+10FFFF is no character", "\xf4\x90\x80\x80", 0, "<f4><90><80><80>", 0},
        {"a lead byte beyond any", "\xf5\x80", 0, "<f5><80>", 0},
        {"the last code point of all", "\xf4\x8f\xbf\xbfz", 0, "\xf4\x8f\xbf\xbfz", -1},
        {"a C1 control is no character", "\xc2\x9b[", 0, "<9b>[", 0},
        {"a control character",
         "a\x01"
         "b",
         0, "a^Ab", -1},
        {"a tab kept in the text", "a\tb", 0, "a       b", -1},
        {"cut by the left edge",
         "\xc3\xa9"
         "abc",
         1, "abc", -1},
        {"wide cut by the left edge",
         "\xe6\x97\xa5"
         "abc",
         1, "<abc", 0},
        {"wide after a scroll",
         "abc\xe6\x97\xa5"
         "def",
         2,
         "c\xe6\x97\xa5"
         "def",
         -1},
        {"wide cut by the right edge", x19 + "\xe6\x97\xa5", 0, x19 + ">", 19},
        {"wide at the row's end", x18 + "\xe6\x97\xa5", 0, x18 + "\xe6\x97\xa5", -1},
        {"narrow at the last column", x19 + "\xc3\xa9", 0, x19 + "\xc3\xa9", -1},
        {"hex form cut by the right edge", x18 + "\xff", 0, x18 + "<f", 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draw(c.text, c.left, 20);
        EXPECT_EQ(row(0), c.shown);
        if (c.marked >= 0) {
            EXPECT_TRUE(attr(0, c.marked).reverse);
        } else {
            EXPECT_FALSE(attr(0, 0).reverse);
        }
        reset_editing_state();
    }
}

// The widths agree with what the terminal draws: each character is drawn
// between bars, and the second bar stands where the editor counts it, which
// the row (one code point a cell) shows.
TEST(Utf8, WidthsAreTheTerminals) {
    const struct {
        const char* name;
        std::string text;
        int cells;
        std::string cells_first;  // the first code point of each of its cells
    } cases[] = {
        {"Latin", "\xc3\xa9", 1, "\xc3\xa9"},
        {"Greek", "\xce\xb1", 1, "\xce\xb1"},
        {"Cyrillic", "\xd0\x96", 1, "\xd0\x96"},
        {"CJK", "\xe6\x97\xa5", 2, "\xe6\x97\xa5"},
        {"Hangul", "\xea\xb0\x80", 2, "\xea\xb0\x80"},
        {"emoji", "\xf0\x9f\x98\x80", 2, "\xf0\x9f\x98\x80"},
        {"fullwidth Latin", "\xef\xbc\xa1", 2, "\xef\xbc\xa1"},
        {"combining mark", "e\xcc\x81", 1, "e"},
        {"zero-width joiner", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 4,
         "\xf0\x9f\x91\xa8\xf0\x9f\x91\xa9"},
        {"check mark", "\xe2\x9c\x93", 1, "\xe2\x9c\x93"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row holds the line, so the last one drawn is such a row.
        harness_start(5, 20);
        term.utf8 = 1;
        harness_buffer(std::vector<std::string>(5, "|" + c.text + "|"));
        redraw_screen(0);
        term_flush();
        EXPECT_EQ(row(0), "|" + c.cells_first + "|");
        // The terminal's cursor stands behind what it drew.
        EXPECT_EQ(cursor_col(), c.cells + 2);
        line_rec* l = on_buf->first_line;
        EXPECT_EQ(cell_of_col(l, l->len), c.cells + 2);
        // The second bar, as the terminal placed it.
        EXPECT_EQ(cell_of_col(l, l->len - 1), c.cells + 1);
        EXPECT_EQ(col_of_cell(l, c.cells + 1), l->len - 1);
        reset_editing_state();
    }
}

// The cursor stands on a character's first cell and the status line counts
// cells, whichever move took it there.
TEST(Utf8, TheCursorStandsOnCells) {
    const std::string SUN3 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // three wide
    const struct {
        const char* name;
        std::string text;
        std::string keys;
        int cell;
    } cases[] = {
        {"$ behind wide characters", SUN3 + "x", "$", 7},
        {"l over a wide character", SUN3 + "x", "l", 2},
        {"l with a count",
         "a\xc3\xa9\xe6\x97\xa5"
         "b",
         "3l", 4},
        {"h back over a wide character", SUN3, "llh", 2},
        {"^ after $", SUN3, "$^", 0},
        {"l over a combining mark", "e\xcc\x81x", "l", 1},
        {"l over a hex form",
         "\xff"
         "a",
         "l", 4},
        {"l over a control character",
         "\x01"
         "a",
         "l", 2},
        {"L takes twenty characters",
         std::string(30 * 3, 'a')
             .replace(0, 90,
                      [] {
                          std::string w;
                          for (int i = 0; i < 30; ++i) w += "\xe6\x97\xa5";
                          return w;
                      }()),
         "L", 40},
        {"H back",
         "\xe6\x97\xa5\xe6\x97\xa5"
         "abc",
         "LH", 0},
        {"j onto a wide character's second cell", "ab\nx\xe6\x97\xa5", "lj", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(5, 80);
        term.utf8 = 1;
        std::vector<std::string> lines;
        for (size_t at = 0; at <= c.text.size();) {
            size_t end = std::min(c.text.find('\n', at), c.text.size());
            lines.push_back(c.text.substr(at, end - at));
            at = end + 1;
        }
        harness_buffer(lines);
        keys(c.keys);
        run();
        EXPECT_EQ(left_edge + sx, c.cell);
        EXPECT_EQ(cursor_col(), c.cell - left_edge);
        std::string status = status_line();
        EXPECT_EQ(status.substr(status.rfind("COL:")), "COL:" + std::to_string(c.cell + 1));
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
}

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides.
TEST(Utf8, TheLocaleDecides) {
    struct locale_case {
        const char *lc_all, *lc_ctype, *lang;
        int utf8;
    };
    const locale_case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", 1}, {nullptr, nullptr, "C", 0},   {"C", nullptr, "en_US.UTF-8", 0},
        {"", "de_DE.utf8", "C", 1},           {nullptr, "C.UTF-8", "C", 1}, {nullptr, nullptr, nullptr, 0},
    };
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::string> saved;
    std::vector<bool> was_set;
    for (const char* name : names) {
        was_set.push_back(getenv(name) != nullptr);
        saved.push_back(getenv(name) ? getenv(name) : "");
    }
    for (const locale_case& c : cases) {
        const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
        for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        g_term();
        EXPECT_EQ(term.utf8, c.utf8) << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-")
                                     << " " << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; ++i) was_set[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
    reset_editing_state();
}

TEST(Utf8, WithoutTheLocaleBytesKeepTheirGlyphs) {
    harness_start(5, 20);
    harness_buffer(
        {"a\xc3\xa9"
         "b"});
    EXPECT_EQ(row(0),
              "a\xe2\x94\x9c\xe2\x8c\x90"
              "b");
    reset_editing_state();
}

namespace {
std::vector<int> typed;
void read_three_keys() {
    for (int i = 0; i < 3; ++i) typed.push_back(get_key());
}
}  // namespace

TEST(Utf8, TypedCharactersArriveByteByByte) {
    struct typing_case {
        const char* name;
        std::string bytes;
        int utf8;
        std::vector<int> keys;
    };
    const typing_case cases[] = {
        {"Cyrillic a is no Down key", "\xd0\xb0q", 1, {K_UTF8 + 0xd0, K_UTF8 + 0xb0, 'q'}},
        {"wide", "\xe6\x97\xa5", 1, {K_UTF8 + 0xe6, K_UTF8 + 0x97, K_UTF8 + 0xa5}},
        {"not a sequence", "\xd0q!", 1, {0xd0, 'q', '!'}},
        {"without the locale", "\xc3\xa9q!", 0, {0x82, 'q', '!'}},
    };
    for (const typing_case& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(5, 20);
        term.utf8 = c.utf8;
        typed.clear();
        key(c.bytes);
        EXPECT_TRUE(run_fn(read_three_keys));
        EXPECT_EQ(typed, c.keys);
        reset_editing_state();
    }
}

class Utf8Saving : public InScratchDir {};

// What is typed goes into the file as the UTF-8 bytes the terminal sent.
TEST_F(Utf8Saving, TypedCharactersAreSavedAsTheirBytes) {
    harness_start(5, 40);
    term.utf8 = 1;
    never_optimize = 1;
    harness_buffer({"x"});
    on_buf->file_index = get_file_index("typed.txt");
    keys("i");
    key("\xc3\xa9");
    key("\xe6\x97\xa5");
    keys("\x1b:w\r");
    run();
    EXPECT_EQ(slurp_file("typed.txt"), "\xc3\xa9\xe6\x97\xa5x\n");
    EXPECT_EQ(row(0), "\xc3\xa9\xe6\x97\xa5x");
    EXPECT_EQ(on_buf->text_changed, 0);
    reset_editing_state();
}

// A byte that makes no character is shown in its hex form and written back
// as itself, on a line edited and on one not.
TEST_F(Utf8Saving, BytesThatAreNoCharacterAreKept) {
    harness_start(5, 40);
    term.utf8 = 1;
    never_optimize = 1;
    harness_buffer(
        {"a\xff"
         "b",
         "\xc0\xaf"});
    on_buf->file_index = get_file_index("kept.txt");
    keys("ix\x1b:w\r");
    run();
    EXPECT_EQ(slurp_file("kept.txt"),
              "xa\xff"
              "b\n\xc0\xaf\n");
    EXPECT_EQ(row(0), "xa<ff>b");
    EXPECT_EQ(row(1), "<c0><af>");
    EXPECT_TRUE(attr(0, 2).reverse);
    reset_editing_state();
}

namespace {

const std::string E_ACUTE = "\xc3\xa9";       // two bytes
const std::string SUN = "\xe6\x97\xa5";       // three bytes, wide
const std::string GRIN = "\xf0\x9f\x98\x80";  // four bytes

struct editing_case {
    const char* name;
    int utf8;
    std::string text;
    int col;                        // characters the cursor moves right before the keys
    std::vector<std::string> keys;  // one key each where it is a UTF-8 character
    std::vector<std::string> lines;
};

void type_keys(const std::vector<std::string>& pieces) {
    for (const std::string& p : pieces) {
        if (static_cast<unsigned char>(p[0]) >= 0xc2)
            key(p);
        else
            keys(p);
    }
}

}  // namespace

// No command cuts a character in two: d deletes whole characters (a byte
// that makes none is one), s puts a whole character in the place of one, and
// typing, Enter, Backspace and y act before or behind whole characters.
// Without the locale every byte is a character.
TEST(Utf8, EditingTakesWholeCharacters) {
    const editing_case cases[] = {
        {"d on a two-byte character", 1, "a" + E_ACUTE + "b", 1, {"d"}, {"ab"}},
        {"d on a four-byte character", 1, "a" + GRIN + "b", 1, {"d"}, {"ab"}},
        {"d with a count", 1, E_ACUTE + "x" + SUN + "yz", 0, {"3d"}, {"yz"}},
        {"d with a count past the end", 1, "a" + SUN + SUN, 1, {"9d"}, {"a"}},
        {"d on the first character takes the blanks after it", 1, E_ACUTE + "  b", 0, {"d"}, {"  b"}},
        {"d takes a combining mark with its character", 1, "e\xcc\x81x", 0, {"d"}, {"x"}},
        {"d takes one byte that is no character",
         1,
         "a\xff\xfe"
         "b",
         1,
         {"d"},
         {"a\xfe"
          "b"}},
        {"d without the locale takes a byte",
         0,
         "a" + E_ACUTE + "b",
         2,
         {"d"},
         {"a\xc3"
          "b"}},
        {"s on a two-byte character", 1, "a" + E_ACUTE + "b", 1, {"s", "x"}, {"axb"}},
        {"s puts a typed character", 1, "axb", 1, {"s", E_ACUTE}, {"a" + E_ACUTE + "b"}},
        {"s by a longer character", 1, "a" + E_ACUTE + "b", 1, {"s", SUN}, {"a" + SUN + "b"}},
        {"s by a shorter one", 1, "a" + GRIN + "b", 1, {"s", "q"}, {"aqb"}},
        {"typing before a character", 1, "a" + E_ACUTE + "b", 1, {"iZ\x1b"}, {"aZ" + E_ACUTE + "b"}},
        {"typing a character before a wide one",
         1,
         "a" + SUN,
         1,
         {"i", E_ACUTE, "\x1b"},
         {"a" + E_ACUTE + SUN}},
        {"Enter before a character", 1, "a" + E_ACUTE + "b", 1, {"i\r\x1b"}, {"a", E_ACUTE + "b"}},
        {"Backspace after a wide character", 1, "a" + SUN + "b", 2, {"i\b\x1b"}, {"ab"}},
        {"Backspace without the locale",
         0,
         "a" + E_ACUTE + "b",
         3,
         {"i\b\x1b"},
         {"a\xc3"
          "b"}},
        {"y before a character", 1, "a" + E_ACUTE + "b", 1, {"y"}, {"aQ" + E_ACUTE + "b"}},
    };
    for (const editing_case& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(5, 40);
        term.utf8 = c.utf8;
        buf_rec* b = harness_buffer({"Q", c.text});
        keys("D");  // "Q" goes to the trash can, for y to put back
        keys(std::string(c.col, 'l'));
        type_keys(c.keys);
        run();
        EXPECT_EQ(visible_lines(b), c.lines);
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
}

// Column ranges of block transfers whose ends fall inside a character take
// the whole character, on every line of a box.
TEST(Utf8, BlockColumnsTakeWholeCharacters) {
    const struct {
        const char* name;
        std::string text;
        int start, end;  // the columns asked for
        std::string kept, taken;
    } cases[] = {
        {"start on a later byte", "a" + E_ACUTE + "b" + SUN + "c", 2, 4, "a" + SUN + "c", E_ACUTE + "b"},
        {"end inside a character", "a" + E_ACUTE + "b" + SUN + "c", 3, 5, "a" + E_ACUTE + "c", "b" + SUN},
        {"both inside", GRIN + GRIN, 1, 6, "", GRIN + GRIN},
        {"on character bounds", "ab" + E_ACUTE + "cd", 2, 4, "abcd", E_ACUTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(5, 40);
        term.utf8 = 1;
        buf_rec* b = harness_buffer({c.text});
        on_line = xfer_chars(X_DELETE, b, trash, b->first_line, c.start, c.end);
        EXPECT_EQ(visible_lines(b), std::vector<std::string>{c.kept});
        EXPECT_EQ(visible_lines(trash), std::vector<std::string>{c.taken});
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
}

namespace {

// A box put into lines holding wide and accented characters goes in at the
// cell the cursor stood on, each line by its own characters.
TEST(Utf8, ABoxGoesInAtTheCursorsCellOnEveryLine) {
    harness_start(5, 40);
    term.utf8 = 1;
    buf_rec* from = harness_buffer({"XY", "ZW"});
    buf_rec* to = new_buf();
    ASSERT_NE(to, nullptr);
    line_rec* after = nullptr;
    for (const std::string& t : {E_ACUTE + "abc", SUN + "x", std::string("ab")})
        after = add_line(to, after, t.data(), 0, static_cast<int>(t.size()));
    to->saved.line = to->first_line;
    to->saved.sx = 2;
    to->saved.left_edge = 0;
    box_shape box{1, 2};
    for (line_rec* l = from->first_line; l;) {
        line_rec* next = l->next;
        xfer_chars(X_COPY, from, to, l, 0, 2, box);
        l = next;
    }
    EXPECT_EQ(visible_lines(to), (std::vector<std::string>{E_ACUTE + "aXYbc", SUN + "ZWx", "ab"}));
    on_line = on_buf->first_line;  // the lines were made behind the window's back
    on_lnum = 0;
    EXPECT_EQ(check_records(), "");
    reset_editing_state();
}

}  // namespace

namespace {

const std::string COMBINING_E = "e\xcc\x81";  // e and a combining acute: one cell

// Four lines under a box over cells 2 and 3, marked on the first line's wide
// character and the last line's fifth cell: the left edge cuts the second
// line's wide character, the right edge the third line's.
std::vector<std::string> box_lines() {
    return {"ab" + SUN + "cd", "a" + SUN + "bcd", "abc" + SUN + "d", "ab" + COMBINING_E + "cd\xff"};
}

void mark_the_box() { keys("llbsjjj^llllbebb"); }

}  // namespace

// A box takes the characters whose first cell lies inside it, and shows just
// those highlighted: a wide character cut by the left edge stays, one cut by
// the right edge goes, never half of either.
TEST_F(Utf8Saving, ABoxTakesTheCharactersWhoseFirstCellIsInside) {
    harness_start(10, 40);
    term.utf8 = 1;
    never_optimize = 1;
    buf_rec* b = harness_buffer(box_lines());
    b->file_index = get_file_index("box.txt");
    mark_the_box();
    run();
    ASSERT_EQ(b->blok->box, 1);
    const std::vector<std::string> highlighted = {"..BB.", "...B.", "..BBB", "..BB."};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(looks(r, 5), highlighted[r]) << "row " << r;
    keys("bk:w\r");
    run();
    EXPECT_EQ(visible_lines(trash), (std::vector<std::string>{SUN, "b", "c" + SUN, COMBINING_E + "c"}));
    EXPECT_EQ(slurp_file("box.txt"), "abcd\na" + SUN + "cd\nabd\nabd\xff\n");
    EXPECT_EQ(check_records(), "");
    reset_editing_state();
}

// A box moved into lines holding wide characters goes in at the cursor's
// cell on each line, each row padded to the box's width in cells; what
// arrived is the new region and shows so.
TEST_F(Utf8Saving, ABoxMovedIntoWideTextKeepsItsCells) {
    harness_start(10, 40);
    term.utf8 = 1;
    never_optimize = 1;
    std::vector<std::string> text = box_lines();
    for (const std::string& t : {std::string("XXXX"), "Y" + SUN + "Y", std::string("ZZZZ"), std::string("WWWW")})
        text.push_back(t);
    buf_rec* b = harness_buffer(text);
    b->file_index = get_file_index("moved.txt");
    mark_the_box();
    keys("j^lbmcy");
    run();
    const std::vector<std::string> expected = {"abcd",
                                               "a" + SUN + "cd",
                                               "abd",
                                               "abd\xff",
                                               "X" + SUN + "XXX",
                                               "Yb " + SUN + "Y",
                                               "Zc" + SUN + "ZZZ",
                                               "W" + COMBINING_E + "cWWW"};
    EXPECT_EQ(visible_lines(b), expected);
    const std::vector<std::string> highlighted = {".BB...", ".BB...", ".BBB..", ".BB..."};
    // The window is centred on the box that arrived.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(looks(4 + r - scr_top, 6), highlighted[r]) << "line " << 4 + r;
    keys("bu:w\r");  // the region unset, the whole buffer is written
    run();
    std::string saved;
    for (const std::string& l : expected) saved += l + "\n";
    EXPECT_EQ(slurp_file("moved.txt"), saved);
    EXPECT_EQ(check_records(), "");
    reset_editing_state();
}

namespace {

const std::string DEL_KEY = "\x1b[3~";
// Seven characters: a, e with a combining acute, a wide one, a byte that is
// no character, b, a four-byte wide one, c. Their first cells: 0 1 2 4 8 9 11.
const std::string MIXED = "a" + COMBINING_E + SUN + "\xff" + "b" + GRIN + "c";

struct mixed_case {
    const char* name;
    std::string text;               // lines split at '\n'
    int col;                        // characters the cursor moves right before the keys
    std::vector<std::string> keys;  // one key each where it is a UTF-8 character or a sequence
    std::string saved;              // the file written afterwards
    int cell;                       // where the cursor stands afterwards
};

void type_pieces(const std::vector<std::string>& pieces) {
    for (const std::string& p : pieces) {
        if (static_cast<unsigned char>(p[0]) >= 0xc2 || p.rfind("\x1b[", 0) == 0)
            key(p);
        else
            keys(p);
    }
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

// Every command that counts characters, on a line of every width: what is
// saved is the line's bytes with just the characters the command named
// changed, and the cursor stands on a character's first cell.
TEST_F(Utf8Saving, EveryCommandCountsCharactersOnAMixedLine) {
    const std::string M = MIXED;
    const std::string after_wide = "a" + COMBINING_E + SUN;  // the first three characters
    const mixed_case cases[] = {
        {"d on the wide character", M, 2, {"d"}, "a" + COMBINING_E + "\xff" + "b" + GRIN + "c\n", 2},
        {"d with a count", M, 1, {"3d"}, "ab" + GRIN + "c\n", 1},
        {"Delete with a count", M, 1, {"2", DEL_KEY}, "a\xff" + std::string("b") + GRIN + "c\n", 1},
        {"d takes the byte that is no character", M, 3, {"d"}, after_wide + "b" + GRIN + "c\n", 4},
        {"s on the byte that is no character", M, 3, {"s", "x"}, after_wide + "xb" + GRIN + "c\n", 4},
        {"s puts a wide character for a narrow one", M, 4, {"s", SUN}, after_wide + "\xff" + SUN + GRIN + "c\n", 8},
        {"Backspace takes a character and its mark", M, 2, {"i\b\x1b"}, "a" + SUN + "\xff" + "b" + GRIN + "c\n", 1},
        {"Backspace takes the byte that is no character", M, 4, {"i\b\x1b"}, after_wide + "b" + GRIN + "c\n", 4},
        {"Delete in insert mode takes the four-byte character", M, 5, {"i", DEL_KEY, "\x1b"},
         after_wide + "\xff" + "bc\n", 9},
        {"Delete in insert mode takes a character and its mark", M, 1, {"i", DEL_KEY, "\x1b"},
         "a" + SUN + "\xff" + "b" + GRIN + "c\n", 1},
        {"a types behind the wide character", M, 2, {"aZ\x1b"}, after_wide + "Z\xff" + "b" + GRIN + "c\n", 5},
        {"typing before the last character", M, 6, {"i", E_ACUTE, "\x1b"}, after_wide + "\xff" + "b" + GRIN + E_ACUTE + "c\n", 12},
        {"y puts the trash can's line before the wide one", M, 2, {"y"}, "a" + COMBINING_E + "Q" + SUN + "\xff" + "b" + GRIN + "c\n", 2},
        {"search lands on the match's first cell", M, 0, {"/b\x1b", "d"}, after_wide + "\xff" + GRIN + "c\n", 8},
        {"search backward for a wide character", M, 6, {"\\", SUN, "\x1b", "d"}, "a" + COMBINING_E + "\xff" + "b" + GRIN + "c\n", 2},
        {"search for a four-byte character", M, 0, {"/", GRIN, "\x1b", "d"}, after_wide + "\xff" + "bc\n", 9},
        {"a search never ends inside a character", M + "\nplain e", 0, {"/e\x1b", "d"},
         M + "\nplain \n", 6},
        {"substitute by a wide character", M, 0, {"Sb\r", SUN, "\r\r"}, after_wide + "\xff" + SUN + GRIN + "c\n", 0},
        {"substitute leaves a mark's character whole", M + "\nplain e", 0, {"Se\rX\rA"}, M + "\nplain X\n", 0},
        {"global delete passes a character with a mark", M + "\nplain e", 0, {"-de\ryn"}, M + "\n", 0},
        // The region runs from the wide character to the accented one: the
        // first c is before it, the last one after it.
        {"substitute limited to the block region",
         "c" + SUN + "c" + E_ACUTE + "c",
         1,
         {"bsllbeSc\rXY\ryAbu"},
         "c" + SUN + "XY" + E_ACUTE + "c\n",
         4},
        // Four cells before the tab: it spans four more to the stop at 8.
        {"a pasted tab counts cells", "x", 0, {"i", "\x1b[200~" + SUN + E_ACUTE + "z\tq\x1b[201~", "\x1b"},
         SUN + E_ACUTE + "z    qx\n", 9},
    };
    for (const mixed_case& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(5, 60);
        term.utf8 = 1;
        never_optimize = 1;
        std::vector<std::string> lines = split_lines(c.text);
        lines.insert(lines.begin(), "Q");
        buf_rec* b = harness_buffer(lines);
        b->file_index = get_file_index("mixed.txt");
        keys("D");  // "Q" goes to the trash can, for y to put back
        keys(std::string(c.col, 'l'));
        type_pieces(c.keys);
        run();
        EXPECT_EQ(left_edge + sx, c.cell);
        EXPECT_EQ(check_records(), "");
        keys("\x1b:w\r");
        run();
        EXPECT_EQ(slurp_file("mixed.txt"), c.saved);
        reset_editing_state();
    }
}
