// The line store against records built directly, with no editor around it:
// adding and removing lines, transferring lines and folds. Every case ends
// with the store's invariant check.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "blok_records.h"
#include "mark_records.h"
#include "relate_records.h"
#include "snap_records.h"
#include "store.h"
#include "store_fixture.h"

namespace {

using lines = std::vector<std::string>;

// Adds nothing to StoreTest; it gives these cases a suite name of their own.
class LineStore : public StoreTest {};

}  // namespace

// The line passed as the place to add after belongs to another buffer. With no lines in the
// target, the new record has to become both its first and last line, and the foreign line must
// keep its links.
TEST_F(LineStore, AddIntoEmptyBufferIgnoresAfter) {
    start({"one", "two"});
    buf_rec* empty = extra({}, "empty");
    line_rec* foreign = buf->first_line;
    // The two numbers are the indent and the byte count of the text, so line_text gives back two
    // blanks followed by "new" while the record itself needs room for only 3 bytes.
    line_rec* made = add_line(empty, foreign, "new", 2, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->prev, nullptr);
    EXPECT_EQ(made->next, nullptr);
    EXPECT_EQ(empty->first_line, made);
    EXPECT_EQ(empty->last_line, made);
    EXPECT_EQ(empty->line_cnt, 1);
    EXPECT_EQ(empty->vis_cnt, 1);
    EXPECT_EQ(foreign->next, nth_line(buf, 1));
    EXPECT_EQ(line_text(made), "  new");
    EXPECT_GE(line_room(made), 3u);
    EXPECT_EQ(made->flags, 0);
    // The buffer had no line to save a position on when it was made, so the test points the saved
    // position at its only line.
    empty->saved.line = made;
}

// Records come from shared blocks and freed ones are reused: lines of mixed
// sizes made and removed at random, across several blocks, keep their own text.
TEST_F(LineStore, ManyLinesOfMixedSizesKeepTheirText) {
    start({});
    // A fixed seed repeats the same sequence of adds and removals on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    std::vector<std::string> model;
    for (int step = 0; step < 15000; ++step) {
        // Below 50 lines the step must add, so a removal always has a line to pick. Above that,
        // two steps in three add, which nets about one line per three steps and leaves roughly
        // 5000 at the end.
        bool grow = model.size() < 50 || rng() % 3 != 0;
        if (grow) {
            // Lengths run from 0 to 999, so empty lines occur too. The letter changes with each
            // step, so a record that overlaps another or keeps stale text shows up as wrong
            // letters when compared with the model.
            std::string t(rng() % 1000, static_cast<char>('a' + step % 26));
            line_rec* made = add_line(buf, buf->last_line, t.data(), 0, static_cast<int>(t.size()));
            ASSERT_NE(made, nullptr);
            model.push_back(t);
            continue;
        }
        size_t at = rng() % model.size();
        // Nothing is folded here, so a visible line number and an index into the model name the
        // same line.
        remove_line(buf, nth_line(buf, static_cast<int>(at)));
        model.erase(model.begin() + static_cast<long>(at));
    }
    EXPECT_EQ(visible_lines(buf), model);
    // Any line made earlier may have been removed by now, so seat is given one that is known to be
    // in the list.
    seat(buf->first_line);
}

TEST_F(LineStore, AddAtFrontAndBack) {
    start({"b"});
    // A null line to add after means the front of a buffer that already has lines.
    add_line(buf, nullptr, "a", 0, 1);
    add_line(buf, buf->last_line, "c", 0, 1);
    EXPECT_EQ(visible_lines(buf), (lines{"a", "b", "c"}));
    EXPECT_EQ(buf->line_cnt, 3);
    seat(buf->first_line);
}

