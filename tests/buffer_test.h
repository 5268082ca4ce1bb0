// A screen-test fixture on one buffer: started on a fresh screen, the cursor
// put on any line without keys, the editing state reset after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blok.h"
#include "harness.h"
#include "misc.h"
#include "records.h"

inline const std::string ESC = "\x1b";

class BufferTest : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;

    void start_with(const std::vector<std::string>& lines, int rows = 25) {
        harness_start(rows, 80);
        buf = harness_buffer(lines);
    }

    void TearDown() override { reset_editing_state(); }

    // The cursor on visible line n at column col, the window scrolled to show it.
    void go(int n, int col = 0) {
        on_line = nth_line(buf, n);
        on_lnum = n;
        scr_top = n > plen ? n - plen : 0;
        sy = n - scr_top;
        sx = col;
    }

    line_rec* line(int n) const { return nth_line(buf, n); }

    // A stream region over whole lines first..last.
    void mark_lines(int first, int last) {
        mark_blok(buf, line(first), 1, 0);
        line_rec* l = line(last);
        mark_blok(buf, l, 2, l->indent + l->len + 1);
    }
};
