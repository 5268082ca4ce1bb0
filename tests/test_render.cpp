// Drawing the window: plain rows, the rows past the end, control and high
// bytes, fold lines, block regions, pending-only redraws and the status line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "buffers.h"
#include "harness.h"
#include "misc.h"
#include "output.h"
#include "records.h"
#include "terminal.h"

namespace {

// The text counts from 1 while rows and nth_line count from 0, so with the window at the top, row
// r shows "line r+1".
std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

// This overload hides an outer nth_line from plain lookup inside the namespace. The two-argument
// call in its body is still found, through the type of on_buf.
line_rec* nth_line(int n) { return nth_line(on_buf, n); }

// One character per cell of row r up to width: '#' highlighted, '.' plain.
std::string lit_cells(int r, int width) {
    std::string s;
    // Only the attribute is read, so a highlighted blank counts as '#' and the text needs its own
    // check with row().
    for (int c = 0; c < width; ++c) s += attr(r, c).reverse ? '#' : '.';
    return s;
}

// The argument 0 asks for the whole window, where 1 draws only lines marked L_REDRAW. The flush
// belongs here because tests read the screen straight afterwards.
void redraw_all() {
    redraw_screen(0);
    term_flush();
}

TEST(Render, ShortBufferShowsItsLinesThenTildes) {
    harness_start(25, 80);
    // harness_buffer leaves the window drawn, so rows can be read without a redraw.
    harness_buffer(numbered(5));
    for (int r = 0; r < 5; ++r) EXPECT_EQ(row(r), "line " + std::to_string(r + 1));
    // On a screen of 25 rows the text has rows 0 to 23, and row 24 is the status line.
    for (int r = 5; r <= 23; ++r) EXPECT_EQ(row(r), "~") << "row " << r;
    // A window that runs past the end of the buffer has no last line, so the pointer is null
    // rather than the fifth record.
    EXPECT_EQ(last_screen_line, nullptr);
    EXPECT_EQ(first_screen_line, on_buf->first_line);
}

TEST(Render, EveryDrawnLineIsMarkedShownAndNoLongerPending) {
    harness_start(25, 80);
    harness_buffer(numbered(40));
    for (int i = 0; i < 40; ++i) nth_line(i)->flags |= L_REDRAW;
    redraw_all();
    EXPECT_EQ(last_screen_line, nth_line(23));
    for (int i = 0; i < 40; ++i) {
        bool shown = nth_line(i)->flags & L_SHOWN;
        bool pending = nth_line(i)->flags & L_REDRAW;
        EXPECT_EQ(shown, i <= 23) << "line " << i;
        EXPECT_EQ(pending, i > 23) << "line " << i;
    }
}

TEST(Render, ControlCharactersShowAsCaretPairs) {
    harness_start(25, 80);
    // The 79 x's put the control byte in column 79, the last one. Its pair needs two cells, so
    // only the caret fits, and the "A" and the "y" are cut.
    std::string at_edge = std::string(79, 'x') + "\x01" + "y";
    // The first string uses an octal escape because a hex one would take the following "b" as
    // another digit.
    harness_buffer({"a\001b", "\x7f", at_edge, "\x1b[2Jz"});
    // The second character of a pair is the byte plus 64: 1 gives 65, "A", and escape, 27, gives
    // 91, "[".
    EXPECT_EQ(row(0), "a^Ab");
    EXPECT_EQ(row(1), "^\u2510");  // 127 + 64 is byte 191, a box corner on the PC
    EXPECT_EQ(row(2), std::string(79, 'x') + "^");
    EXPECT_EQ(row(3), "^[[2Jz");  // an escape in the text never reaches the terminal
    EXPECT_EQ(row(4), "~");
}

TEST(Render, HighBytesShowAsOneCellGlyphs) {
    harness_start(25, 80);
    // Octal again keeps the "b" out of the escape. 351 is byte 0xE9, which is a theta in the PC's
    // code page 437.
    harness_buffer({"a\351b", "\xb3\xc4\xdb"});
    EXPECT_EQ(row(0), "a\u0398b");
    EXPECT_EQ(row(1), "\u2502\u2500\u2588");
}

TEST(Render, WindowCutsLinesOnBothSides) {
    harness_start(25, 80);
    std::string digits;
    for (int i = 0; i < 20; ++i) digits += "0123456789";
    harness_buffer({digits, "    abc", "short"});
    EXPECT_EQ(row(0), digits.substr(0, 80));
    left_edge = 5;
    // Both edges are inclusive: 5 to 84 is 80 columns, so the two must move together to keep the
    // width of the screen.
    right_edge = 84;
    redraw_all();
    EXPECT_EQ(row(0), digits.substr(5, 80));
    EXPECT_EQ(row(1), "bc");  // indent and first letter cut
    // "short" ends at column 5, just where the window starts. The row is blank and not "~",
    // because the line exists.
    EXPECT_EQ(row(2), "");
}

TEST(Render, DrawingFromAColumnLeavesTheLeftPartAlone) {
    harness_start(25, 80);
    harness_buffer({"abcdefgh"});
    // Both letters are changed in the record without a redraw. Drawing from column 4 then shows
    // the Y in column 5, while column 0 keeps its old "a".
    on_line->text()[0] = 'X';
    on_line->text()[5] = 'Y';
    out_line(4, 0);
    term_flush();
    EXPECT_EQ(row(0), "abcdeYgh");
}

// The background expected on highlighted text: 3 in colour, and -1 in mono, the same as on a plain
// cell. The pattern from looks() must be equal in both.
struct fold_case {
    bool mono;
    int expect_bg;
};

class RenderFold : public ::testing::TestWithParam<fold_case> {};

TEST_P(RenderFold, TextIsHighlightedButNotItsIndent) {
    harness_start(25, 80, GetParam().mono);
    harness_buffer({"int f()", "    g();", "    ", "plain"});
    for (int i = 0; i < 3; ++i) nth_line(i)->flags |= L_SNAP;
    redraw_all();
    EXPECT_EQ(row(0), "int f()");
    // In looks(), F is a fold line's text, B a region, X both and '.' a plain cell. The seven
    // characters are lit, and the cells after the text are not.
    EXPECT_EQ(looks(0, 10), "FFFFFFF...");
    EXPECT_EQ(row(1), "    g();");
    EXPECT_EQ(looks(1, 10), "....FFFF..");
    EXPECT_EQ(looks(2, 10), "..........");  // an indent with no text
    EXPECT_EQ(looks(3, 10), "..........");
    EXPECT_EQ(attr(0, 0).bg, GetParam().expect_bg);
    EXPECT_EQ(attr(1, 4).bg, GetParam().expect_bg);
    EXPECT_EQ(attr(1, 0).bg, -1);
    EXPECT_EQ(attr(0, 8).bg, -1);
}

INSTANTIATE_TEST_SUITE_P(Window, RenderFold, ::testing::Values(fold_case{false, 3}, fold_case{true, -1}));

TEST(Render, FoldLineLeftOfTheWindowWarns) {
    harness_start(25, 80);
    // The text fills columns 4 to 23, so a window starting at column 10 still shows 14 of its
    // letters. That is why this fold line gets no warning, while "abc", which ends at column 3,
    // does.
    harness_buffer({"abc", "def", "    " + std::string(20, 'w')});
    nth_line(0)->flags |= L_SNAP;
    nth_line(2)->flags |= L_SNAP;
    left_edge = 10;
    right_edge = 89;
    redraw_all();
    const std::string warning = "<--[Warning! This is a Plissed Line]";
    EXPECT_EQ(row(0), warning);
    // The warning is 36 characters long, so cell 36 is the first plain one.
    EXPECT_EQ(lit_cells(0, 37), std::string(36, '#') + ".");
    EXPECT_EQ(row(1), "");  // a plain line left of the window shows nothing
    EXPECT_EQ(row(2), std::string(14, 'w'));
    EXPECT_EQ(lit_cells(2, 15), std::string(14, '#') + ".");
}

TEST(Render, FoldWarningIsCutAtTheRowEnd) {
    harness_start(25, 80);
    harness_buffer({"abc", "next"});
    on_line->flags |= L_SNAP;
    left_edge = 10;
    right_edge = 89;
    redraw_all();
    // Drawing from column 60 starts the warning there afresh, leaving room for 20 of its 36
    // characters. The blank row 1 shows that the rest does not wrap.
    out_line(60, 0);
    term_flush();
    EXPECT_EQ(row(0).substr(60), std::string("<--[Warning! This is a Plissed Line]").substr(0, 20));
    EXPECT_EQ(row(1), "");
}

// Regions are laid on the records directly, as block marking would leave them.
class RenderBlok : public ::testing::Test {
   protected:
    blok_rec region{};