// A line added right after a fold line must be reached by the text-order walk
// from the fold's last hidden line, however the folds nest.
TEST_F(LineStore, AddAfterFoldLineKeepsTextOrder) {
    struct fold_case {
        const char* name;
        lines text;
        std::vector<std::pair<int, int>> folds;  // (visible line, count), innermost first
        lines want_visible;
        lines want_order;
    } cases[] = {
        {"middle", {"f", " a", " b", "x"}, {{0, 2}}, {"f", "new", "x"}, {"f", " a", " b", "new", "x"}},
        {"at end", {"x", "f", " a"}, {{1, 1}}, {"x", "f", "new"}, {"x", "f", " a", "new"}},
        {"nested at end",
         {"f", " a", " g", "  b"},
         {{2, 1}, {0, 2}},
         {"f", "new"},
         {"f", " a", " g", "  b", "new"}},
    };
    for (const fold_case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.text);
        // Inner folds come first because the outer one hides their fold line. In the nested case
        // fold(2, 1) puts "  b" under " g", leaving three visible lines, and fold(0, 2) then hides
        // " a" and " g" under "f".
        for (auto [at, count] : c.folds) fold(buf, at, count);
        // The last fold in the list is the outermost, and no later fold has shifted the visible
        // lines, so its number still finds its fold line.
        line_rec* fold_line = nth_line(buf, c.folds.back().first);
        add_line(buf, fold_line, "new", 0, 3);
        EXPECT_EQ(visible_lines(buf), c.want_visible);
        EXPECT_EQ(text_order(buf), c.want_order);
        seat(buf->first_line);
        EXPECT_EQ(check_store(), "");
    }
}

// The result is the line after the removed one, or the one before it when the last line goes, or
// null when the buffer becomes empty. Emptying it also has to clear the saved position, which
// would otherwise point at a freed record.
TEST_F(LineStore, RemoveReturnsTheLineTakingItsPlace) {
    start({"a", "b", "c"});
    line_rec* c = nth_line(buf, 2);
    EXPECT_EQ(remove_line(buf, nth_line(buf, 1)), c);
    EXPECT_EQ(visible_lines(buf), (lines{"a", "c"}));
    line_rec* before_last = nth_line(buf, 0);
    EXPECT_EQ(remove_line(buf, buf->last_line), before_last);
    EXPECT_EQ(buf->last_line, before_last);
    EXPECT_EQ(buf->line_cnt, 1);
    EXPECT_EQ(remove_line(buf, before_last), nullptr);
    EXPECT_EQ(buf->line_cnt, 0);
    EXPECT_EQ(buf->vis_cnt, 0);
    EXPECT_EQ(buf->first_line, nullptr);
    EXPECT_EQ(buf->last_line, nullptr);
    EXPECT_EQ(buf->saved.line, nullptr);
    seat(nullptr);
}

// The visible list is "f", "x", "y", but the line before "x" in text order is "  b", two folds
// deep. Removing "x" has to link that hidden line to "y" as well as linking "f" to it.
TEST_F(LineStore, RemoveAfterFoldRelinksHiddenRun) {
    start({"f", " a", " g", "  b", "x", "y"});
    fold(buf, 2, 1);
    fold(buf, 0, 2);
    remove_line(buf, nth_line(buf, 1));
    EXPECT_EQ(text_order(buf), (lines{"f", " a", " g", "  b", "y"}));
    remove_line(buf, nth_line(buf, 1));
    EXPECT_EQ(text_order(buf), (lines{"f", " a", " g", "  b"}));
    // With "x" and "y" gone the fold line is both first and last visible line, while line_cnt
    // still counts the three hidden ones: 1 + 3 = 4.
    EXPECT_EQ(buf->last_line, buf->first_line);
    EXPECT_EQ(buf->line_cnt, 4);
    seat(buf->first_line);
}

TEST_F(LineStore, RemoveMovesBlockEndsOutward) {
    struct blok_case {
        const char* name;
        int first, last, removed;
        const char* want_first;
        const char* want_last;
    } cases[] = {
        {"first line of region", 1, 2, 1, "0", "2"},
        {"first line of region at buffer start", 0, 2, 0, "1", "2"},
        {"last line of region", 1, 2, 2, "1", "3"},
        {"last line of region at buffer end", 1, 3, 3, "1", "2"},
        {"one-line region", 2, 2, 2, "1", "1"},
    };
    // A marked region takes in the line an end moves onto.
    for (bool marked : {false, true})
        for (const blok_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ""));
            start({"0", "1", "2", "3"});
            buf->blok = new blok_rec{};
            buf->blok->first_line = nth_line(buf, c.first);
            buf->blok->last_line = nth_line(buf, c.last);
            if (marked) blok_lines(buf);
            remove_line(buf, nth_line(buf, c.removed));
            EXPECT_EQ(line_text(buf->blok->first_line), c.want_first);
            EXPECT_EQ(line_text(buf->blok->last_line), c.want_last);
            seat(buf->first_line);
            // The expectations above read only the two ends, so a wrong mark on a line between or
            // beside them is left to this check.
            EXPECT_EQ(check_store(), "");
        }
}

