// Editing through the keys: insert mode with its gap, indentation, Enter,
// Backspace, arrows and refusals; A and I; d, D, y and s with the trash can;
// splitting and joining; long lines and the window; a seeded random run. The
// harness checks every record invariant at every key.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "input.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

using lines = std::vector<std::string>;

const char ESC[] = "\x1b";
const char DOWN[] = "\x1b[B";
const char DEL[] = "\x1b[3~";

// A line as "indent|text", so indentation and blanks in the text differ.
std::string shape(const line_rec* l) {
    return std::to_string(l->indent) + "|" + std::string(l->text(), l->len);
}

lines shapes(const buf_rec* buf) {
    lines out;
    for (const line_rec* l = buf->first_line; l; l = l->next) out.push_back(shape(l));
    return out;
}

lines numbered(int n) {
    lines out;
    for (int i = 1; i <= n; ++i) out.push_back("line " + std::to_string(i));
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What the window must show: the visible lines from scr_top, cut to the
// window's columns, and a tilde past the end.
void expect_window_shows_buffer() {
    for (int r = 0; r <= plen; ++r) {
        const line_rec* l = nth_line(on_buf, scr_top + r);
        std::string want = "~";
        if (l) {
            std::string all = line_text(l);
            want = trimmed(static_cast<int>(all.size()) > left_edge ? all.substr(left_edge, sc_width) : "");
        }
        EXPECT_EQ(row(r), want) << "row " << r;
    }
}

void put_mark(buf_rec* buf, line_rec* line) {
    auto* m = new mark_rec{};
    m->line = line;
    m->tag = 'm';
    m->next = buf->first_mark;
    buf->first_mark = m;
    ++buf->mark_cnt;
    line->flags |= L_MARK;
}

void put_relation(buf_rec* buf, line_rec* line) {
    auto* r = new lrelate_rec{};
    r->line = line;
    r->link_id = 3;
    r->next = buf->first_lrelate;
    buf->first_lrelate = r;
    ++buf->lrelate_cnt;
    line->flags |= L_RELATE;
}

// A line of the trash can that y puts back.
void put_in_trash(const std::string& text) {
    trash->saved.line = add_line(trash, trash->saved.line, text.data(), 0, static_cast<int>(text.size()));
    trash->saved.lnum = trash->saved.sy = trash->vis_cnt - 1;
}

// The next request for a line record fails as if memory had run out.
void fail_next_record() { modi.fail_record_at = modi.record_requests + 1; }

class Edit : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    void start(const lines& text, int rows = 25) {
        harness_start(rows, 80);
        buf = harness_buffer(text);
    }
    // The cursor on visible line n (on the window from the top) at column col.
    void at(int n, int col) {
        on_line = nth_line(buf, n);
        on_lnum = n;
        scr_top = 0;
        sy = n;
        sx = col;
        if (left_edge == 0) return;
        left_edge = 0;
        right_edge = sc_width - 1;
        redraw_screen(0);
    }
    // The window scrolled so that visible line top is on row 0, the cursor on row y.
    void window_at(int top, int y) {
        scr_top = top;
        sy = y;
        on_lnum = top + y;
        on_line = nth_line(buf, on_lnum);
        redraw_screen(0);
    }
    void fold(int n, int count) { add_snap(buf, nth_line(buf, n), nth_line(buf, n + count), count); }
    void TearDown() override {
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
};

struct insert_case {
    const char* what;
    lines text;
    int line, col;
    const char* keys;
    lines want;
    int want_sx, want_sy;
};

TEST_F(Edit, InsertMode) {
    const insert_case cases[] = {
        {"typing on an empty line starts the indentation there", {""}, 0, 10, "ix", {"10|x"}, 11, 0},
        {"characters go in at the cursor", {"hello"}, 0, 2, "iXY", {"0|heXYllo"}, 4, 0},
        {"a character in the indentation splits it", {"    foo"}, 0, 2, "ix", {"2|x  foo"}, 3, 0},
        {"a blank in the indentation grows it", {"    foo"}, 0, 2, "i ", {"5|foo"}, 3, 0},
        {"a Tab at column 3 is 5 blanks", {"abcdefghijkl"}, 0, 3, "i\t", {"0|abc     defghijkl"}, 8, 0},
        {"a Tab at column 8 is 8 blanks", {"abcdefghijkl"}, 0, 8, "i\t", {"0|abcdefgh        ijkl"}, 16, 0},
        {"a Tab in front of the text grows the indentation", {"  foo"}, 0, 1, "i\t", {"9|foo"}, 8, 0},
        {"a appends behind the cursor", {"abc"}, 0, 1, "ax", {"0|abxc"}, 3, 0},
        {"Enter with auto-indent", {"    foo bar"}, 0, 8, "i\r", {"4|foo ", "4|bar"}, 4, 1},
        {"Enter without auto-indent", {"    foo bar"}, 0, 8, "i\x10\r", {"4|foo ", "0|bar"}, 0, 1},
        {"Enter in the indentation", {"        foo"}, 0, 4, "i\x10\r", {"4|", "4|foo"}, 4, 1},
        {"Enter keeps blanks at the split in the text",
         {"ab  cd"},
         0,
         2,
         "i\x10\r",
         {"0|ab", "0|  cd"},
         0,
         1},
        {"Backspace at column 0 joins", {"foo", "bar"}, 1, 0, "i\b", {"0|foobar"}, 3, 0},
        {"a joined line brings its indentation as blanks", {"foo", "  "}, 1, 0, "i\b", {"0|foo  "}, 3, 0},
        {"Backspace in the indentation shrinks it", {"    foo"}, 0, 3, "i\b", {"3|foo"}, 2, 0},
        {"Backspace removes the character before the cursor", {"hello"}, 0, 3, "i\b", {"0|helo"}, 2, 0},
        {"Backspace on the first line's column 0 does nothing", {"ab"}, 0, 0, "i\b", {"0|ab"}, 0, 0},
        {"a character behind the end pads the gap", {"abc"}, 0, 6, "ix", {"0|abc   x"}, 7, 0},
        {"a Tab behind the end pads to the tab stop", {"abc"}, 0, 5, "i\t", {"0|abc     "}, 8, 0},
        {"Backspace over the gap only moves left", {"abc"}, 0, 6, "i\bx", {"0|abc  x"}, 6, 0},
        {"Ctrl+P over the gap keeps it", {"abc"}, 0, 6, "i\x10x", {"0|abc   x"}, 7, 0},
        {"Enter behind the end splits at the end, the new line left untyped without its indentation",
         {"  abc"},
         0,
         8,
         "i\r",
         {"2|abc", "0|"},
         2,
         1},
        {"Enter behind the end, then typing", {"  abc"}, 0, 8, "i\rx", {"2|abc", "2|x"}, 3, 1},
        {"Backspace behind the end of an empty line", {""}, 0, 5, "i\b", {"4|"}, 4, 0},
    };
    for (const insert_case& c : cases) {
        start(c.text);
        at(c.line, c.col);
        keys(c.keys);
        keys(ESC);
        run();
        EXPECT_EQ(shapes(buf), c.want) << c.what;
        EXPECT_EQ(sx, c.want_sx) << c.what;
        EXPECT_EQ(sy, c.want_sy) << c.what;
        EXPECT_EQ(buf->text_changed, 1) << c.what;
        expect_window_shows_buffer();
        TearDown();
    }
}

TEST_F(Edit, InsertModeMessagesAndOddKeys) {
    start({"ab"});
    at(0, 1);
    keys("i\x10");
    key(DEL);  // extended keys are typed as their low byte
    key("\x1b[H");
    keys("\x0f ");
    keys(ESC);
    run();
    EXPECT_TRUE(written_in_order({"Insert mode (^p-toggle auto indent). <ESC> when done.",
                                  "Auto-indent turned off...still in insert mode",
                                  "Warning...haven't implemented overstrike yet! [hit a key]",
                                  "Insert mode (^p-toggle auto indent). <ESC> when done."}));
    EXPECT_EQ(opts.auto_indent, 0);
    EXPECT_EQ(bells(), 1);
    EXPECT_TRUE(message_line_free()) << row(pbot);
    EXPECT_EQ(std::string(on_line->text(), on_line->len),
              "a\xd3\xc7"
              "b");
}

TEST_F(Edit, EscapeAloneMarksTheBufferChanged) {
    start({"abc"});
    keys("i");
    keys(ESC);
    run();
    EXPECT_EQ(buf->text_changed, 1);
    EXPECT_EQ(shapes(buf), (lines{"0|abc"}));
}

// Enter as the first key behind the end of a fold line splits it at its end:
// the new line goes below the fold.
TEST_F(Edit, EnterBehindTheEndOfAFoldLine) {
    start({"ab", "  c", "d"});
    fold(0, 1);
    redraw_screen(0);
    at(0, 5);
    keys("i\r");
    keys(ESC);
    run();
    EXPECT_EQ(visible_lines(buf), (lines{"ab", "", "d"}));
    EXPECT_EQ(text_order(buf), (lines{"ab", "  c", "", "d"}));
    EXPECT_EQ(on_lnum, 1);
    expect_window_shows_buffer();
}

// a past column 200, with the cursor on the window's last column: the text
// still goes behind the character under the cursor.
TEST_F(Edit, AppendWhereTheWindowStandsPastColumn200) {
    start({std::string(250, 'q'), std::string(300, 'r')});
    keys("$jax");
    keys(ESC);
    run();
    EXPECT_EQ(line_text(on_line), std::string(251, 'r') + "x" + std::string(49, 'r'));
    EXPECT_EQ(left_edge + sx, 252);
    expect_window_shows_buffer();
}

// A fold line without indentation or text warns on its row; typing there
// clears the row before the text starts at the cursor.
TEST_F(Edit, TypingOnAnEmptyFoldLineClearsItsWarning) {
    start({"", "  a", "b"});
    fold(0, 1);
    redraw_screen(0);
    term_flush();
    ASSERT_NE(row(0).find("Warning"), std::string::npos);
    at(0, 5);
    keys("ix");
    keys(ESC);
    run();
    EXPECT_EQ(row(0), "     x");
    EXPECT_EQ(shape(buf->first_line), "5|x");
    EXPECT_EQ(buf->snap_cnt, 1);
}

TEST_F(Edit, SplitAndJoinRefusals) {
    start({"a", "  b", "c"});
    fold(0, 1);
    redraw_screen(0);
    at(1, 0);
    keys("i\b ");
    keys(ESC);
    run();
    EXPECT_TRUE(
        written_in_order({"Oops, can't join plissed, marked, or block lines [hit a key]", "Insert mode"}));
    EXPECT_EQ(text_order(buf), (lines{"a", "  b", "c"}));
    put_mark(buf, on_line);
    bytes_reset();
    keys("i\rx");
    keys(ESC);
    run();
    EXPECT_TRUE(written_in_order({"Sorry, can't split a plissed, marked, or blocked line."}));
    EXPECT_EQ(shapes(buf), (lines{"0|a", "0|xc"}));
}

TEST_F(Edit, InsertModeIsRefusedOnViewOnlyBuffers) {
    start({"abc"});
    buf->editable = 0;
    keys("i");
    run();
    EXPECT_EQ(row(pbot), "Can't do that to a read only buffer [hit a key]");
    EXPECT_EQ(buf->text_changed, 0);
}

TEST_F(Edit, InsertModeIsRefusedOnBlockLines) {
    start({"abc", "def"});
    keys("bli");  // the current line becomes the block region
    run();
    EXPECT_EQ(row(pbot), "Operation not allowed in a blok region [hit a key]");
    EXPECT_EQ(buf->text_changed, 0);
}

// An arrow leaves insert mode, moves, and comes back through the recording.
TEST_F(Edit, ArrowsMoveAndInsertModeGoesOn) {
    start({"abc", "def"});
    at(0, 1);
    keys("ix");
    key(DOWN);
    keys("y");
    keys(ESC);
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|axbc", "0|deyf"}));
    EXPECT_EQ(key_cnt, 2);
    EXPECT_EQ(key_stack[0], K_DOWN);
    EXPECT_EQ(key_stack[1], 'i');
    keys("e");  // Down (nothing below) and i again
    keys("z");
    keys(ESC);
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|axbc", "0|deyzf"}));
}

// While training an arrow is refused; neither it nor the key that dismissed
// the notice stays in the recording.
TEST_F(Edit, ArrowsAreRefusedWhileTraining) {
    start({"abc"});
    keys("[ix");
    key(DOWN);
    keys("qy");
    keys(ESC);
    keys("]");
    run();
    EXPECT_TRUE(written_in_order({"Can't use arrow keys while training [hit a key]", "Insert mode"}));
    EXPECT_EQ(shapes(buf), (lines{"0|xyabc"}));
    EXPECT_EQ(std::vector<int>(key_stack, key_stack + key_cnt), (std::vector<int>{'i', 'x', 'y', K_ESC}));
}

TEST_F(Edit, OpeningLines) {
    start({"    foo", "bar"});
    opts.auto_indent = 0;
    keys("Ax");  // indented like the line above, whatever auto-indent says
    keys(ESC);
    run();
    EXPECT_EQ(shapes(buf), (lines{"4|foo", "4|x", "0|bar"}));
    EXPECT_EQ(on_lnum, 1);
    expect_window_shows_buffer();
    at(0, 6);
    keys("Iy");  // a new first line has no indentation
    keys(ESC);
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|y", "4|foo", "4|x", "0|bar"}));
    EXPECT_EQ(on_lnum, 0);
    EXPECT_EQ(sx, 1);
    expect_window_shows_buffer();
}

TEST_F(Edit, OpeningALineBelowTheBottomRowScrolls) {
    start(numbered(30));
    key("\x1b[F");  // End
    run();
    ASSERT_EQ(sy, plen);
    keys("Ax");
    keys(ESC);
    run();
    EXPECT_EQ(on_lnum, 30);
    EXPECT_EQ(sy, plen);
    EXPECT_EQ(row(plen), "x");
    EXPECT_EQ(row(plen - 1), "line 30");
    expect_window_shows_buffer();
    page_it = 1;
    keys("Ay");
    keys(ESC);
    run();
    EXPECT_EQ(on_lnum, 31);
    expect_window_shows_buffer();
}

TEST_F(Edit, InsertKeysInAnEmptyBufferOpenALine) {
    for (const char* k : {"i", "a", "I", "A"}) {
        start({});
        keys(k);
        keys("x");
        keys(ESC);
        run();
        EXPECT_EQ(shapes(buf), (lines{"0|x"})) << k;
        EXPECT_EQ(row(0), "x") << k;
        TearDown();
    }
    start({});
    key("\x1b[2~");  // Ins
    keys("x");
    keys(ESC);
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|x"}));
}

// A line opened between two lines of the block region would lie inside it
// without belonging to it: refused. Below its last line it is outside.
TEST_F(Edit, OpeningALineInsideABlockIsRefused) {
    start({"a", "b", "c"});
    keys("bsjjbek");
    run();
    ASSERT_EQ(buf->blok->bloked, 1);
    for (const char* k : {"A", "I"}) {
        keys(k);
        run();
        EXPECT_EQ(row(pbot), "Operation not allowed in a blok region [hit a key]") << k;
        keys(" ");
        run();
        EXPECT_EQ(buf->line_cnt, 3) << k;
    }
    keys("jAx");
    keys(ESC);
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|a", "0|b", "0|c", "0|x"}));
    EXPECT_FALSE(buf->last_line->flags & L_BLOK);
}

// While Ctrl-F has the folds open, every edit that changes the line numbering
// the restore rebuilds them from is refused; edits within lines go on and the
// folds come back on the same lines.
TEST_F(Edit, EditsWhileFoldsAreTemporarilyOpen) {
    start({"a", "  b", "c", "d"});
    fold(0, 1);
    keys("\x06");
    run();
    ASSERT_EQ(buf->vis_cnt, 4);
    struct refused {
        const char* keys;
        int line;
    };
    for (refused r : {refused{"i\b \x1b", 2}, refused{"$i\r \x1b", 1}, refused{"A ", 1}, refused{"I ", 1},
                      refused{"D ", 1}}) {
        at(r.line, 0);
        int rung = bells();
        keys(r.keys);
        run();
        EXPECT_EQ(bells(), rung + 2) << r.keys;
        EXPECT_EQ(text_order(buf), (lines{"a", "  b", "c", "d"})) << r.keys;
    }
    at(1, 0);
    bytes_reset();
    keys("$lllll");
    keys("i\r xyz");  // Enter as the first key behind the end ends insert mode
    run();
    EXPECT_TRUE(written_in_order({"Sorry, Can't do that when temporarily unplissed [hit a key]"}));
    EXPECT_EQ(text_order(buf), (lines{"a", "  b", "c", "d"}));
    at(1, 2);
    keys("iX");
    keys(ESC);
    run();
    at(1, 2);
    keys("2d");
    run();
    at(2, 0);
    keys("sQ");
    run();
    at(1, 2);
    keys("y");
    keys("\x06");
    run();
    EXPECT_EQ(visible_lines(buf), (lines{"a", "Q", "d"}));
    EXPECT_EQ(text_order(buf), (lines{"a", "  Xb", "Q", "d"}));
}

TEST_F(Edit, DeletingCharacters) {
    struct del_case {
        const char* what;
        const char* text;
        int col;
        const char* keys;
        const char* want;
        lines trash_want;
        bool del_key = false;  // the count is followed by Delete, not d
    };
    const del_case cases[] = {
        {"the first character takes the blanks after it", "  x   foo", 2, "d", "5|foo", {}},
        {"one character does not go to the trash can", "hello", 2, "d", "0|helo", {}},
        {"a count cuts into the trash can", "hello", 1, "3d", "0|ho", {"0|ell"}},
        {"the Delete key counts too", "hello", 1, "3", "0|ho", {"0|ell"}, true},
        {"in the indentation", "    foo", 1, "d", "3|foo", {}},
        {"a cut over indentation and text", "  abc", 1, "3d", "1|c", {"1|ab"}},
        {"a count beyond the end", "hello", 3, "999999999d", "0|hel", {"0|lo"}},
        {"behind the end nothing", "abc", 5, "3d", "0|abc", {}},
    };
    for (const del_case& c : cases) {
        start({c.text});
        at(0, c.col);
        keys(c.keys);
        if (c.del_key) key(DEL);
        run();
        EXPECT_EQ(shape(buf->first_line), c.want) << c.what;
        EXPECT_EQ(shapes(trash), c.trash_want) << c.what;
        EXPECT_EQ(buf->text_changed, 1) << c.what;
        EXPECT_EQ(sx, c.col) << c.what;
        EXPECT_EQ(row(0), trimmed(line_text(buf->first_line))) << c.what;
        TearDown();
    }
}

// Text cut or deleted into the trash can comes back exactly with y.
TEST_F(Edit, WhatIsDeletedComesBackWithYank) {
    start({"first", "x"});
    keys("Ahello  world\t!");
    keys(ESC);
    keys("D");
    run();
    ASSERT_EQ(shapes(trash), (lines{"0|hello  world    !"}));
    at(1, 1);
    keys("y");
    run();
    EXPECT_EQ(shape(on_line), "0|xhello  world    !");
    EXPECT_EQ(sx, 1);
    at(0, 1);
    keys("4d");
    run();
    at(1, 0);
    keys("y");
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|f", "0|irstxhello  world    !"}));
}

TEST_F(Edit, YankPutsBackAtMost200Characters) {
    start({"xy", std::string(250, 'q'), "    abc"});
    at(2, 0);
    keys("D");
    run();
    at(0, 1);
    keys("y");
    run();
    EXPECT_EQ(shape(on_line), "0|x    abcy");
    at(1, 0);
    keys("Dkly");
    run();
    EXPECT_EQ(shape(on_line), "0|x" + std::string(200, 'q') + "    abcy");
}

// In the trash can itself, y puts back the line the cursor is on there.
TEST_F(Edit, YankInsideTheTrashCanTakesItsCurrentLine) {
    start({"x"});
    put_in_trash("one");
    put_in_trash("two");
    keys("Tky");  // on "one": its own text goes in at the cursor
    run();
    ASSERT_EQ(on_buf, trash);
    EXPECT_EQ(visible_lines(trash), (lines{"oneone", "two"}));
}

TEST_F(Edit, YankWithNothingToPutBackOrReadOnly) {
    start({"abc"});
    keys("y");
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|abc"}));
    buf->editable = 0;
    keys("y");
    run();
    EXPECT_EQ(row(pbot), "Can't do that to a read only buffer [hit a key]");
}

TEST_F(Edit, DeletingAFoldLineMovesTheFoldToTheTrashCan) {
    start({"a", "  b", "    c", "  d", "e"});
    keys("jf");  // b hides c
    keys("kf");  // a hides b(c) and d
    run();
    ASSERT_EQ(visible_lines(buf), (lines{"a", "e"}));
    keys("D");
    run();
    EXPECT_EQ(visible_lines(buf), (lines{"e"}));
    EXPECT_EQ(buf->line_cnt, 1);
    EXPECT_EQ(visible_lines(trash), (lines{"a"}));
    EXPECT_EQ(text_order(trash), (lines{"a", "  b", "    c", "  d"}));
    EXPECT_EQ(trash->snap_cnt, 2);
    EXPECT_EQ(trash->text_changed, 1);
    expect_window_shows_buffer();
}

// What arrives in the trash can after its current line, inside the trash
// can's own block region, belongs to the region; the lines of a fold that
// arrives there are hidden and leave it.
TEST_F(Edit, DeletingIntoABlockRegionOfTheTrashCan) {
    start({"x", "f", "  g", "y", "hello"});
    fold(1, 1);
    put_in_trash("a");
    put_in_trash("b");
    put_in_trash("c");
    keys("T");
    keys("kkbsjjbe");
    keys("k");
    keys("t");
    run();
    ASSERT_EQ(on_buf, buf);
    ASSERT_EQ(trash->blok->bloked, 1);
    ASSERT_EQ(line_text(trash->saved.line), "b");
    keys("D");  // x
    keys("D");  // f and its fold
    keys("jl3d");
    run();
    EXPECT_EQ(visible_lines(trash), (lines{"a", "b", "x", "f", "ell", "c"}));
    EXPECT_EQ(text_order(trash), (lines{"a", "b", "x", "f", "  g", "ell", "c"}));
    for (const line_rec* l = trash->first_line; l; l = l->next) EXPECT_TRUE(l->flags & L_BLOK);
    EXPECT_FALSE(find_snap(trash, nth_line(trash, 3))->first_hidden->flags & L_BLOK);
}

TEST_F(Edit, DeletingLines) {
    start(numbered(6));
    at(5, 4);
    keys("D");  // the last line: the cursor moves up onto the new last line
    run();
    EXPECT_EQ(on_lnum, 4);
    EXPECT_EQ(sy, 4);
    EXPECT_EQ(row(5), "~");
    expect_window_shows_buffer();
    at(1, 0);
    keys("D");
    run();
    EXPECT_EQ(visible_lines(buf), (lines{"line 1", "line 3", "line 4", "line 5"}));
    EXPECT_EQ(line_text(on_line), "line 3");
    expect_window_shows_buffer();
    EXPECT_EQ(text_order(trash), (lines{"line 6", "line 2"}));
}

// A count deletes that many lines, each fold line with its fold, into the
// trash can in their order; it stops at the end of the text, and before a line
// of the block region with the refusal.
TEST_F(Edit, DeletingACountOfLines) {
    const struct {
        const char* name;
        int from;          // visible line the cursor starts on
        const char* keys;  // after the block keys
        lines left;        // visible lines afterwards
        lines trashed;     // the trash can in text order
        int lnum;
    } cases[] = {
        {"over a fold", 1, "3D", {"line 1", "line 7", "line 8"},
         {"line 2", "line 3", "line 4", "line 5", "line 6"}, 1},
        {"to the end", 4, "99999999999D", {"line 1", "line 2", "line 3", "line 6"}, {"line 7", "line 8"}, 3},
        {"up to the block", 3, "kkkkk9D ", {"line 7", "line 8"}, {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6"}, 0},
        {"all", 0, "99D", {}, {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(numbered(8));
        fold(2, 2);
        at(c.from, 0);
        redraw_screen(0);
        if (std::string(c.name) == "up to the block") keys("jbsjbe");
        keys(c.keys);
        run();
        EXPECT_EQ(visible_lines(buf), c.left);
        EXPECT_EQ(text_order(trash), c.trashed);
        EXPECT_EQ(on_lnum, c.lnum);
        expect_window_shows_buffer();
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
}

TEST_F(Edit, DeletingTheOnlyLineLeavesAnEmptyBuffer) {
    start({"only"});
    at(0, 3);
    keys("D");
    run();
    EXPECT_EQ(buf->line_cnt, 0);
    EXPECT_EQ(on_line, nullptr);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(row(0), "~");
    EXPECT_EQ(row(plen), "~");
    keys("Dd");  // nothing to delete
    run();
    EXPECT_EQ(trash->line_cnt, 1);
}

// The last line deleted on row 0: the window moves up to show the new one.
TEST_F(Edit, DeletingTheLastLineOnRowZeroMovesTheWindowUp) {
    start(numbered(40));
    window_at(39, 0);
    keys("D");
    run();
    EXPECT_EQ(on_lnum, 38);
    EXPECT_EQ(scr_top, 38);
    EXPECT_EQ(row(0), "line 39");
    expect_window_shows_buffer();
}

TEST_F(Edit, DeleteLineRefusals) {
    start({"a", "b"});
    keys("blD");
    run();
    EXPECT_EQ(row(pbot), "Operation not allowed in a blok region [hit a key]");
    keys(" ");
    run();
    buf->editable = 0;
    keys("D");
    run();
    EXPECT_EQ(row(pbot), "Can't do that to a read only buffer [hit a key]");
    keys(" ");
    run();
    EXPECT_EQ(buf->line_cnt, 2);
}

TEST_F(Edit, ReplacingOneCharacter) {
    start({"hello", "  ab"});
    at(0, 1);
    keys("sZ");
    run();
    EXPECT_TRUE(written_in_order({"Enter new char [ESC]: "}));
    EXPECT_EQ(shape(on_line), "0|hZllo");
    EXPECT_EQ(row(0), "hZllo");
    EXPECT_TRUE(message_line_free()) << row(pbot);
    EXPECT_EQ(buf->text_changed, 1);
    buf->text_changed = 0;
    keys("s");
    keys(ESC);
    keys("s\r");
    run();
    EXPECT_EQ(buf->text_changed, 0);
    at(1, 2);
    keys("s ");  // a blank stays in the text, also first
    run();
    EXPECT_EQ(shape(on_line), "2| b");
    at(1, 1);
    bytes_reset();
    keys("sx");  // in the indentation: nothing, not even the question
    run();
    EXPECT_EQ(bytes_written().find("Enter new char"), std::string::npos);
    EXPECT_EQ(shapes(buf), (lines{"0|hZllo", "2| b"}));
}

TEST_F(Edit, ReplacingInAnEmptyBufferIsRefused) {
    start({});
    keys("s");
    run();
    EXPECT_EQ(row(pbot), "Can't do that on an empty buffer [hit a key]");
}

// The join's window: a long upper line moves it right; a join from row 0
// scrolls or re-centres it, and every row then shows the joined text.
TEST_F(Edit, JoinMovesTheWindowWhereNeeded) {
    start({std::string(100, 'a'), "bc"});
    at(1, 0);
    keys("i\b");
    keys(ESC);
    run();
    EXPECT_EQ(left_edge, 21);
    EXPECT_EQ(sx, 79);
    EXPECT_EQ(shape(on_line), "0|" + std::string(100, 'a') + "bc");
    expect_window_shows_buffer();
    for (int mode : {0, 1}) {
        start(numbered(60));
        page_it = mode;
        window_at(30, 0);
        keys("i\b");
        keys(ESC);
        run();
        EXPECT_EQ(line_text(on_line), "line 30line 31") << mode;
        EXPECT_EQ(on_lnum, 29) << mode;
        expect_window_shows_buffer();
        TearDown();
    }
}

// A split from a window moved right: the window comes back far enough to
// show the new line's indentation.
TEST_F(Edit, SplitFromAWindowMovedRight) {
    start({std::string(120, 'a') + "bc"});
    keys("$");
    run();
    ASSERT_GT(left_edge, 0);
    keys("hhi\r");
    keys(ESC);
    run();
    EXPECT_EQ(shapes(buf), (lines{"0|" + std::string(120, 'a'), "0|bc"}));
    EXPECT_EQ(left_edge, 0);
    EXPECT_EQ(sx, 0);
    expect_window_shows_buffer();
}

// Typing past column 200: the window follows the cursor in steps of 30.
TEST_F(Edit, TypingBeyondColumn200KeepsTheCursorOnTheWindow) {
    start({"", "tail"});
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
    keys("i" + typed);
    run();
    EXPECT_EQ(left_edge + sx, 300);
    EXPECT_GT(left_edge, RIGHT_LIMIT - 79);
    EXPECT_EQ(cursor_col(), sx);
    expect_window_shows_buffer();
    keys(ESC);
    run();
}

// A line grown by typing, putting back and joining to 5,000 characters keeps
// its text, its references, and is drawn right wherever the window stands.
TEST_F(Edit, AFiveThousandCharacterLine) {
    std::string cut, joined;
    for (int i = 0; i < 200; ++i) cut += static_cast<char>('A' + i % 26);
    for (int i = 0; i < 2000; ++i) joined += static_cast<char>('0' + i % 10);
    start({"", cut, joined, "end"});
    put_relation(buf, buf->first_line);
    at(1, 0);
    keys("200d");
    keys("k");
    std::string typed;
    for (int i = 0; i < 2000; ++i) typed += static_cast<char>('a' + i % 26);
    keys("i" + typed);
    keys(ESC);
    keys("yyyyy");
    run();
    at(2, 0);
    keys("i\b");
    keys(ESC);
    run();
    at(1, 0);
    keys("i\b");
    keys(ESC);
    run();
    std::string want = typed + cut + cut + cut + cut + cut + joined;
    ASSERT_EQ(want.size(), 5000u);
    EXPECT_EQ(line_text(buf->first_line), want);
    EXPECT_EQ(buf->first_lrelate->line, buf->first_line);
    EXPECT_EQ(visible_lines(buf), (lines{want, "end"}));
    keys("$");
    run();
    EXPECT_EQ(right_edge, 5000);
    expect_window_shows_buffer();
    for (const char* k : {"20H", "100H", "7h", "L", "5L", "H"}) {
        keys(k);
        run();
        expect_window_shows_buffer();
    }
}

// Every reference to a line follows its record when it grows: folds, block
// ends, marks, relations, the buffer's ends and the text-order links.
TEST_F(Edit, ReferencesFollowAGrowingLine) {
    start({"a", "  b", "c", "d"});
    fold(0, 1);
    put_mark(buf, buf->first_line);
    put_relation(buf, buf->first_line);
    keys("jbsjbek");  // block c..d
    run();
    at(0, 1);
    keys("i" + std::string(700, 'x'));
    keys(ESC);
    run();
    line_rec* a = buf->first_line;
    EXPECT_EQ(find_snap(buf, a)->fold_line, a);
    EXPECT_EQ(buf->first_mark->line, a);
    EXPECT_EQ(buf->first_lrelate->line, a);
    at(1, 0);
    put_in_trash(std::string(200, 'p'));
    for (int i = 0; i < 6; ++i) keys("y");
    run();
    EXPECT_EQ(buf->blok->first_line, on_line);
    EXPECT_EQ(on_line->len, 1201);
    EXPECT_EQ(text_order(buf)[1], "  b");
    keys("jyyyy");
    run();
    EXPECT_EQ(buf->blok->last_line, on_line);
    EXPECT_EQ(buf->last_line, on_line);
}

// Lack of memory: a split, a join, a new line or a put-back that cannot get its
// record leaves the text as it was, with the store's notice.
TEST_F(Edit, WhenMemoryRunsOutNothingIsLost) {
    struct oom_case {
        const char* what;
        int line, col;
        const char* keys;
        const char* notice;
    };
    const oom_case cases[] = {
        {"split", 0, 1, "i\r \x1b", "Error alloc'ing memory for a line. [hit a key]"},
        {"join", 1, 0, "i\b \x1b", "out of memory [hit a key]"},
        {"open below", 0, 0, "A ", "Error alloc'ing memory for a line. [hit a key]"},
        {"open above", 1, 0, "I ", "Error alloc'ing memory for a line. [hit a key]"},
        {"put back", 0, 1, "y ", "out of memory [hit a key]"},
        {"cut", 0, 0, "2d ", "Error alloc'ing memory for a line. [hit a key]"},
    };
    for (const oom_case& c : cases) {
        start({"foo", "bar"});
        put_in_trash(std::string(100, 'p'));
        at(c.line, c.col);
        redraw_screen(0);
        fail_next_record();
        keys(c.keys);
        run();
        EXPECT_TRUE(written_in_order({c.notice})) << c.what;
        EXPECT_EQ(shapes(buf), (lines{"0|foo", "0|bar"})) << c.what;
        EXPECT_EQ(on_lnum, c.line) << c.what;
        EXPECT_EQ(sx, c.col) << c.what;
        expect_window_shows_buffer();
        TearDown();
    }
}

// c makes a scratch buffer to write in.
TEST_F(Edit, ScratchBufferIsEditable) {
    start({"a"});
    keys("c");
    run();
    EXPECT_EQ(on_buf->editable, 1);
    EXPECT_EQ(row(pbot).substr(0, 4), " (2)");
    keys("ix");
    keys(ESC);
    run();
    EXPECT_EQ(shapes(on_buf), (lines{"0|x"}));
}

// Ctrl-F's restore keeps a block region whose ends stay visible, marked before
// or meanwhile; lines the restore hides leave the region.
TEST_F(Edit, RestoringFoldsKeepsARegionWhoseEndsStayVisible) {
    start({"a", "  b", "c", "d"});
    fold(0, 1);
    redraw_screen(0);
    keys("jbsjbe\x06\x06");
    run();
    EXPECT_EQ(buf->blok->bloked, 1);
    EXPECT_EQ(line_text(buf->blok->first_line), "c");
    EXPECT_EQ(line_text(buf->blok->last_line), "d");
    EXPECT_EQ(buf->snap_cnt, 1);
    keys("bu\x06");
    key("\x1b[H");
    keys("bsjjbe\x06");  // a..c marked with the fold open
    run();
    EXPECT_EQ(visible_lines(buf), (lines{"a", "c", "d"}));
    EXPECT_EQ(buf->blok->bloked, 1);
    EXPECT_EQ(line_text(buf->blok->first_line), "a");
    EXPECT_EQ(line_text(buf->blok->last_line), "c");
    EXPECT_FALSE(find_snap(buf, buf->first_line)->first_hidden->flags & L_BLOK);
    EXPECT_TRUE(buf->first_line->flags & L_BLOK);
    EXPECT_TRUE(nth_line(buf, 1)->flags & L_BLOK);
}

// A seeded random run of editing, movement, fold and block keys over folded
// and blocked text; the harness checks every invariant after every key.
TEST_F(Edit, RandomEditingKeepsEveryInvariant) {
    const std::vector<std::string> actions = {
        "x", "y", "z",  " ", "\t",   "\r",   "\b", "\b",     ESC,      ESC,      "i",  "a",      "I",
        "A", "d", "3d", "D", "y",    "s",    "j",  "k",      "l",      "h",      "$",  "^",      "L",
        "H", "J", "K",  "f", "F",    "\x06", "bs", "be",     "bl",     "bu",     "bf", "bb",     "bn",
        "t", "T", "c",  "p", "\x10", "5",    DOWN, "\x1b[A", "\x1b[C", "\x1b[D", DEL,  "\x1b[F", "\x1b[H"};
    const lines text = {"int main()",
                        "{",
                        "    if (x) {",
                        "        y = 1;",
                        "",
                        "        z = 2;",
                        "    }",
                        "    while (q)",
                        "        r();",
                        "    return 0;",
                        "}",
                        "",
                        "void f()",
                        "{",
                        "    g();",
                        "}"};
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        start(text, 12);
        put_mark(buf, nth_line(buf, 3));
        put_relation(buf, nth_line(buf, 5));
        put_relation(buf, nth_line(buf, 12));
        std::mt19937 rng(seed);
        std::uniform_int_distribution<size_t> pick(0, actions.size() - 1);
        int typed = 0;
        for (int i = 0; i < 2000; ++i) {
            const std::string& a = actions[pick(rng)];
            bool one_key = a.size() > 1 && a[0] == '\x1b';
            if (one_key)
                key(a);
            else
                keys(a);
            typed += one_key ? 1 : static_cast<int>(a.size());
        }
        run();
        EXPECT_EQ(keys_read(), typed) << "seed " << seed;
        EXPECT_EQ(check_records(), "") << "seed " << seed;
        TearDown();
    }
}

}  // namespace
