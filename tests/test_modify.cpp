// The line store against records built directly: adding and removing lines,
// transferring lines, folds and column ranges, and the small helpers. Every
// case ends with the records' invariant check.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "harness.h"
#include "marks.h"
#include "misc.h"
#include "modify.h"
#include "records.h"
#include "relate.h"
#include "snap.h"

// Calls the line store's functions directly on small buffers and checks texts, links, counts and
// the pointers that other records hold into a line. A LineStore test begins with start, and
// TearDown runs check_records before it resets the state. Functions that may replace a record
// return the one now in its place, and the tests carry on with that pointer. seat puts the cursor
// on a surviving line and the window at the top, so that sy equals on_lnum, which the tests do
// before the final check. Calls that stop at a "[hit a key]" prompt go through run_fn with the
// answering keys queued beforehand.
void seat(line_rec* line) {
    seat_line(line);
    scr_top = 0;
    sy = on_lnum;
}

namespace {

using lines = std::vector<std::string>;

// Another buffer; making it clears on_line, so the cursor is put back.
buf_rec* extra(const lines& text, const char* name) {
    line_rec* cur = on_line;
    buf_rec* b = harness_extra_buffer(text, name);
    on_line = cur;
    return b;
}

class LineStore : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    void start(const lines& text) {
        harness_start(25, 80);
        buf = harness_buffer(text);
    }
    void TearDown() override {
        // An empty string means no invariant is broken. The check must come before the reset,
        // while the test's records are still in place.
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
};

TEST_F(LineStore, RemoveRepairsSavedAndScreenLines) {
    start({"a", "b", "c"});
    buf->saved.line = nth_line(buf, 2);
    first_screen_line = nth_line(buf, 0);
    last_screen_line = nth_line(buf, 2);
    line_rec* b = nth_line(buf, 1);
    // There is no line after the last one, so references to it step back to b.
    remove_line(buf, buf->last_line);
    EXPECT_EQ(buf->saved.line, b);
    EXPECT_EQ(last_screen_line, b);
    // At the other end the reference steps forward, again to b, which is now the whole buffer.
    remove_line(buf, buf->first_line);
    EXPECT_EQ(first_screen_line, b);
    seat(b);
}

void unlink_stray_mark() {
    // The zeroed record was never linked into the buffer's list, so the search for it must fail
    // and leave the real mark x alone.
    mark_rec stray{};
    unlink_mark(on_buf, &stray);
}
void unlink_from_empty_lists() {
    unlink_mark(on_buf, nullptr);
    unlink_lrelate(on_buf, nullptr);
}

TEST_F(LineStore, ReleasingFromInconsistentListsOnlyWarns) {
    start({"a"});
    put_mark(buf, buf->first_line, 'x');
    keys(" ");
    EXPECT_TRUE(run_fn(unlink_stray_mark));
    EXPECT_EQ(buf->mark_cnt, 1);
    EXPECT_NE(bytes_written().find("Warning...trouble freeing a mark. [hit a key]"), std::string::npos);
    // Takes the real mark off, so that the next call meets an empty list.
    unlink_mark(buf, buf->first_mark);
    // Two warnings are coming, one for marks and one for relations, and each waits for a key.
    keys("  ");
    EXPECT_TRUE(run_fn(unlink_from_empty_lists));
    EXPECT_NE(bytes_written().find("No marks left to delete [hit a key]"), std::string::npos);
    EXPECT_NE(bytes_written().find("No relations left to delete [hit a key]"), std::string::npos);
}

TEST_F(LineStore, DeleteInsideTrashDiscards) {
    start({"a"});
    setup_buf(0);
    add_line(trash, nullptr, "t1", 0, 2);
    add_line(trash, trash->first_line, "t2", 0, 2);
    seat(trash->first_line);
    // With the trash as both source and destination the line is dropped instead of being added
    // again, and the line that followed comes back.
    line_rec* rest = xfer_line(X_DELETE, trash, trash, trash->first_line);
    EXPECT_EQ(visible_lines(trash), (lines{"t2"}));
    EXPECT_EQ(rest, trash->first_line);
    EXPECT_EQ(trash->line_cnt, 1);
    seat(rest);
}

TEST_F(LineStore, DeleteFoldInsideTrashDiscardsEverything) {
    start({"a"});
    setup_buf(0);
    for (const char* t : {"f", "a", "b", "c", "z"}) add_line(trash, trash->last_line, t, 0, 1);
    // b hides c first; the visible lines are then f, a, b and z, so the next fold puts a and b,
    // with c inside, under f.
    fold(trash, 2, 1);
    fold(trash, 0, 2);
    seat(trash->first_line);
    line_rec* rest = xfer_snap(X_DELETE, trash, trash, trash->first_line);
    EXPECT_EQ(visible_lines(trash), (lines{"z"}));
    // Four of the five lines went: f, a, b and the nested c, which must be counted too.
    EXPECT_EQ(trash->line_cnt, 1);
    EXPECT_EQ(trash->snap_cnt, 0);
    seat(rest);
}

TEST_F(LineStore, XferCharsSplitsIndentAndText) {
    start({"    abcdef"});
    buf_rec* dest = extra({}, "dest");
    // The end column is exclusive. Columns 2 to 5 hold two of the four indent spaces and "ab", so
    // each side ends up with an indent of 2.
    line_rec* kept = xfer_chars(X_MOVE, buf, dest, buf->first_line, 2, 6);
    EXPECT_EQ(line_text(kept), "  cdef");
    EXPECT_EQ(kept->indent, 2);
    EXPECT_EQ(line_text(dest->first_line), "  ab");
    EXPECT_EQ(dest->first_line->indent, 2);
    EXPECT_EQ(dest->saved.line, dest->first_line);
    EXPECT_EQ(buf->line_cnt, 1);
    seat(kept);
}

TEST_F(LineStore, XferCharsCopyLeavesSource) {
    start({"abcdef"});
    buf_rec* dest = extra({"x"}, "dest");
    dest->saved.line = dest->first_line;
    line_rec* line = buf->first_line;
    // A copy leaves the source record as it is, so the same pointer comes back.
    EXPECT_EQ(xfer_chars(X_COPY, buf, dest, line, 1, 3), line);
    EXPECT_EQ(line_text(line), "abcdef");
    EXPECT_EQ(visible_lines(dest), (lines{"x", "bc"}));
    // The saved position follows the new line, from 0 to 1, so a further transfer would go in
    // after it.
    EXPECT_EQ(dest->saved.lnum, 1);
}

TEST_F(LineStore, XferCharsDropsMarksKeepsRelationsAndFold) {
    start({"abcdef", " h", "z"});
    line_rec* line = buf->first_line;
    fold(buf, 0, 1);
    put_mark(buf, line, 'm');
    put_relations(buf, line);
    buf->saved.line = line;
    first_screen_line = line;
    seat(line);
    // Cutting "abc" leaves "def" in a new record. Marks on the line are released, while relations,
    // the fold, the saved line, the screen line and the cursor must all be pointed at the new
    // record.
    line_rec* kept = xfer_chars(X_DELETE, buf, trash, line, 0, 3);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(line_text(kept), "def");
    EXPECT_EQ(buf->mark_cnt, 0);
    EXPECT_FALSE(kept->flags & L_MARK);
    EXPECT_TRUE(kept->flags & L_RELATE);
    EXPECT_TRUE(kept->flags & L_SNAP);
    EXPECT_EQ(buf->first_lrelate->line, kept);
    EXPECT_EQ(buf->first_wrelate->line, kept);
    EXPECT_EQ(find_snap(buf, kept)->fold_line, kept);
    EXPECT_EQ(text_order(buf), (lines{"def", " h", "z"}));
    EXPECT_EQ(first_screen_line, kept);
    EXPECT_EQ(on_line, kept);
    EXPECT_EQ(buf->saved.line, kept);
    EXPECT_EQ(visible_lines(trash), (lines{"abc"}));
}

TEST_F(LineStore, XferCharsMovesBlockEndsToTheNewRecord) {
    start({"abc", "def"});
    buf->blok = new blok_rec{};
    buf->blok->first_line = buf->blok->last_line = buf->first_line;
    // Both block ends sit on this one line, so both must follow it to the new record.
    line_rec* kept = xfer_chars(X_DELETE, buf, trash, buf->first_line, 0, 1);
    EXPECT_EQ(buf->blok->first_line, kept);
    EXPECT_EQ(buf->blok->last_line, kept);
    // With the ends on different lines, just the end on the cut line may change.
    buf->blok->last_line = buf->last_line;
    line_rec* last = xfer_chars(X_DELETE, buf, trash, buf->last_line, 0, 1);
    EXPECT_EQ(buf->blok->first_line, kept);
    EXPECT_EQ(buf->blok->last_line, last);
    EXPECT_EQ(visible_lines(trash), (lines{"a", "d"}));
    seat(kept);
}

TEST_F(LineStore, XferCharsAfterFoldLineRelinksHiddenRun) {
    start({"f", " h", "abcdef"});
    fold(buf, 0, 1);
    line_rec* kept = xfer_chars(X_MOVE, buf, trash, nth_line(buf, 1), 3, 6);
    EXPECT_EQ(text_order(buf), (lines{"f", " h", "abc"}));
    EXPECT_EQ(buf->last_line, kept);
    seat(kept);
}

// Rows of a box inserted into the destination's lines at its saved cursor
// column (here 3), padded to the box width only where text follows.
TEST_F(LineStore, BoxInsertIntoLines) {
    struct box_case {
        const char* name;
        std::string dest_line;
        std::string want;
    } cases[] = {
        {"inside the text", "abcdef", "abcXY  def"},
        {"at the end of the text", "abc", "abcXY"},
        {"beyond the end", "a", "a  XY"},
        {"inside the indent", "      ab", "   XY     ab"},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.name);
        start({"  XY"});
        buf_rec* dest = extra({c.dest_line, "next"}, "dest");
        dest->saved.line = dest->first_line;
        dest->saved.sx = 3;
        // Insert mode 1 with a box width of 4. The row "XY" is 2 wide, so in "abcdef" at column 3
        // two spaces are added before "def"; in six spaces of indent, three stay before "XY" and
        // the two pads join the other three after it.
        box_shape box{1, 4};
        xfer_chars(X_COPY, buf, dest, buf->first_line, 2, 4, box);
        EXPECT_EQ(line_text(dest->first_line), c.want);
        // The saved line moves down one, so that the next row of the box lands on the next line.
        EXPECT_EQ(dest->saved.line, nth_line(dest, 1));
        EXPECT_EQ(dest->saved.lnum, 1);
        EXPECT_EQ(box.insert, 1);
        // start rebuilds the buffers for each case, so TearDown's check would see just the last
        // one.
        EXPECT_EQ(check_records(), "");
    }
}