    void SetUp() override {
        harness_start(25, 80);
        std::vector<std::string> lines;
        for (int i = 0; i < 10; ++i) lines.push_back(std::string(30, 'a' + i));
        lines[2] = "short";
        harness_buffer(lines);
    }
    void TearDown() override {
        // The region is a member of the fixture, so the buffer must drop its address before the
        // fixture is destroyed, or on_buf would keep a dangling pointer.
        if (on_buf && on_buf->blok == &region) on_buf->blok = nullptr;
    }

    // Marks lines first to last, both included. last_col is exclusive: 10 to 20 lights cells 10 to
    // 19. A box takes those columns on each line, while a stream (box 0) uses first_col on the
    // first line and last_col on the last. It redraws at once, so other changes to the records
    // must come before it.
    void mark(int first, int first_col, int last, int last_col, int box) {
        region = {nth_line(first), nth_line(last), first_col, last_col, 1, box};
        for (int i = first; i <= last; ++i) nth_line(i)->flags |= L_BLOK;
        on_buf->blok = &region;
        redraw_all();
    }
};

TEST_F(RenderBlok, BoxHighlightsItsColumnsOnEveryLine) {
    mark(1, 10, 4, 20, 1);
    const std::string box = std::string(10, '.') + std::string(10, '#') + std::string(12, '.');
    EXPECT_EQ(lit_cells(0, 32), std::string(32, '.'));
    EXPECT_EQ(lit_cells(1, 32), box);
    EXPECT_EQ(lit_cells(2, 32), std::string(32, '.'));  // shorter than the box's left edge
    EXPECT_EQ(lit_cells(3, 32), box);
    EXPECT_EQ(lit_cells(4, 32), box);
    EXPECT_EQ(lit_cells(5, 32), std::string(32, '.'));
    EXPECT_EQ(row(1), std::string(30, 'b'));
}

TEST_F(RenderBlok, StreamRunsFromItsStartToItsEnd) {
    mark(3, 5, 7, 2, 0);
    EXPECT_EQ(lit_cells(2, 32), std::string(32, '.'));
    EXPECT_EQ(lit_cells(3, 32), std::string(5, '.') + std::string(25, '#') + "..");
    for (int r = 4; r <= 6; ++r) EXPECT_EQ(lit_cells(r, 32), std::string(30, '#') + "..");
    EXPECT_EQ(lit_cells(7, 32), "##" + std::string(30, '.'));
    EXPECT_EQ(lit_cells(8, 32), std::string(32, '.'));
    EXPECT_EQ(attr(4, 0).bg, 6);  // the regions' colour, not the folds'
}

TEST_F(RenderBlok, OneLineStreamCoversItsColumnsOnly) {
    mark(1, 5, 1, 9, 0);
    EXPECT_EQ(lit_cells(1, 12), ".....####...");
    EXPECT_EQ(row(1), std::string(30, 'b'));
}

// A fold line in a region shows the region's columns as the region's, marked
// as a fold line, and the rest of its text as a fold line's.
TEST_F(RenderBlok, FoldLineInABlockShowsBoth) {
    nth_line(4)->flags |= L_SNAP;
    // The indent is kept apart from the text, so the 30 letters move to columns 12 to 41. Of the
    // box's columns 10 to 19, two fall on the indent and eight on the text, which leaves 22 for
    // the fold alone.
    nth_line(5)->indent = 12;
    nth_line(5)->flags |= L_SNAP;
    mark(3, 10, 6, 20, 1);
    EXPECT_EQ(looks(3, 32), std::string(10, '.') + std::string(10, 'B') + std::string(12, '.'));
    EXPECT_EQ(looks(4, 32), std::string(10, 'F') + std::string(10, 'X') + std::string(10, 'F') + "..");
    // The indent is no text of the fold line: the box there is the region's alone.
    EXPECT_EQ(looks(5, 44), std::string(10, '.') + "BB" + std::string(8, 'X') + std::string(22, 'F') + "..");
}

TEST_F(RenderBlok, HighlightIsOffWhenRegionIsNotMarked) {
    mark(1, 0, 3, 5, 0);
    // The region and the lines' L_BLOK flags stay in place, so bloked alone must turn off the
    // highlight that mark() has just drawn.
    region.bloked = 0;
    redraw_all();
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(lit_cells(r, 32), std::string(32, '.'));
}

TEST(Render, PendingOnlyRedrawDrawsTheMarkedRows) {
    harness_start(25, 80);
    harness_buffer(numbered(30));
    nth_line(3)->text()[0] = 'X';
    nth_line(3)->flags |= L_REDRAW;
    // This line is changed but not flagged, so the pending-only redraw must leave its old text on
    // the screen until the full one.
    nth_line(5)->text()[0] = 'Y';
    nth_line(27)->flags |= L_REDRAW;  // off the window: stays pending
    redraw_screen(1);
    term_flush();
    EXPECT_EQ(row(3), "Xine 4");
    EXPECT_EQ(row(5), "line 6");
    EXPECT_FALSE(nth_line(3)->flags & L_REDRAW);
    EXPECT_TRUE(nth_line(27)->flags & L_REDRAW);
    redraw_all();
    EXPECT_EQ(row(5), "Yine 6");
    EXPECT_TRUE(nth_line(27)->flags & L_REDRAW);  // only the old window is forgotten
}

TEST(Render, FullRedrawForgetsTheOldWindow) {
    harness_start(25, 80);
    harness_buffer(numbered(60));
    keys("30j");
    run();
    EXPECT_EQ(scr_top, 30);
    for (int i = 0; i < 60; ++i) {
        bool shown = nth_line(i)->flags & L_SHOWN;
        EXPECT_EQ(shown, i >= 30 && i <= 53) << "line " << i;
    }
}

TEST(Render, NothingIsDrawnWhileNoshowIsSet) {
    harness_start(25, 80);
    harness_buffer({"one", "two"});
    // The changed letter would show up if anything were drawn. The bytes are reset after the
    // harness's own drawing, so that only redraw_all can add some.
    on_line->text()[0] = 'X';
    noshow = 1;
    bytes_reset();
    redraw_all();
    EXPECT_EQ(bytes_written(), "");
    EXPECT_EQ(row(0), "one");
}

TEST(Render, EmptyBufferShowsABlankWindow) {
    harness_start(25, 80);
    harness_buffer({});
    // With no lines at all the rows are blank, without the "~" that follows a buffer's last line.
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(10), "");
}

