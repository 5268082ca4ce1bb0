// The store alone, with no editor around it: buffers made straight from the
// store's records, every one freed again after each case, which ends with the
// store's invariant check. Nothing here draws; the store's hooks stay unset
// unless a case installs one.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer_records.h"
#include "records.h"
#include "records_by_hand.h"
#include "store.h"

// Appends a buffer named name holding text (leading blanks become the
// indent); the first one made is the trash can.
buf_rec* store_buffer(const std::vector<std::string>& text, const char* name);

class StoreTest : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    // The trash can, and buf holding text, current.
    void start(const std::vector<std::string>& text) {
        reset_store();
        trash = store_buffer({}, "TRASH");
        buf = store_buffer(text, "one.txt");
        on_buf = buf;
        on_bnum = 1;
        on_line = buf->first_line;
    }
    buf_rec* extra(const std::vector<std::string>& text, const char* name) { return store_buffer(text, name); }
    void TearDown() override {
        EXPECT_EQ(check_store(), "");
        reset_store();
    }
};

// A scratch directory made current for one case, and removed after it.
class StoreDirTest : public StoreTest {
   protected:
    std::string dir;
    std::string home;
    std::string state;  // XDG_STATE_HOME before the test, empty when unset
    void SetUp() override;
    void TearDown() override;
};