TEST_F(LineStore, BoxInsertRunsOutOfLinesThenAppends) {
    start({"  ab", "  cd", "  ef"});
    buf_rec* dest = extra({"0123456789", "0123456789"}, "dest");
    dest->saved.line = dest->first_line;
    dest->saved.sx = 2;
    // The insert column is left_edge plus sx, here 3 + 2 = 5.
    dest->saved.left_edge = 3;
    box_shape box{1, 2};
    for (int i = 0; i < 3; ++i) xfer_chars(X_MOVE, buf, dest, nth_line(buf, i), 2, 4, box);
    // Two rows go into the two lines at column 5. The third finds no line left and is appended as
    // a new one, indented to the same column.
    EXPECT_EQ(visible_lines(dest), (lines{"01234ab56789", "01234cd56789", "     ef"}));
    // The caller's box has been switched from 1, insert, to 2, append.
    EXPECT_EQ(box.insert, 2);
    EXPECT_EQ(dest->saved.line, dest->last_line);
    EXPECT_EQ(dest->saved.lnum, 2);
    EXPECT_EQ(visible_lines(buf), (lines{"  ", "  ", "  "}));
    seat(buf->first_line);
}

TEST_F(LineStore, BoxAppendDropsTakenIndent) {
    start({"   xyz"});
    buf_rec* dest = extra({}, "dest");
    dest->saved.sx = 5;
    box_shape box{1, 0};
    // Columns 1 to 4 are two indent spaces and "xy". The spaces taken are not added to column 5,
    // so the new line has 5 leading spaces and not 7. With no line to insert into, the box goes to
    // append at once.
    xfer_chars(X_COPY, buf, dest, buf->first_line, 1, 5, box);
    EXPECT_EQ(box.insert, 2);
    EXPECT_EQ(line_text(dest->first_line), "     xy");
    EXPECT_EQ(dest->saved.line, dest->first_line);
}

