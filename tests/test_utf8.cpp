// Under a UTF-8 locale: characters in the text are drawn as themselves while
// every byte keeps its column, bytes that make no character keep their glyphs,
// and characters typed arrive byte by byte without being taken for keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk.h"
#include "harness.h"
#include "input.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "records.h"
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

TEST(Utf8, TextKeepsItsColumns) {
    const std::string x19(19, 'x');
    const render_case cases[] = {
        {"two bytes, one blank after",
         "a\xc3\xa9"
         "b",
         0, "a\xc3\xa9 b"},
        {"wide, one blank after its two cells", "\xe6\x97\xa5x", 0, "\xe6\x97\xa5 x"},
        {"four-byte wide", "\xf0\x9f\x98\x80z", 0, "\xf0\x9f\x98\x80  z"},
        {"a lone lead byte keeps its glyph",
         "a\xc3"
         "b",
         0,
         "a\xe2\x94\x9c"
         "b"},
        {"cut at the line's end", "ab\xe6\x97", 0, "ab\xc2\xb5\xc3\xb9"},
        {"overlong form", "\xc0\xaf", 0, "\xe2\x94\x94\xc2\xbb"},
        {"a C1 control is no character", "\xc2\x9b[", 0, "\xe2\x94\xac\xc2\xa2["},
        {"cut by the left edge",
         "\xc3\xa9"
         "abc",
         1, " abc"},
        {"wide cut by the left edge",
         "\xe6\x97\xa5"
         "abc",
         1, "  abc"},
        {"wide cut by the right edge", x19 + "\xe6\x97\xa5", 0, x19},
        {"narrow at the last column", x19 + "\xc3\xa9", 0, x19 + "\xc3\xa9"},
    };
    for (const render_case& c : cases) {
        SCOPED_TRACE(c.name);
        draw(c.text, c.left, 20);
        EXPECT_EQ(row(0), c.shown);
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
    EXPECT_EQ(row(0), "\xc3\xa9 \xe6\x97\xa5 x");
    EXPECT_EQ(on_buf->text_changed, 0);
    reset_editing_state();
}

namespace {

const std::string E_ACUTE = "\xc3\xa9";     // two bytes
const std::string SUN = "\xe6\x97\xa5";     // three bytes, wide
const std::string GRIN = "\xf0\x9f\x98\x80";  // four bytes

struct editing_case {
    const char* name;
    int utf8;
    std::string text;
    int col;                     // the cursor's column before the keys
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

// No command cuts a character in two: d deletes whole characters, s puts a
// whole character in the place of one, and typing, Enter, Backspace and y on
// a later byte act before the character. Without the locale every byte is
// a character.
TEST(Utf8, EditingTakesWholeCharacters) {
    const editing_case cases[] = {
        {"d on a later byte", 1, "a" + E_ACUTE + "b", 2, {"d"}, {"ab"}},
        {"d on the first byte", 1, "a" + E_ACUTE + "b", 1, {"d"}, {"ab"}},
        {"d on a four-byte character's last byte", 1, "a" + GRIN + "b", 4, {"d"}, {"ab"}},
        {"d with a count", 1, E_ACUTE + "x" + SUN + "yz", 1, {"3d"}, {"yz"}},
        {"d with a count past the end", 1, "a" + SUN + SUN, 2, {"9d"}, {"a"}},
        {"d on the first character takes the blanks after it", 1, E_ACUTE + "  b", 1, {"d"}, {"  b"}},
        {"d without the locale takes a byte", 0, "a" + E_ACUTE + "b", 2, {"d"}, {"a\xc3" "b"}},
        {"s on a later byte", 1, "a" + E_ACUTE + "b", 2, {"s", "x"}, {"axb"}},
        {"s puts a typed character", 1, "axb", 1, {"s", E_ACUTE}, {"a" + E_ACUTE + "b"}},
        {"s by a longer character", 1, "a" + E_ACUTE + "b", 1, {"s", SUN}, {"a" + SUN + "b"}},
        {"s by a shorter one", 1, "a" + GRIN + "b", 3, {"s", "q"}, {"aqb"}},
        {"typing on a later byte", 1, "a" + E_ACUTE + "b", 2, {"iZ\x1b"}, {"aZ" + E_ACUTE + "b"}},
        {"typing a character on a later byte", 1, "a" + SUN, 3, {"i", E_ACUTE, "\x1b"}, {"a" + E_ACUTE + SUN}},
        {"Enter on a later byte", 1, "a" + E_ACUTE + "b", 2, {"i\r\x1b"}, {"a", E_ACUTE + "b"}},
        {"Backspace after a character", 1, "a" + SUN + "b", 4, {"i\b\x1b"}, {"ab"}},
        {"Backspace without the locale", 0, "a" + E_ACUTE + "b", 3, {"i\b\x1b"}, {"a\xc3" "b"}},
        {"y on a later byte", 1, "a" + E_ACUTE + "b", 2, {"y"}, {"aQ" + E_ACUTE + "b"}},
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