// Removing a line must take along the records that point to it. Two of the three marks sit on "b",
// so one remains, and "a" must keep its own mark flag.
TEST_F(LineStore, RemoveReleasesMarksAndRelationsOfTheLine) {
    start({"a", "b"});
    line_rec* a = nth_line(buf, 0);
    line_rec* b = nth_line(buf, 1);
    put_mark(buf, a, 'x');
    put_mark(buf, b, 'y');
    put_mark(buf, b, 'z');
    put_relations(buf, b);
    remove_line(buf, b);
    EXPECT_EQ(buf->mark_cnt, 1);
    EXPECT_EQ(buf->first_mark->line, a);
    EXPECT_EQ(buf->lrelate_cnt, 0);
    EXPECT_EQ(buf->wrelate_cnt, 0);
    EXPECT_TRUE(a->flags & L_MARK);
    seat(a);
}

// One flag stands for several records: L_MARK for all marks on the line and L_RELATE for line and
// word relations together. Unlinking a record may clear the flag only when no other record of that
// sort still names the line.
TEST_F(LineStore, LineFlagsFollowTheLastMarkAndRelation) {
    start({"a"});
    line_rec* a = buf->first_line;
    mark_rec* x = put_mark(buf, a, 'x');
    mark_rec* y = put_mark(buf, a, 'y');
    unlink_mark(buf, x);
    EXPECT_TRUE(a->flags & L_MARK);
    unlink_mark(buf, y);
    EXPECT_FALSE(a->flags & L_MARK);
    EXPECT_EQ(buf->mark_cnt, 0);
    put_relations(buf, a);
    unlink_wrelate(buf, buf->first_wrelate);
    EXPECT_TRUE(a->flags & L_RELATE);
    unlink_lrelate(buf, buf->first_lrelate);
    EXPECT_FALSE(a->flags & L_RELATE);
}

// Each transfer adds after the destination's saved line and then moves the saved position onto the
// new line, which is what keeps successive lines in order. Here saved.lnum goes 0, 1, 2 as "a" and
// "b" land between "1" and "2".
TEST_F(LineStore, XferLineLandsInOrderAfterSavedLine) {
    start({"a", "b", "c"});
    buf_rec* dest = extra({"1", "2"}, "dest");
    dest->saved.line = dest->first_line;
    dest->saved.lnum = 0;
    // A copy returns the source line itself, since it stays in place; a move returns the line that
    // took its place, here "c".
    line_rec* next = xfer_line(X_COPY, buf, dest, nth_line(buf, 0));
    EXPECT_EQ(next, nth_line(buf, 0));
    next = xfer_line(X_MOVE, buf, dest, nth_line(buf, 1));
    EXPECT_EQ(next, nth_line(buf, 1));
    EXPECT_EQ(visible_lines(dest), (lines{"1", "a", "b", "2"}));
    EXPECT_EQ(visible_lines(buf), (lines{"a", "c"}));
    EXPECT_EQ(dest->saved.line, nth_line(dest, 2));
    EXPECT_EQ(dest->saved.lnum, 2);
    EXPECT_EQ(nth_line(dest, 1)->flags, 0);
    seat(buf->first_line);
}

// The mark stays with the source, so a copy carrying L_MARK would claim a mark record its buffer
// doesn't have. The first line put into an empty buffer gets saved line number 0.
TEST_F(LineStore, XferLineCopiesWithoutFlags) {
    start({"a"});
    put_mark(buf, buf->first_line, 'm');
    buf_rec* dest = extra({}, "dest");
    xfer_line(X_COPY, buf, dest, buf->first_line);
    EXPECT_EQ(dest->first_line->flags, 0);
    EXPECT_EQ(dest->saved.lnum, 0);
    EXPECT_EQ(buf->mark_cnt, 1);
}