TEST_F(LineStore, BoxRowIntoTheLineItCameFrom) {
    start({"abcdef"});
    buf->saved.line = buf->first_line;
    buf->saved.sx = 4;
    box_shape box{1, 2};
    // Column 4 counts in the line after the cut: "abcdef" becomes "cdef", and "ab" then goes in at
    // its end. Inserting before cutting would have given "cdabef".
    line_rec* line = xfer_chars(X_MOVE, buf, buf, buf->first_line, 0, 2, box);
    EXPECT_EQ(line_text(line), "cdefab");
    EXPECT_EQ(buf->line_cnt, 1);
    seat(line);
}

TEST_F(LineStore, StuffCharsGrowsAndKeepsReferences) {
    // p counts from the start of the text, not from column 0: with an indent of 2, p = -1 is
    // column 1 and splits the indent, and p = 5 is two past the end of "abc" and pads with two
    // spaces.
    struct stuff_case {
        const char* name;
        int p;
        const char* s;
        std::string want;
    } cases[] = {
        {"inside the text", 1, "XYZ", "  aXYZbc"},
        {"at the end", 3, "XYZ", "  abcXYZ"},
        {"beyond the end", 5, "X", "  abc  X"},
        {"inside the indent", -1, "X", " X abc"},
    };
    for (const stuff_case& c : cases) {
        SCOPED_TRACE(c.name);
        start({"x", " w", "  abc", " h", "z"});
        line_rec* line = nth_line(buf, 2);
        fold(buf, 2, 1);
        // The line under test now heads a fold and also follows a hidden line, so both kinds of
        // link must survive its growth.
        fold(buf, 0, 1);
        put_mark(buf, line, 'm');
        put_relations(buf, line);
        seat(line);
        line_rec* grown = stuff_chars_in_line(buf, line, c.p, c.s, static_cast<int>(std::string(c.s).size()));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(line_text(grown), c.want);
        EXPECT_EQ(on_line, grown);
        EXPECT_EQ(buf->first_mark->line, grown);
        EXPECT_EQ(buf->first_lrelate->line, grown);
        EXPECT_EQ(buf->first_wrelate->line, grown);
        EXPECT_EQ(find_snap(buf, grown)->fold_line, grown);
        // The last line hidden under "x" must lead on to the grown record and not to the old one.
        EXPECT_EQ(find_snap(buf, buf->first_line)->last_hidden->next, grown);
        EXPECT_GE(line_room(grown), static_cast<size_t>(grown->len));
        // L_BLOK is in the mask to show that growth does not set a flag the line never had.
        EXPECT_EQ(grown->flags & (L_BLOK | L_MARK | L_RELATE | L_SNAP), L_MARK | L_RELATE | L_SNAP);
        EXPECT_EQ(text_order(buf), (lines{"x", " w", c.want, " h", "z"}));
        EXPECT_EQ(check_records(), "");
    }
}

