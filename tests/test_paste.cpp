// Bracketed paste: in insert mode the text goes in as it was copied, its
// line ends splitting lines without auto-indent and nothing in it acting as a
// key; anywhere else a paste is dropped with the bell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "misc.h"
#include "records.h"
#include "terminal.h"

namespace {

using lines = std::vector<std::string>;

// The two escape sequences are what a terminal in bracketed paste mode sends around pasted text.
// The result goes to key() as one item, so markers and text arrive in one piece.
std::string pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

class Paste : public ::testing::Test {
   protected:
    buf_rec* buf = nullptr;
    // The lone "x" marks the place: whatever is inserted at the start of the buffer must end up in
    // front of it.
    void SetUp() override {
        harness_start(25, 80);
        buf = harness_buffer({"x"});
    }
    void TearDown() override { reset_editing_state(); }
};

}  // namespace

TEST_F(Paste, TurnedOnWithTheScreenAndOffWithIt) {
    EXPECT_NE(bytes_written().find("\x1b[?2004h"), std::string::npos);
    // Dropping what the start wrote leaves only the bytes of set_norm() for the next search.
    bytes_reset();
    set_norm();
    EXPECT_NE(bytes_written().find("\x1b[?2004l"), std::string::npos);
}

TEST_F(Paste, IndentedCodeGoesInAsCopied) {
    keys("i");
    // The sample mixes tabs, an empty line, a space indent and one \r\n, which must count as a
    // single line end and leave no \r in the text.
    key(pasted("int f()\n{\n\tif (x)\n\t\ty = 1;\n\n    return 0;\r\n}\n"));
    keys("z\x1b");
    run();
    EXPECT_EQ(text_order(buf), (lines{"int f()", "{", "        if (x)", "                y = 1;", "",
                                      "    return 0;", "}", "zx"}));
    // Leading blanks are kept as a column count, not as text: two tabs make indent 16, and len
    // counts only the six characters of "y = 1;".
    EXPECT_EQ(nth_line(buf, 3)->indent, 16);
    EXPECT_EQ(nth_line(buf, 3)->len, 6);
    EXPECT_EQ(on_lnum, 7);
    EXPECT_EQ(bells(), 0);
}

TEST_F(Paste, NothingInItActsAsAKey) {
    keys("i");
    // The literal is split because a hex escape takes every hex digit after it: "\x08c" would be
    // the one byte 0x8c.
    key(
        pasted("a\x1b[Ab\x08"
               "c"));
    keys("!\x1b");
    run();
    EXPECT_EQ(text_order(buf), (lines{"a\x1b[Ab\x08"
                                      "c!x"}));
    EXPECT_EQ(on_buf->first_line->indent, 0);
}

TEST_F(Paste, OutsideInsertModeItIsDroppedWithTheBell) {
    // The before keys open the prompt or menu the paste arrives in, and the after keys close it
    // again.
    struct place {
        const char* name;
        std::string before, after;
    };
    const place places[] = {
        {"command keys", "", ""},
        {"a typed answer", "/", "x\r"},
        {"a menu", "b", "\x1b"},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        harness_start(25, 80);
        buf = harness_buffer({"one", "two", "three"});
        int bells_before = bells();
        keys(p.before);
        // Read as keys, these letters would delete lines and start an insert, so unchanged text
        // shows that none of them acted.
        key(pasted("DDdd\nAyy"));
        keys(p.after);
        run();
        EXPECT_EQ(text_order(buf), (lines{"one", "two", "three"}));
        EXPECT_EQ(buf->text_changed, 0);
        EXPECT_GT(bells(), bells_before);
        reset_editing_state();
    }
}

TEST_F(Paste, TenThousandLines) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "    line " + std::to_string(i) + "\n";
    keys("i");
    key(pasted(text));
    keys("\x1b");
    run();
    // Each of the 10000 line ends makes a line, and the "x" pushed down to index 10000 is the last
    // one.
    ASSERT_EQ(buf->line_cnt, 10001);
    EXPECT_EQ(line_text(nth_line(buf, 9999)), "    line 9999");
    EXPECT_EQ(line_text(nth_line(buf, 10000)), "x");
}
