// The buffer list: making and switching buffers through the key loop (space,
// t, T, c, C, ^G, ^B), releasing buffers and cloning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers.h"
#include "harness.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

using lines = std::vector<std::string>;

// get_file_name can give null, and building a std::string from null is undefined, so an unnamed
// buffer compares as an empty string.
std::string name_of(const buf_rec* buf) {
    const char* n = get_file_name(buf->file_index);
    return n ? n : "";
}

// A test calls three_buffers or builds its own list with the harness. Either way TearDown checks
// the records afterwards, so a test that leaves the globals inconsistent fails even when its own
// checks pass.
class Buffers : public ::testing::Test {
   protected:
    // Both stay null unless three_buffers or the test sets them. They are borrowed pointers:
    // kill_buf and reset_editing_state release what they point to.
    buf_rec* one = nullptr;
    buf_rec* two = nullptr;

    // Trash can, buffer 1 (current) and buffer 2.
    void three_buffers() {
        harness_start(25, 80);
        one = harness_buffer({"one a", "one b"});
        two = harness_extra_buffer({"two a", "two b", "two c"}, "two.txt");
        // The tests start from the first line of buffer 1, so the current line is set again once
        // the second buffer has been made.
        on_line = one->first_line;
    }
    void TearDown() override {
        // The check has to come first, since the reset releases every buffer and would leave no
        // records to look at.
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
};

TEST_F(Buffers, NewBufferIsAppendedEmptyAndNamedByCount) {
    three_buffers();
    // A width other than the harness's 80 shows that the new window takes its right edge from the
    // screen width at that moment: 60 columns give a right edge of 59.
    sc_width = 60;
    buf_rec* b = new_buf();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(buf_cnt, 4);
    EXPECT_EQ(buf_by_number(3), b);
    EXPECT_EQ(buf_number(b), 3);
    EXPECT_EQ(b->prev, two);
    EXPECT_EQ(two->next, b);
    // The name uses the count after the buffer is added, trash can included, while numbers start
    // at 0 for the trash can. The fourth buffer is therefore number 3 but is called SCRATCH4.
    EXPECT_EQ(name_of(b), "SCRATCH4");
    EXPECT_EQ(b->saved.right_edge, 59);
    EXPECT_EQ(b->editable, 0);
    EXPECT_EQ(b->line_cnt, 0);
    EXPECT_EQ(on_line, nullptr);
    // new_buf left on_line null. The line and the width are put back before TearDown checks the
    // records.
    sc_width = 80;
    on_line = one->first_line;
}

TEST_F(Buffers, SpaceCyclesPastTheTrashCan) {
    three_buffers();
    keys(" ");
    run();
    EXPECT_EQ(on_bnum, 2);
    EXPECT_EQ(on_buf, two);
    EXPECT_EQ(on_line, two->first_line);
    keys("j ");
    run();
    EXPECT_EQ(on_buf, one);
    EXPECT_EQ(two->saved.lnum, 1);
    EXPECT_EQ(two->saved.line, nth_line(two, 1));
    keys(" ");
    run();
    EXPECT_EQ(on_buf, two);
    EXPECT_EQ(on_lnum, 1);
    EXPECT_EQ(row(0), "two a");
    // Line numbers count from 0 inside and from 1 on the status row, so on_lnum 1 shows as LINE:2.
    // Comparing find with 0 ties the text to the start of the row.
    EXPECT_EQ(row(24).find(" (2) LINE:2"), 0u) << row(24);
}

TEST_F(Buffers, SpaceWithOnlyTheTrashCanMakesAScratchBuffer) {
    harness_start(25, 80);
    harness_buffer({});
    // Releasing buffer 1 leaves the trash can alone in the list, so the space has no ordinary
    // buffer to move to.
    kill_buf(on_buf);
    ASSERT_EQ(buf_cnt, 1);
    keys(" ");
    run();
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_EQ(on_bnum, 1);
    EXPECT_EQ(name_of(on_buf), "SCRATCH2");
}

TEST_F(Buffers, TogglingBetweenRecentBuffersAndTheTrashCan) {
    three_buffers();
    // Each step starts where the one before ended, so the order matters. From buffer 1, t swaps
    // with the buffer last left, and T goes to the trash can or, when already there, back again.
    // The space to buffer 2 makes 1 the last buffer, so the next two t keys give 1 and then 2.
    struct {
        char key;
        int want;
    } steps[] = {
        {'t', 0}, {'t', 1}, {' ', 2}, {'t', 1}, {'t', 2}, {'T', 0}, {'t', 2}, {'T', 0}, {'T', 2},
    };
    for (auto s : steps) {
        keys(std::string(1, s.key));
        run();
        EXPECT_EQ(on_bnum, s.want) << "after " << s.key;
    }
}

TEST_F(Buffers, ToggleToAReleasedBufferMakesANewOne) {
    three_buffers();
    keys(" ");
    run();
    kill_buf(two);
    ASSERT_EQ(on_bnum, 1);
    // The release moves to buffer 1 but the remembered number stays 2, which no longer names a
    // buffer. With two buffers left, the one that t appends gets that same number 2.
    ASSERT_EQ(core.last_bnum, 2);
    keys("t");
    run();
    EXPECT_EQ(buf_cnt, 3);
    EXPECT_EQ(on_bnum, 2);
    EXPECT_EQ(on_buf->line_cnt, 0);
}

TEST_F(Buffers, EachBufferKeepsItsCursorAndWindow) {
    three_buffers();
    on_line = nth_line(one, 1);
    on_lnum = sy = 1;
    sx = 3;
    goto_buf(2);
    EXPECT_EQ(one->saved.line, nth_line(one, 1));
    EXPECT_EQ(one->saved.sx, 3);
    EXPECT_EQ(one->saved.sy, 1);
    // Buffer 2 has its own saved column, 0, so the 3 must not carry over. It comes back with
    // buffer 1 below.
    EXPECT_EQ(sx, 0);
    goto_buf(1);
    EXPECT_EQ(on_line, nth_line(one, 1));
    EXPECT_EQ(on_lnum, 1);
    EXPECT_EQ(sx, 3);
    EXPECT_EQ(core.last_bnum, 2);
}

// Lines that arrive in a buffer while it waits move its saved line number but
// not its window; the switch back finds the line by number and centres it.
TEST_F(Buffers, SwitchingToABufferThatGrewCentresItsLine) {
    harness_start(25, 80);
    one = harness_buffer({"one"});
    lines forty;
    for (int i = 0; i < 40; ++i) forty.push_back("l" + std::to_string(i));
    two = harness_extra_buffer(forty, "two.txt");
    on_line = one->first_line;
    two->saved.line = nth_line(two, 30);
    two->saved.lnum = 30;
    two->saved.scr_top = 25;
    two->saved.sy = 5;
    // The copies go in below the saved line, at 31, 32 and 33, and the saved number follows them.
    // Top 25 plus row 5 no longer gives 33, so the old window can't be reused.
    for (int i = 0; i < 3; ++i) xfer_line(X_COPY, one, two, one->first_line);
    ASSERT_EQ(two->saved.lnum, 33);
    goto_buf(2);
    EXPECT_EQ(on_lnum, 33);
    EXPECT_EQ(on_line, nth_line(two, 33));
    EXPECT_EQ(line_text(on_line), "one");
    EXPECT_EQ(scr_top, 33 - pmid);
    EXPECT_EQ(sy, pmid);
}

TEST_F(Buffers, SwitchingRestoresTemporarilyOpenedFolds) {
    harness_start(25, 80);
    buf_rec* b = harness_buffer({"f", " a", " b", "x"});
    add_snap(b, b->first_line, nth_line(b, 2), 2);
    redraw_screen(0);
    harness_extra_buffer({"other"}, "other");
    on_line = b->first_line;
    // Control-F opens the folds for a while: fold_flag drops to 0 and the buffer has no snaps
    // until they are restored. Leaving the buffer must restore them, or its folds would be lost
    // from its list.
    keys("\x06");
    run();
    ASSERT_EQ(fold_flag, 0);
    ASSERT_EQ(b->snap_cnt, 0);
    keys(" ");
    run();
    EXPECT_EQ(fold_flag, 1);
    EXPECT_EQ(on_bnum, 2);
    EXPECT_EQ(b->snap_cnt, 1);
    EXPECT_EQ(visible_lines(b), (lines{"f", "x"}));
}

TEST_F(Buffers, ReleasingTheCurrentBufferGoesToTheOneBefore) {
    three_buffers();
    keys("\x02");
    run();
    ASSERT_EQ(tagged_buf, one);
    // The tagged buffer is also the current one, so three things have to let go of it: the current
    // buffer moves to the one before, the tag is cleared and the screen's first line is dropped.
    // Buffer 2 closes the gap and becomes number 1.
    kill_buf(one);
    EXPECT_EQ(on_buf, trash);
    EXPECT_EQ(on_bnum, 0);
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_EQ(buf_by_number(1), two);
    EXPECT_EQ(two->prev, trash);
    EXPECT_EQ(trash->next, two);
    EXPECT_EQ(tagged_buf, nullptr);
    EXPECT_EQ(first_screen_line, nullptr);
}

TEST_F(Buffers, ReleasingTheLastBufferKeepsTheListEnded) {
    three_buffers();
    keys(" ");
    run();
    buf_rec* tagged = one;
    // The tag is on a buffer that survives, so releasing another one must leave it alone.
    tagged_buf = tagged;
    kill_buf(two);
    EXPECT_EQ(on_buf, one);
    EXPECT_EQ(one->next, nullptr);
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_EQ(tagged_buf, tagged);
}

// run_fn takes a function without arguments, so this wrapper supplies the buffer that is current
// when it is called.
void kill_current() { kill_buf(on_buf); }

TEST_F(Buffers, ReleasingTheTrashCanEmptiesIt) {
    three_buffers();
    // The first line is read afresh for the second call, because the first call has moved the old
    // one into the trash can.
    xfer_line(X_DELETE, one, trash, one->first_line);
    xfer_line(X_DELETE, one, trash, one->first_line);
    add_snap(trash, trash->first_line, trash->last_line, 1);
    trash->saved.line = trash->first_line;
    trash->saved.lnum = 0;
    // Both lines of buffer 1 are gone while it is still current, so there is no line for the
    // cursor to be on.
    on_line = nullptr;
    keys("T");
    run();
    ASSERT_EQ(on_buf, trash);
    ASSERT_EQ(trash->line_cnt, 2);
    sx = 2;
    // The emptying notice waits for a key, so its answer is queued before the function runs.
    keys("x");
    EXPECT_TRUE(run_fn(kill_current));
    EXPECT_TRUE(written_in_order({"Trashcan buffer emptied, but still exists. [hit a key]"}));
    // The trash can stays at the head of the list and the count stays 3. Its lines, folds and
    // cursor are what get cleared.
    EXPECT_EQ(buf_head, trash);
    EXPECT_EQ(buf_cnt, 3);
    EXPECT_EQ(on_buf, trash);
    EXPECT_EQ(trash->line_cnt, 0);
    EXPECT_EQ(trash->vis_cnt, 0);
    EXPECT_EQ(trash->snap_cnt, 0);
    EXPECT_EQ(trash->first_line, nullptr);
    EXPECT_EQ(trash->saved.line, nullptr);
    EXPECT_EQ(on_line, nullptr);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(right_edge, 79);
}

TEST_F(Buffers, CloneCopiesTextAndNestedFolds) {
    harness_start(25, 80);
    buf_rec* b = harness_buffer({"a", "f", " g", "  h", "  i", " j", "z"});
    add_snap(b, nth_line(b, 2), nth_line(b, 4), 2);
    add_snap(b, nth_line(b, 1), nth_line(b, 3), 2);
    redraw_screen(0);
    keys("jj");
    run();
    ASSERT_EQ(line_text(on_line), "z");
    keys("C");
    run();
    EXPECT_EQ(buf_cnt, 3);
    EXPECT_EQ(on_bnum, 2);
    buf_rec* clone = on_buf;
    EXPECT_NE(clone, b);
    EXPECT_EQ(name_of(clone), "CLONE3");
    // A clone starts out editable and marked as changed, whereas new_buf leaves a buffer not
    // editable.
    EXPECT_EQ(clone->editable, 1);
    EXPECT_EQ(clone->text_changed, 1);
    lines want = {"a", "f|2", " g|2", "  h", "  i", " j", "z"};
    EXPECT_EQ(text_order_with_sizes(clone), want);
    // The source is checked against the same list, since copying the folds must not open or
    // reorder its own.
    EXPECT_EQ(text_order_with_sizes(b), want);
    EXPECT_EQ(visible_lines(clone), (lines{"a", "f", "z"}));
    EXPECT_EQ(clone->line_cnt, 7);
    EXPECT_EQ(clone->snap_cnt, 2);
    // The cursor has to land on the clone's own z, not on the source's record. Its number is 2
    // because a, f and z are the visible lines, though line_cnt is 7.
    EXPECT_EQ(on_line, clone->last_line);
    EXPECT_EQ(on_lnum, 2);
    EXPECT_EQ(b->saved.line, b->last_line);
}

TEST_F(Buffers, CloneOfAnEmptyBufferIsEmpty) {
    harness_start(25, 80);
    harness_buffer({"text"});
    // The c makes an empty buffer 2 and the C clones that into buffer 3, so the two names carry
    // counts 3 and 4.
    keys("cC");
    run();
    EXPECT_EQ(buf_cnt, 4);
    EXPECT_EQ(name_of(buf_by_number(2)), "SCRATCH3");
    EXPECT_EQ(name_of(on_buf), "CLONE4");
    EXPECT_EQ(on_buf->line_cnt, 0);
    EXPECT_EQ(on_line, nullptr);
}

TEST_F(Buffers, CloneIsRefusedWhileFoldsAreOpened) {
    harness_start(25, 80);
    buf_rec* b = harness_buffer({"f", " a"});
    add_snap(b, b->first_line, b->last_line, 1);
    redraw_screen(0);
    // While folds are open the buffer has no snaps, so a clone taken now would have no folds to
    // copy. The count staying at 2 shows that nothing was made.
    keys("\x06");
    keys("C");
    keys("x");
    run();
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_TRUE(written_in_order({"Sorry, Can't do that when temporarily unplissed"}));
}

TEST_F(Buffers, ChooserFromTheLastBufferStartsAtTheTrashCan) {
    three_buffers();
    keys(" ");
    run();
    ASSERT_EQ(on_bnum, 2);
    // Earlier output is dropped so that the prompts can be matched only by what the chooser
    // writes.
    bytes_reset();
    keys("\x07");
    // Unlike the space key, the chooser offers the trash can: it starts at 0, one k wraps to 2 and
    // the next gives 1.
    keys("k");
    keys("k");
    keys("\r");
    run();
    EXPECT_TRUE(written_in_order({"(enter j,k,C/R,?) - BUF:00 FILE: TRASH_CAN",
                                  "(enter j,k,C/R,?) - BUF:02 FILE: two.txt",
                                  "(enter j,k,C/R,?) - BUF:01 FILE: SCRATCH2"}));
    EXPECT_EQ(on_bnum, 1);
}

TEST_F(Buffers, ChooserKeys) {
    // Every case starts from buffer 1, so the first candidate is 2. With jj the choice goes from 2
    // to 0 to 1, the buffer already current, which counts as staying.
    struct chooser_case {
        const char* name;
        std::string keys;
        int want_bnum;
        std::string want_message;
    } cases[] = {
        {"return takes the first candidate", "\r", 2, ""},
        {"line feed too", "\n", 2, ""},
        {"j wraps to the trash can", "j\r", 0, ""},
        {"k from the trash can to the last", "jk\r", 2, ""},
        {"other keys are ignored", "xq\r", 2, ""},
        {"escape stays", "j\x1b", 1, "Staying in same buffer"},
        {"choosing the current buffer stays", "jj\r", 1, "Staying in same buffer"},
        {"help, then a key", "?z\r", 2, ""},
    };
    for (const chooser_case& c : cases) {
        SCOPED_TRACE(c.name);
        three_buffers();
        keys("\x07" + c.keys);
        run();
        EXPECT_EQ(on_bnum, c.want_bnum);
        // An empty message means the bottom row is not checked, not that it must be blank.
        if (!c.want_message.empty()) {
            EXPECT_EQ(row(24), c.want_message);
        }
    }
}

TEST_F(Buffers, ChooserHelpNotice) {
    three_buffers();
    keys("\x07?z\x1b");
    run();
    // BUF:02 is wanted both before and after the help, so the prompt has to be written again once
    // z dismisses the notice.
    EXPECT_TRUE(written_in_order(
        {"BUF:02", "j scrolls down, k scrolls up, return selects, ESC aborts [hit a key]", "BUF:02"}));
}

TEST_F(Buffers, ScratchBufferFromC) {
    three_buffers();
    keys("c");
    run();
    EXPECT_EQ(buf_cnt, 4);
    EXPECT_EQ(on_bnum, 3);
    EXPECT_EQ(name_of(on_buf), "SCRATCH4");
    // The switch to the new buffer is remembered like any other, which is what lets t go back to
    // buffer 1.
    EXPECT_EQ(core.last_bnum, 1);
}

TEST_F(Buffers, ReleaseAllFreesEverything) {
    three_buffers();
    add_snap(two, two->first_line, nth_line(two, 1), 1);
    // TearDown checks and resets again after this, so both calls must also work with no buffers at
    // all.
    reset_editing_state();
    EXPECT_EQ(buf_head, nullptr);
    EXPECT_EQ(buf_cnt, 0);
    EXPECT_EQ(on_buf, nullptr);
    EXPECT_EQ(trash, nullptr);
}

}  // namespace