// The bytes as read sit at the record's end, out of the text's reach: edits
// in place leave them be, a copy takes them along, and a record outgrown
// leaves them behind with the old one.
TEST_F(LineStore, BytesAsReadStayOutOfTheTextsWay) {
    start({"top"});
    const std::string raw = "a\tb";
    // The tab after "a" runs to column 8, so the 3 bytes read become 9 characters of text; the raw
    // bytes are handed over beside them.
    read_line made{"a       b", 0, 9, F_CRLF, raw};
    line_rec* line = add_read_line(buf, buf->first_line, made);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->form, F_CRLF | F_STASH);
    EXPECT_EQ(line_stash(line), raw);
    // Header, text room, count bytes and the bytes as read together fill the record exactly, so
    // the room already leaves out what is kept at the end.
    EXPECT_EQ(line_room(line) + raw.size() + STASH_COUNT_BYTES + header_bytes(line), record_bytes(line));

    // The copy goes in after the saved line, which makes it the new last line.
    buf->saved.line = buf->last_line;
    xfer_line(X_COPY, buf, buf, line);
    line_rec* copy = buf->last_line;
    ASSERT_NE(copy, line);
    EXPECT_EQ(copy->form, line->form);
    EXPECT_EQ(line_stash(copy), raw);

    size_t room = line_room(line);
    // Fills the text room to its last byte; the same record must come back with the stash
    // untouched.
    std::string fill(room - line->len, 'f');
    ASSERT_EQ(stuff_chars_in_line(buf, line, line->len, fill.data(), static_cast<int>(fill.size())), line);
    EXPECT_EQ(line_stash(line), raw);
    line_rec* grown = stuff_chars_in_line(buf, line, 0, "more", 4);
    ASSERT_NE(grown, nullptr);
    // Four more bytes need a new record. The line-ending form goes along, but F_STASH is dropped
    // with the bytes it stood for.
    EXPECT_EQ(grown->form, F_CRLF);
    EXPECT_EQ(line_text(grown), "morea       b" + fill);
    seat(grown);
    EXPECT_EQ(check_records(), "");
}

