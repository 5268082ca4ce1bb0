// Line relations whose partners lie in another buffer, as buffers are freed
// one at a time or all at once: no relation may keep naming a freed line.
// The sanitized build reports a read of freed memory if one does.
#include <gtest/gtest.h>

#include "relate_records.h"
#include "store_fixture.h"

namespace {

class RelationLifetimes : public StoreTest {
   protected:
    buf_rec* other = nullptr;

    // A relation between buf's second line and other's first, each half
    // already knowing its partner's record.
    void relate_both_ways() {
        other = extra({"one", "two"}, "two.txt");
        line_rec* here = buf->first_line->next;
        line_rec* there = other->first_line;
        ASSERT_NE(add_lrelate(buf, get_file_index("two.txt"), here, there, 1, 0, 5), nullptr);
        ASSERT_NE(add_lrelate(other, get_file_index("one.txt"), there, here, 0, 1, 5), nullptr);
        ASSERT_EQ(buf->first_lrelate->target_line, there);
        ASSERT_EQ(other->first_lrelate->target_line, here);
    }
};

TEST_F(RelationLifetimes, FreeingTheOtherBufferForgetsItsLines) {
    start({"a", "b", "c"});
    relate_both_ways();
    free_buffer(other);
    ASSERT_NE(buf->first_lrelate, nullptr);
    EXPECT_EQ(buf->first_lrelate->target_line, nullptr);
    EXPECT_EQ(buf->first_lrelate->link_id, 5);
    EXPECT_EQ(check_store(), "");
}

TEST_F(RelationLifetimes, FreeingTheBufferThatHoldsTheOtherHalfLeavesItsPartnerSound) {
    start({"a", "b", "c"});
    relate_both_ways();
    on_buf = other;
    on_line = other->first_line;
    free_buffer(buf);
    buf = other;
    ASSERT_NE(other->first_lrelate, nullptr);
    EXPECT_EQ(other->first_lrelate->target_line, nullptr);
    EXPECT_EQ(check_store(), "");
}

TEST_F(RelationLifetimes, ResettingTheStoreFreesBothSidesAtOnce) {
    start({"a", "b", "c"});
    relate_both_ways();
    buf_rec* third = extra({"x"}, "three.txt");
    ASSERT_NE(add_lrelate(third, get_file_index("one.txt"), third->first_line, buf->last_line, 0, 2, 6), nullptr);
    reset_store();
    EXPECT_EQ(buf_head, nullptr);
    EXPECT_EQ(buf_cnt, 0);
    EXPECT_TRUE(rel.watched.empty());
    start({"fresh"});
    EXPECT_EQ(buf->first_lrelate, nullptr);
}

}  // namespace