TEST_F(LineStore, DeleteFoldRebuildsItInTrash) {
    start({"a", "f", " h1", " h2", "z"});
    fold(buf, 1, 2);
    // The fold line takes its hidden lines along, so three of the five lines leave, and the result
    // is the visible line that followed the fold.
    line_rec* rest = xfer_snap(X_DELETE, buf, trash, nth_line(buf, 1));
    EXPECT_EQ(visible_lines(buf), (lines{"a", "z"}));
    EXPECT_EQ(rest, buf->last_line);
    EXPECT_EQ(buf->line_cnt, 2);
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(visible_lines(trash), (lines{"f"}));
    EXPECT_EQ(text_order(trash), (lines{"f", " h1", " h2"}));
    EXPECT_EQ(trash->saved.line, trash->first_line);
    EXPECT_EQ(hidden_of(trash, trash->first_line), 2);
    seat(rest);
}

// The outer fold's last hidden line, " g", is a fold line itself, so the transfer has to carry on
// past it to "  c" and rebuild both fold records in the trash.
TEST_F(LineStore, DeleteFoldEndingInAFoldLineRebuildsBoth) {
    start({"f", " a", " g", "  b", "  c", "z"});
    fold(buf, 2, 2);
    fold(buf, 0, 2);
    line_rec* rest = xfer_snap(X_DELETE, buf, trash, buf->first_line);
    EXPECT_EQ(visible_lines(buf), (lines{"z"}));
    EXPECT_EQ(buf->line_cnt, 1);
    EXPECT_EQ(rest, buf->first_line);
    EXPECT_EQ(text_order(trash), (lines{"f", " a", " g", "  b", "  c"}));
    EXPECT_EQ(trash->snap_cnt, 2);
    EXPECT_EQ(trash->vis_cnt, 1);
    // A fold counts only the lines it hides directly: " a" and " g" for the outer one, though four
    // lines lie below it in text order.
    EXPECT_EQ(hidden_of(trash, trash->first_line), 2);
    line_rec* inner = find_snap(trash, trash->first_line)->last_hidden;
    EXPECT_EQ(line_text(inner), " g");
    EXPECT_EQ(hidden_of(trash, inner), 2);
    seat(rest);
}

// Source and destination are one buffer and the copy lands directly behind its source. The
// transfer must stop at the original end of the fold rather than run on into the lines it has just
// added.
TEST_F(LineStore, CopyFoldRightAfterItself) {
    struct copy_case {
        const char* name;
        lines text;
        int at;
        lines want_visible;
    } cases[] = {
        {"inside the buffer", {"f", " a", " g", "  b", "x"}, 0, {"f", "f", "x"}},
        {"at the end", {"x", "f", " a", " g", "  b"}, 1, {"x", "f", "f"}},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.text);
        fold(buf, c.at + 2, 1);
        fold(buf, c.at, 2);
        line_rec* fold_line = nth_line(buf, c.at);
        buf->saved.line = fold_line;
        buf->saved.lnum = c.at;
        xfer_snap(X_COPY, buf, buf, fold_line);
        EXPECT_EQ(visible_lines(buf), c.want_visible);
        line_rec* copy = nth_line(buf, c.at + 1);
        EXPECT_EQ(buf->saved.line, copy);
        EXPECT_EQ(buf->saved.lnum, c.at + 1);
        EXPECT_EQ(buf->snap_cnt, 4);
        // Four lines for the fold, four for its copy, and "x".
        EXPECT_EQ(buf->line_cnt, 2 * 4 + 1);
        EXPECT_EQ(hidden_of(buf, copy), 2);
        seat(buf->first_line);
        EXPECT_EQ(check_store(), "");
        lines order = text_order(buf);
        lines once = {"f", " a", " g", "  b"};
        lines twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        // The fold at 0 has "x" behind it; the one at 1 has "x" in front.
        if (c.at == 0)
            twice.push_back("x");
        else
            twice.insert(twice.begin(), "x");
        EXPECT_EQ(order, twice);
    }
}