// Switching to the empty trash can while the folds are open puts them back
// first, hiding lines of the old window: none of them stays a screen line.
TEST(Render, AnEmptyBufferKeepsNoLineOfTheOldWindow) {
    harness_start(25, 80);
    harness_buffer({"a", "  b", "  c", "d"});
    // f folds, Ctrl-F shows the folds open, j moves down and T switches to the trash.
    keys("f\x06jT");
    run();
    EXPECT_EQ(on_buf, trash);
    EXPECT_EQ(first_screen_line, nullptr);
    EXPECT_EQ(last_screen_line, nullptr);
    EXPECT_EQ(row(1), "");
}

TEST(Render, PlainRowIsOneWrite) {
    harness_start(25, 80);
    harness_buffer({"alpha beta gamma"});
    bytes_reset();
    out_line(0, 0);
    term_flush();
    // Finding the text unbroken in the output shows that no escape sequence was put between its
    // characters.
    EXPECT_NE(bytes_written().find("alpha beta gamma"), std::string::npos);
    EXPECT_EQ(bytes_written().find("\x1b[7"), std::string::npos);
}

// The marks have an order: changed text gives '*', else changed info '+', else a buffer that is
// not editable 'R', else a blank. The first two cases set several conditions at once to show which
// one wins.
struct status_case {
    int text_changed, info_changed, editable;
    const char* expect;
};