// A record grown once keeps room to spare, so the next small growth stays in
// place.
TEST_F(LineStore, StuffCharsInPlaceWhileRoomLasts) {
    start({"ab"});
    line_rec* grown = stuff_chars_in_line(buf, buf->first_line, 2, "cdefg", 5);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(line_room(grown), 10u);
    // 7 characters and 3 more make 10, which the room checked above is sure to hold, so the
    // pointer must not change.
    line_rec* again = stuff_chars_in_line(buf, grown, 0, "xyz", 3);
    EXPECT_EQ(again, grown);
    EXPECT_EQ(line_text(again), "xyzabcdefg");
    seat(again);
}

// The functions given to run_fn take no arguments and return nothing, so their buffer and result
// pass through this global.
struct failing_call {
    buf_rec* buf = nullptr;
    line_rec* result = nullptr;
} failing;

// The next request for a line record fails as if memory had run out.
void fail_next_record() { modi.fail_record_at = modi.record_requests + 1; }

void add_when_memory_is_out() {
    fail_next_record();
    failing.result = add_line(failing.buf, failing.buf->first_line, "x", 0, 1);
}

TEST_F(LineStore, LineThatCannotBeMadeIsRefused) {
    start({"a"});
    failing.buf = buf;
    // Starts as a real line, so a null afterwards can only come from the refused call.
    failing.result = buf->first_line;
    keys(" ");
    EXPECT_TRUE(run_fn(add_when_memory_is_out));
    EXPECT_EQ(failing.result, nullptr);
    EXPECT_NE(bytes_written().find("Error alloc'ing memory for a line. [hit a key]"), std::string::npos);
    EXPECT_EQ(visible_lines(buf), (lines{"a"}));
    EXPECT_EQ(buf->line_cnt, 1);
}