// A moved fold arrives with its hidden line between "f" and "2" in text order, and the saved
// position lands on the fold line, never on a hidden one.
TEST_F(LineStore, MoveFoldBetweenBuffers) {
    start({"f", " a", "z"});
    fold(buf, 0, 1);
    buf_rec* dest = extra({"1", "2"}, "dest");
    dest->saved.line = dest->first_line;
    line_rec* rest = xfer_snap(X_MOVE, buf, dest, buf->first_line);
    EXPECT_EQ(rest, buf->first_line);
    EXPECT_EQ(visible_lines(buf), (lines{"z"}));
    EXPECT_EQ(visible_lines(dest), (lines{"1", "f", "2"}));
    EXPECT_EQ(text_order(dest), (lines{"1", "f", " a", "2"}));
    EXPECT_EQ(dest->saved.line, nth_line(dest, 1));
    EXPECT_EQ(dest->saved.lnum, 1);
    seat(rest);
}

TEST_F(LineStore, CopyFoldToAnotherBufferLeavesTheSource) {
    start({"f", " a", " g", "  b", "z"});
    fold(buf, 2, 1);
    fold(buf, 0, 2);
    buf_rec* dest = extra({"1", "2"}, "dest");
    dest->saved.line = dest->first_line;
    // Two steps are needed to reach the end in text order: the outer fold ends in " g", and the
    // fold at " g" ends in "  b". A copy returns this last source line, and its next link leads to
    // the visible line after the fold.
    line_rec* end = find_snap(buf, find_snap(buf, buf->first_line)->last_hidden)->last_hidden;
    EXPECT_EQ(xfer_snap(X_COPY, buf, dest, buf->first_line), end);
    EXPECT_EQ(end->next, buf->last_line);
    EXPECT_EQ(visible_lines(buf), (lines{"f", "z"}));
    EXPECT_EQ(buf->snap_cnt, 2);
    EXPECT_EQ(visible_lines(dest), (lines{"1", "f", "2"}));
    EXPECT_EQ(text_order(dest), (lines{"1", "f", " a", " g", "  b", "2"}));
    EXPECT_EQ(dest->snap_cnt, 2);
    EXPECT_EQ(dest->saved.line, nth_line(dest, 1));
    EXPECT_EQ(dest->saved.lnum, 1);
}

// The line store knows characters only through the terminal's hooks: without
// them a column range takes bytes, with them its ends take whole characters.
TEST_F(LineStore, ColumnRangesTakeWholeCharactersThroughTheHooks) {
    for (bool told : {false, true}) {
        SCOPED_TRACE(told ? "hooks set" : "no hooks");
        start({"a\xc3\xa9z"});
        if (told) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping back over them
            // finds its first byte.
            hooks.char_start = [](const char* text, int, int p) {
                while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xc0) == 0x80) --p;
                return p;
            };
            hooks.char_size = [](const char* text, int len, int p) {
                int n = 1;
                while (p + n < len && (static_cast<unsigned char>(text[p + n]) & 0xc0) == 0x80) ++n;
                return n;
            };
        }
        buf_rec* dest = extra({}, "dest");
        // The end column is exclusive, so 2 to 3 is the single byte a9. With the hooks the start
        // backs up to column 1 and the end stays behind the whole two-byte character.
        xfer_chars(X_COPY, buf, dest, buf->first_line, 2, 3);
        EXPECT_EQ(line_text(dest->first_line), told ? "\xc3\xa9" : "\xa9");
        EXPECT_EQ(line_text(buf->first_line), "a\xc3\xa9z");
    }
}

