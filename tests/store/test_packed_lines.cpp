// Packed line records: the short lines of a file read keep no links of their
// own, and a line whose neighbours change keeps them in the side table. The
// lists, texts and table must agree after any mix of changes, and a change
// undone gives the table back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "snap_records.h"
#include "store.h"
#include "store_fixture.h"
#include "undo.h"

namespace {

using lines = std::vector<std::string>;

class PackedLines : public StoreTest {
   protected:
    // buf holding text as a read makes it (leading blanks become the indent).
    void read(const lines& text) {
        start({});
        for (const std::string& t : text) {
            size_t indent = t.find_first_not_of(' ');
            if (indent == std::string::npos) indent = t.size();
            ASSERT_NE(append_read_line(buf, t.data() + indent, static_cast<int>(indent),
                                       static_cast<int>(t.size() - indent), 0),
                      nullptr);
        }
        buf->saved.line = buf->first_line;
        on_line = buf->first_line;
    }
    static std::vector<int> packed_of(const buf_rec* b) {
        std::vector<int> out;
        for (const line_rec* l = b->first_line; l; l = l->next) out.push_back(is_packed(l));
        return out;
    }
    // Lines of every buffer whose links are in the side table.
    static size_t detached_lines() {
        size_t n = 0;
        for (const buf_rec* b = buf_head; b; b = b->next)
            for (const line_rec* l = b->first_line; l; l = l->next) n += is_packed(l) && (shape_of(l) & PACKED_DETACHED);
        return n;
    }
};

}  // namespace

// A line too long for a packed record, or indented past a byte, is made
// full; so is the line after a long one, whose record is too big to be
// named from its neighbour (and the first, when it starts the store's first
// block). Every link reads back both ways.
TEST_F(PackedLines, ShortLinesReadArePackedAndLongOnesFull) {
    std::string long_line(300, 'x');
    std::string deep = std::string(256, ' ') + "deep";
    lines text{"first", "one", "  two", long_line, "after long", "three", deep, "", "end"};
    read(text);
    std::vector<int> packed = packed_of(buf);
    EXPECT_EQ(std::vector<int>(packed.begin() + 1, packed.end()), (std::vector<int>{1, 1, 0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(visible_lines(buf), text);
    EXPECT_EQ(buf->first_line->prev, nullptr);
    EXPECT_EQ(buf->last_line->next, nullptr);
    for (const line_rec* l = buf->first_line; l->next; l = l->next) EXPECT_EQ(l->next->prev, l);
    // The form bit and shape, set and read as the head's low word bits, and
    // the form and flags members share the word without touching each other.
    for (line_rec* l = buf->first_line; l; l = l->next) {
        bool packed = is_packed(l);
        uint32_t shape = shape_of(l);
        uint32_t form = l->form;
        l->form = F_STYLE;
        l->flags = L_BLOK | L_RELATE;
        EXPECT_EQ(is_packed(l), packed);
        EXPECT_EQ(shape_of(l), shape);
        set_shape(l, shape ^ 0x100000);
        EXPECT_EQ(l->form, F_STYLE);
        EXPECT_EQ(l->flags, L_BLOK | L_RELATE);
        EXPECT_EQ(is_packed(l), packed);
        set_shape(l, shape);
        l->form = form;
        l->flags = 0;
    }
    EXPECT_EQ(modi.detached.count, 0u);
}

// An indentation past a byte moves a packed line's indentation to the side
// table; one that fits again brings it back.
TEST_F(PackedLines, AnIndentPastAByteDetachesTheLineUntilItFitsAgain) {
    read({"a", "b", "c"});
    line_rec* b = nth_line(buf, 1);
    set_indent(buf, b, 1000);
    EXPECT_EQ(int(b->indent), 1000);
    EXPECT_TRUE(shape_of(b) & PACKED_DETACHED);
    EXPECT_EQ(b->prev, buf->first_line);
    EXPECT_EQ(b->next, buf->last_line);
    EXPECT_EQ(check_store(), "");
    set_indent(buf, b, 4);
    EXPECT_FALSE(shape_of(b) & PACKED_DETACHED);
    EXPECT_EQ(visible_lines(buf), (lines{"a", "    b", "c"}));
    EXPECT_EQ(modi.detached.count, 0u);
}

// Lines removed, added, moved to the trash can, folded and unfolded at
// random (each fold opened again), across the side table's growth and the moves of its entries as
// others leave: the lists match a model, and the table holds exactly the
// detached lines (nothing records, so no step keeps a record).
TEST_F(PackedLines, RandomChangesKeepListsAndTableTogether) {
    lines model;
    for (int i = 0; i < 2500; ++i) model.push_back((i % 3 ? "  line " : "line ") + std::to_string(i));
    read(model);
    std::mt19937 rng(11);
    for (int step = 0; step < 2500; ++step) {
        auto at = static_cast<int>(rng() % model.size());
        line_rec* l = nth_line(buf, at);
        switch (rng() % 4) {
            case 0:
                remove_line(buf, l);
                model.erase(model.begin() + at);
                break;
            case 1: {
                std::string t = "new " + std::to_string(step);
                ASSERT_NE(add_line(buf, l, t.data(), 0, static_cast<int>(t.size())), nullptr);
                model.insert(model.begin() + at + 1, t);
                break;
            }
            case 2:
                xfer_line(X_DELETE, buf, trash, l);
                model.erase(model.begin() + at);
                break;
            default:
                if (at + 3 >= static_cast<int>(model.size())) break;
                fold(buf, at, 2);
                ASSERT_EQ(check_store(), "") << step;
                unsnap(buf, l);
                break;
        }
        if (model.size() < 100) break;
        if (step % 500 == 0) {
            ASSERT_EQ(check_store(), "") << step;
        }
    }
    EXPECT_EQ(visible_lines(buf), model);
    EXPECT_EQ(modi.detached.count, detached_lines());
    EXPECT_GT(modi.detached.count, 1024u);
    seat(buf->first_line);
}

// Every other line deleted in one step detaches the lines on both sides;
// undone, every line lies between its neighbours again and the table is
// empty, and so after a redo and a second undo. Empty lines lie closer
// together than the table's slots, so their entries spill over.
class PackedUndo : public PackedLines, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Lines, PackedUndo, ::testing::Values("entry ", ""));

TEST_P(PackedUndo, UndoingADeleteGivesTheSideTableBack) {
    lines text;
    for (int i = 0; i < 4000; ++i) text.push_back(*GetParam() ? GetParam() + std::to_string(i) : "");
    read(text);
    begin_step();
    for (line_rec* l = buf->first_line; l && l->next;) l = remove_line(buf, l)->next;
    end_step();
    EXPECT_EQ(buf->line_cnt, 2000);
    EXPECT_GT(modi.detached.count, 1000u);
    EXPECT_EQ(check_store(), "");
    std::string why;
    ASSERT_EQ(undo_steps(buf, 1, false, &why), 1) << why;
    EXPECT_EQ(visible_lines(buf), text);
    EXPECT_EQ(modi.detached.count, 0u);
    ASSERT_EQ(undo_steps(buf, 1, true, &why), 1) << why;
    EXPECT_EQ(buf->line_cnt, 2000);
    ASSERT_EQ(undo_steps(buf, 1, false, &why), 1) << why;
    EXPECT_EQ(visible_lines(buf), text);
    EXPECT_EQ(modi.detached.count, 0u);
    seat(buf->first_line);
}