// Lines have no length of their own: one grows in steps through the carved
// sizes into records malloc'd alone, keeps its text and references, and
// copying it along stays rare because each growth leaves room to spare.
TEST_F(LineStore, LinesGrowWithoutALimit) {
    start({"head", "tail"});
    line_rec* line = buf->first_line;
    put_mark(buf, line, 'm');
    seat(line);
    std::string want = "head";
    int moves = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string piece(100, static_cast<char>('a' + i % 26));
        // Inserting at len appends. The line may move to a new record, so the loop goes on with
        // the returned pointer, and every count of moves is a change of record.
        line_rec* grown = stuff_chars_in_line(buf, line, line->len, piece.data(), 100);
        ASSERT_NE(grown, nullptr);
        moves += grown != line;
        line = grown;
        want += piece;
    }
    // The 4 characters of "head" and 2000 pieces of 100.
    EXPECT_EQ(line->len, 200004);
    EXPECT_EQ(std::string(line->text(), line->len), want);
    EXPECT_EQ(buf->first_mark->line, line);
    EXPECT_EQ(on_line, line);
    // Growing by just what each piece needs would copy the line on nearly every round; spare room
    // keeps that below 100 in 2000.
    EXPECT_LT(moves, 100);
    EXPECT_EQ(check_records(), "");
    // remove_line gives back the following line, so the cursor leaves the big record as it goes.
    seat(remove_line(buf, line));
    EXPECT_EQ(visible_lines(buf), (lines{"tail"}));
}

// Past the range the size field counts in units it counts whole grains, and
// a length past what the header's word holds is kept at the record's end.
TEST_F(LineStore, LineBeyondTheUnitCodesKeepsItsText) {
    start({"ab"});
    std::string big((size_t{LINE_GRAIN_CODES} * LINE_UNIT) + 5, 'q');
    // A different last byte marks the end of the inserted run: between "a" and "b" the line must
    // begin "aqq" and end "eb", which shows that neither end was lost or shifted.
    big.back() = 'e';
    line_rec* line = stuff_chars_in_line(buf, buf->first_line, 1, big.data(), static_cast<int>(big.size()));
    ASSERT_NE(line, nullptr);
    EXPECT_GE(shape_of(line), LINE_GRAIN_CODES);
    EXPECT_TRUE(line_is_wide(line));
    EXPECT_GE(line_room(line), big.size() + 2);
    EXPECT_EQ(line->len, static_cast<int>(big.size()) + 2);
    EXPECT_EQ(std::string(line->text(), 3), "aqq");
    EXPECT_EQ(std::string(line->text() + line->len - 2, 2), "eb");
    seat(line);
}

// A record too big to be carved takes whole grains of the arena; freed, they
// serve the next big line, and a line between them links across.
TEST_F(LineStore, GrainsOfABigLineServeTheNextOne) {
    start({"top", "end"});
    // The text alone takes three grains, so with its header the record needs more than that.
    std::string big(3 * LINE_GRAIN, 'b');
    int n = static_cast<int>(big.size());
    line_rec* first = add_line(buf, buf->first_line, big.data(), 2, n);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(line_is_wide(first));
    EXPECT_EQ(first->len, n);
    EXPECT_EQ(first->indent, 2);
    seat(remove_line(buf, first));
    // One byte shorter, so the grains just freed are sure to be enough; getting the same address
    // back shows they were used again.
    line_rec* again = add_line(buf, buf->first_line, big.data(), 0, n - 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->len, n - 1);
    EXPECT_EQ(again->prev, buf->first_line);
    EXPECT_EQ(again->next, buf->last_line);
    EXPECT_EQ(buf->last_line->prev, again);
    EXPECT_EQ(visible_lines(buf), (lines{"top", big.substr(1), "end"}));
    seat(again);
}