namespace {

// A stand-in for the window's cells: every byte from 0x80 up starts or
// continues a character two cells wide, each other byte is one cell.
bool wide_byte(const line_rec* l, int p) { return static_cast<unsigned char>(l->text()[p]) >= 0x80; }
bool continues(const line_rec* l, int p) { return (static_cast<unsigned char>(l->text()[p]) & 0xc0) == 0x80; }

// A character's width is added at its first byte, and continuation bytes add nothing. A column
// inside a wide character therefore has both cells counted already, and 2 is taken off to give its
// first cell. In "a" + wide + "bcd", column 2 counts 1 + 2 and yields cell 1; column 5 counts 1 +
// 2 + 1 and yields cell 4.
int two_cell_of_col(const line_rec* l, int col) {
    int cell = l->indent;
    for (int p = 0; p < col - l->indent; ++p) {
        // Beyond the text each column is one cell.
        if (p >= l->len) return cell + col - l->indent - p;
        if (!continues(l, p)) cell += wide_byte(l, p) ? 2 : 1;
    }
    int p = col - l->indent;
    return p > 0 && p < l->len && continues(l, p) ? cell - 2 : cell;
}

// Walks whole characters until one spans the wanted cell and returns its first byte's column, so
// either cell of a wide character gives the same answer. In "a" + wide + "bcd", cell 2 gives
// column 1 and cell 4 gives column 5.
int two_col_of_cell(const line_rec* l, int cell) {
    if (cell <= l->indent) return cell;
    int c = l->indent, p = 0;
    while (p < l->len) {
        int size = 1;
        while (p + size < l->len && continues(l, p + size)) ++size;
        int cells = wide_byte(l, p) ? 2 : 1;
        if (cell < c + cells) return l->indent + p;
        p += size;
        c += cells;
    }
    // Past the end, cells and columns advance together: 7 bytes on 6 cells put cell 8 at column 9.
    return l->indent + l->len + cell - c;
}

// p has to be the first byte of a character; the count stops at len, so a character cut off at the
// end of the text is not read past.
int two_char_size(const char* text, int len, int p) {
    int n = 1;
    while (p + n < len && (static_cast<unsigned char>(text[p + n]) & 0xc0) == 0x80) ++n;
    return n;
}

}  // namespace

// Alone a box's cells are its columns; with the window's hooks a box takes
// the characters whose first cell lies inside it, and a row landing inside a
// line is padded to the box's width in cells.
TEST_F(LineStore, BoxesCountCellsThroughTheHooks) {
    const std::string wide = "\xe6\x97\xa5";
    for (bool told : {false, true}) {
        SCOPED_TRACE(told ? "hooks set" : "no hooks");
        // The wide character takes three bytes but two cells. It lies on columns 2 to 4 and cells
        // 2 and 3 of the first line, and on columns 1 to 3 and cells 1 and 2 of the second.
        start({"ab" + wide + "cd", "a" + wide + "bcd"});
        if (told) {
            hooks.cell_of_col = two_cell_of_col;
            hooks.col_of_cell = two_col_of_cell;
            hooks.char_size = two_char_size;
        }
        line_rec* first = buf->first_line;
        mark_blok(buf, first, 1, 2);
        mark_blok(buf, first->next, 2, 5);
        set_blok_shape(buf, 1);
        // The right side is exclusive, so with the hooks the box is cells 2 and 3, and without
        // them columns 2 to 4.
        box_span span = box_cells(buf->blok);
        EXPECT_EQ(span.left, 2);
        EXPECT_EQ(span.right, told ? 4 : 5);  // column 5 of the last line is c, on cell 4
        int start = 0, end = 0;
        // With the hooks the first character starting inside the box is "b", on cell 3 and column
        // 4, so the range is 4 to 5, that one byte.
        box_columns(first->next, span, &start, &end);
        // The wide character on cells 1 and 2 starts left of the box and stays.
        EXPECT_EQ(start, told ? 4 : 2);
        EXPECT_EQ(end, 5);
        box_columns(first, span, &start, &end);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 5);  // the whole wide character
        EXPECT_TRUE(blok_covers(buf->blok, first, 2));
        EXPECT_FALSE(blok_covers(buf->blok, first->next, 1));
        // Column 2 is a byte in the middle of the wide character. Counted alone it is in the box,
        // but with the hooks it goes with its character, which starts on cell 1.
        EXPECT_EQ(blok_covers(buf->blok, first->next, 2), !told);
        unblok_lines(buf);

        buf_rec* dest = extra({"XXXX"}, "dest");
        dest->saved.line = dest->first_line;
        dest->saved.sx = 1;
        box_shape box{1, 3};
        // The box is 3 wide and the range holds three bytes. Without the hooks they fill it; with
        // them they make up only two cells, so one blank is added before the rest of the line.
        xfer_chars(X_COPY, buf, dest, first, 2, 5, box);
        EXPECT_EQ(line_text(dest->first_line), told ? "X" + wide + " XXX" : "X" + wide + "XXX");
        // The hooks outlast the round, so they are cleared once the window's functions are no
        // longer wanted.
        hooks = store_hooks{};
    }
}