class RenderStatus : public ::testing::TestWithParam<status_case> {};

TEST_P(RenderStatus, ChangeMarkReplacesTheLeadingBlank) {
    const status_case& c = GetParam();
    harness_start(25, 80);
    harness_buffer(numbered(3));
    harness_extra_buffer(numbered(20), "a.c");
    goto_buf(2);
    keys("9j");
    run();
    // The flags are set after the keys have run, so nothing the move does can alter them before
    // the line is drawn.
    on_buf->text_changed = c.text_changed;
    on_buf->info_changed = c.info_changed;
    on_buf->editable = c.editable;
    show_status_line();
    term_flush();
    EXPECT_EQ(row(24), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Window, RenderStatus,
                         ::testing::Values(status_case{1, 1, 0, "*(2) LINE:10     FILE:a.c  COL:1"},
                                           status_case{0, 1, 0, "+(2) LINE:10     FILE:a.c  COL:1"},
                                           status_case{0, 0, 0, "R(2) LINE:10     FILE:a.c  COL:1"},
                                           status_case{0, 0, 1, " (2) LINE:10     FILE:a.c  COL:1"}));

TEST(Render, StatusLineCutsLongNamesAtFifty) {
    // Uncut, the line would take 22 + 70 + 7 = 99 cells. At 100 columns only the limit on the name
    // can shorten it, not the edge of the screen.
    harness_start(25, 100);
    harness_buffer({"x"});
    std::string name(70, 'n');
    on_buf->file_index = get_file_index(name.c_str());
    show_status_line();
    term_flush();
    EXPECT_EQ(row(24), " (1) LINE:1      FILE:" + std::string(50, 'n') + "  COL:1");
}

// What row r of the window must show, read from the records alone: the text
// cut to the window, the warning for a fold line left of it, or "~".
std::string row_from_records(const line_rec* l) {
    if (!l) return "~";
    const std::string warning = "<--[Warning! This is a Plissed Line]";
    std::string want;
    // This test comes first because a fold line left of the window must not fall through to a
    // blank row. Text ending exactly at left_edge has no visible column and counts as left of it.
    if ((l->flags & L_SNAP) && l->indent + l->len <= left_edge)
        want = warning.substr(0, sc_width);
    else if (static_cast<int>(line_text(l).size()) > left_edge)
        want = line_text(l).substr(left_edge, sc_width);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    // Trailing blanks are dropped because the generated lines can be nothing but indent, and such
    // a row reads as "".
    return want;
}

// Random moves, folds and regions on random screens: after every command the
// window shows the lines the position says, and the records stay sound.
TEST(Render, RandomKeysKeepTheWindowTrue) {
    const char* commands[] = {"j", "k",  "J",  "K",    "h",   "l",   "H",      "L",      "$",  "^",  "\r",
                              "p", "f",  "F",  "\x06", "bs",  "be",  "bl",     "bb",     "bn", "bu", "bf",
                              "u", "3j", "9j", "12k",  "20j", "30k", "\x1b[H", "\x1b[F", " ",  "t"};
    // The seed alone decides screen size, text and keys, so a failing seed can be run again.
    for (int seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        // Screens run from 12 to 31 rows and 40 to 79 columns. Lines reach 95 characters (89 and
        // an indent of 6), so some are wider than any of them.
        harness_start(12 + seed % 20, 40 + seed % 50);
        std::vector<std::string> lines(1 + rng() % 80);
        for (std::string& text : lines) {
            int len = static_cast<int>(rng() % 90);
            char letter = static_cast<char>('a' + rng() % 26);
            const std::string bodies[] = {"", "{", "}", std::string(len, letter)};
            text = std::string((rng() % 4) * 2, ' ') + bodies[rng() % 4];
        }
        harness_buffer(lines);
        if (seed % 3 == 0) harness_extra_buffer({"x", "  y", "z"}, "other");
        std::string script;
        for (int i = 0; i < 60; ++i) {
            std::string k = commands[rng() % std::size(commands)];
            // The whole key sequence is kept for the failure message, since a fault may depend on
            // much earlier commands.
            script += k;
            keys(k);
            run();
            // The records are checked before the rows, because the expected rows are read from
            // them.
            ASSERT_EQ(check_records(), "") << "seed " << seed << " keys " << script;
            term_flush();
            // The walk starts from scr_top and not from first_screen_line, so the expected rows do
            // not rest on a pointer kept by the drawing.
            const line_rec* l = nth_line(on_buf, scr_top);
            // plen is the last text row and is included. Once the lines run out, l stays null and
            // each remaining row must be "~".
            for (int r = 0; r <= plen; ++r, l = l ? static_cast<const line_rec*>(l->next) : nullptr) {
                std::string want = on_buf->vis_cnt ? row_from_records(l) : "";  // an empty buffer: blank
                ASSERT_EQ(row(r), want) << "seed " << seed << " row " << r << " keys " << script;
            }
        }
    }
}

}  // namespace