// An indentation is held in 16 bits: one grown or made past it stops there,
// says so, and leaves the text be; one up to it is said nothing of.
TEST_F(LineStore, IndentationStopsAtItsLargestWithAWarning) {
    // Static, so that the hook's lambda can write to it without a capture.
    static std::string told;
    const std::string warning = "Warning. Limiting line to 65535 leading spaces";
    struct indent_case {
        const char* how;
        bool new_line;  // made by add_line, else grown by set_indent
        int asked, kept;
        std::string said;
    };
    const indent_case cases[] = {
        {"grown to just under", false, INDENT_MAX - 1, INDENT_MAX - 1, ""},
        {"grown past", false, INDENT_MAX + 9, INDENT_MAX, warning},
        {"made at the most", true, INDENT_MAX, INDENT_MAX, ""},
        {"made past", true, INDENT_MAX + 9, INDENT_MAX, warning},
    };
    for (const indent_case& c : cases) {
        SCOPED_TRACE(c.how);
        start({"x"});
        hooks.failure = [](const char* text, int) {
            told = text;
            return 0;
        };
        // Otherwise a warning from one case would still be there for the next, which may expect
        // none.
        told.clear();
        line_rec* line = buf->first_line;
        // Both ways of giving a line its indent are tried, because each must apply the limit
        // itself or through the other.
        if (c.new_line)
            line = add_line(buf, line, "x", c.asked, 1);
        else
            set_indent(buf, line, c.asked);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->indent, c.kept);
        EXPECT_EQ(told, c.said);
        EXPECT_EQ(std::string(line->text(), line->len), "x");
    }
}

void box_into_line_that_cannot_grow() {
    // Set just before the transfer, so that the record refused is the one the destination line
    // needs to grow.
    fail_next_record();
    box_shape box{1, 2};
    failing.result = xfer_chars(X_MOVE, on_buf, failing.buf, on_buf->first_line, 0, 2, box);
}

TEST_F(LineStore, BoxInsertThatCannotGrowLeavesBothSides) {
    start({"ab"});
    failing.buf = extra({"zzzz", "next"}, "dest");
    failing.buf->saved.line = failing.buf->first_line;
    failing.buf->saved.sx = 3;
    keys(" ");
    EXPECT_TRUE(run_fn(box_into_line_that_cannot_grow));
    EXPECT_NE(bytes_written().find("out of memory [hit a key]"), std::string::npos);
    // A move that fails must not cut the source: the same record comes back, still holding "ab".
    EXPECT_EQ(failing.result, buf->first_line);
    EXPECT_EQ(line_text(buf->first_line), "ab");
    // "next" is there as a line to advance to, so a saved position that moved on despite the
    // failure would show.
    EXPECT_EQ(failing.buf->saved.line, failing.buf->first_line);
    EXPECT_EQ(line_text(failing.buf->first_line), "zzzz");
    EXPECT_EQ(failing.buf->saved.lnum, 0);
}

// Random runs of the store's operations over a buffer with folds, another
// buffer and the trash can; after each one every record invariant must hold,
// with the screen lines and the saved lines where the operation left them.
struct random_ops {
    std::mt19937 rng;
    buf_rec* buf;
    buf_rec* other;

    // Gives 0 to n - 1, and 0 without drawing a number when n is not positive, which avoids a
    // modulo by zero.
    int any(int n) { return n > 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : 0; }
    line_rec* any_line(const buf_rec* b) { return b->vis_cnt ? nth_line(b, any(b->vis_cnt)) : nullptr; }
    bool is_fold(const line_rec* l) { return l && (l->flags & L_SNAP); }

    void fold_from(line_rec* head) {
        int at = 0;
        // Following next from the first line passes over hidden lines, so this counts the head's
        // visible index.
        for (const line_rec* l = buf->first_line; l != head; l = l->next) ++at;
        int count = 1 + any(4);
        if (at + count < buf->vis_cnt) add_snap(buf, head, nth_line(buf, at + count), count);
    }
    void columns(int mode, buf_rec* to, line_rec* line, int insert) {
        to->saved.line = any_line(to);
        to->saved.sx = any(20);
        box_shape box{insert, any(6)};
        // The start can be any column up to the one just past the text, and the span of 0 to 5
        // columns may be empty or run beyond the end.
        int start = any(line->indent + line->len + 1);
        xfer_chars(mode, buf, to, line, start, start + any(6), box);
    }
    // Operations 1 to 4 take plain lines, 5 to 7 take fold lines and 8 to 11 take either; a choice
    // that does not suit the line does nothing. Operation 0 also accepts a null line, so a buffer
    // that has run empty can fill again.
    void step(int op, line_rec* line) {
        bool fold = is_fold(line);
        // Deletions land after the saved line, so they are kept in order at the end of the trash.
        trash->saved.line = trash->last_line;
        if (op == 0) add_line(buf, line, "new", any(3), 3);
        if (!line) return;
        if (op == 1 && !fold) remove_line(buf, line);
        if (op == 2 && !fold) fold_from(line);
        if (op == 3 && !fold) xfer_line(X_DELETE, buf, trash, line);
        if (op == 4 && !fold) {
            other->saved.line = any_line(other);
            xfer_line(X_MOVE, buf, other, line);
        }
        if (op == 5 && fold) xfer_snap(X_DELETE, buf, trash, line);
        if (op == 6 && fold) {
            // The target is any visible line of the same buffer, and may be the very fold being
            // copied or moved.
            buf->saved.line = any_line(buf);
            xfer_snap(rng() % 2 ? X_COPY : X_MOVE, buf, buf, line);
        }
        if (op == 7 && fold) {
            other->saved.line = any_line(other);
            xfer_snap(rng() % 2 ? X_COPY : X_MOVE, buf, other, line);
        }
        if (op == 8) columns(X_DELETE, trash, line, 0);
        if (op == 9) columns(rng() % 2 ? X_COPY : X_MOVE, other, line, 1 + any(2));
        if (op == 10) columns(rng() % 2 ? X_COPY : X_MOVE, buf, line, 1);
        if (op == 11) {
            std::string s(any(12), 'z');
            // The position runs from -3 to len + 2, so it can fall before the text, inside it or
            // past its end, and the string may be empty.
            stuff_chars_in_line(buf, line, any(line->len + 6) - 3, s.data(), static_cast<int>(s.size()));
        }
    }
};

TEST_F(LineStore, RandomOperationsKeepTheRecordsConsistent) {
    for (unsigned seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The seed fixes the whole sequence, and the trace names it, so a failing run can be
        // repeated.
        random_ops r{std::mt19937(seed), nullptr, nullptr};
        lines text;
        for (int i = 1 + r.any(30); i > 0; --i) text.push_back(std::string(r.any(4), ' ') + "L" + std::to_string(i));
        start(text);
        r.buf = buf;
        r.other = extra({"o1", "  o2", "o3"}, "other");
        for (int n = 0; n < 60; ++n) {
            int op = r.any(12);
            // Random screen ends, not necessarily in order, give the operation references to
            // repair when it removes or replaces those lines.
            first_screen_line = r.any_line(buf);
            last_screen_line = r.any_line(buf);
            r.step(op, r.any_line(buf));
            if (op == 2) first_screen_line = last_screen_line = nullptr;  // folding redraws
            buf->saved.line = nullptr;
            r.other->saved.line = r.other->first_line;
            // The operation may have taken the cursor's line away, so the cursor goes back to the
            // top before the check.
            seat(buf->first_line);
            ASSERT_EQ(check_records(), "") << "operation " << op << " at step " << n;
        }
        reset_editing_state();
    }
}

TEST_F(LineStore, GotoLine) {
    start({"0", "1", "2", "3", "4"});
    struct {
        // Each case starts from where the one before ended, so the moves go both ways; -2 is held
        // at the first line and 9 at the last, 4.
        int n, want;
    } cases[] = {{3, 3}, {1, 1}, {-2, 0}, {9, 4}, {4, 4}, {2, 2}};
    for (auto c : cases) {
        goto_line(c.n);
        EXPECT_EQ(on_lnum, c.want) << "goto_line(" << c.n << ")";
        EXPECT_EQ(on_line, nth_line(buf, c.want));
    }
    seat(on_line);
}

TEST(ExpandTab, NextStopAfterColumn) {
    struct {
        // A column already on a stop goes to the next one, 8 to 16, so a tab is at least one
        // column wide.
        int col, want;
    } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}};
    for (auto c : cases) EXPECT_EQ(expand_tab(c.col), c.want) << c.col;
}

}  // namespace
