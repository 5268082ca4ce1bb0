// UTF-8 text edited through the real tty under a UTF-8 locale: a character
// typed, one deleted by d on its later byte, and a block moved whose ends
// fall inside characters; the saved file is valid UTF-8 throughout.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pty_driver.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every byte belongs to a well-formed sequence (no overlong forms,
// surrogates or code points past U+10FFFF).
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int k = b < 0x80                 ? 1
                : b >= 0xc2 && b <= 0xdf ? 2
                : b >= 0xe0 && b <= 0xef ? 3
                : b >= 0xf0 && b <= 0xf4 ? 4
                                         : 0;
        if (k == 0 || i + k > s.size()) return false;
        char32_t c = k == 1 ? b : b & (0x7f >> k);
        for (int j = 1; j < k; ++j) {
            auto n = static_cast<unsigned char>(s[i + j]);
            if ((n & 0xc0) != 0x80) return false;
            c = (c << 6) | (n & 0x3f);
        }
        if ((k == 3 && c < 0x800) || (k == 4 && c < 0x10000) || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return false;
        i += k;
    }
    return true;
}

// The editor starts under a UTF-8 locale; the test's own is put back after.
class E2EUtf8 : public ::testing::Test {
   protected:
    void SetUp() override {
        const char* old = std::getenv("LC_ALL");
        had_lc_all = old != nullptr;
        if (old) old_lc_all = old;
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override {
        if (had_lc_all)
            setenv("LC_ALL", old_lc_all.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    bool had_lc_all = false;
    std::string old_lc_all;
};

TEST_F(E2EUtf8, TypingMovingDeletingAndABlockMoveGoByCharacters) {
    pty_session s;
    const std::string text = "\xc3\xa9\xe6\x97\xa5x\n\xc3\xbcnd\nend\n";  // "é日x", "ünd", "end"
    ASSERT_TRUE(pty_start(s, {"u.txt"}, 25, 80, {{"u.txt", text}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "i\xc3\xb6");  // ö typed before é: the cursor one cell on
    ASSERT_TRUE(pty_wait_cursor(s, 0, 1));
    pty_type(s, "\x1b");
    pty_pump(s, 200);
    pty_type(s, "ll");  // over é and the two cells of 日
    ASSERT_TRUE(pty_wait_cursor(s, 0, 4));
    pty_type(s, "h");  // onto 日's first cell
    ASSERT_TRUE(pty_wait_cursor(s, 0, 2));
    pty_type(s, "d");
    ASSERT_TRUE(pty_wait_text(s, "\xc3\xb6\xc3\xa9x"));
    ASSERT_TRUE(pty_wait_cursor(s, 0, 2));  // on x, which took 日's place
    pty_type(s, "h");                       // onto é: the block starts with it
    ASSERT_TRUE(pty_wait_cursor(s, 0, 1));
    pty_type(s, "bs");
    pty_pump(s, 200);
    pty_type(s, "j");  // onto n: the block ends behind ü
    ASSERT_TRUE(pty_wait_cursor(s, 1, 1));
    pty_type(s, "be");
    pty_pump(s, 200);
    pty_type(s, "j");
    ASSERT_TRUE(pty_wait_cursor(s, 2, 1));
    pty_type(s, "bmc");  // moved below "end"
    pty_pump(s, 300);
    pty_type(s, ":w");
    ASSERT_TRUE(pty_wait_text(s, "<ESC> or write [u.txt]:"));
    pty_type(s, "\r");
    pty_pump(s, 300);
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    std::string saved = slurp(s.dir + "/u.txt");
    EXPECT_TRUE(valid_utf8(saved)) << saved;
    // The region began on é and ended behind ü: both went whole.
    EXPECT_EQ(saved, "\xc3\xb6\nnd\nend\n\xc3\xa9x\n\xc3\xbc\n");
}

// A box over a wide character and the one its left edge cuts, moved as a
// box through the tty: each line gives the characters whose first cell lies
// inside, and the row that is narrower than the box is padded in cells.
TEST_F(E2EUtf8, ABoxMoveTakesCharactersByTheirCells) {
    pty_session s;
    const std::string sun = "\xe6\x97\xa5";
    const std::string text = "ab" + sun + "cd\na" + sun + "bcd\nxxxx\nyyyy\n";
    ASSERT_TRUE(pty_start(s, {"box.txt"}, 25, 80, {{"box.txt", text}}));
    ASSERT_TRUE(pty_wait_text(s, "Press ? for help."));
    pty_type(s, "ll");  // onto the wide character's first cell
    ASSERT_TRUE(pty_wait_cursor(s, 0, 2));
    pty_type(s, "bs");
    pty_pump(s, 200);
    pty_type(s, "j");  // the cell under it is the other wide character's second: onto its first
    ASSERT_TRUE(pty_wait_cursor(s, 1, 1));
    pty_type(s, "ll");
    ASSERT_TRUE(pty_wait_cursor(s, 1, 4));
    pty_type(s, "be");
    pty_pump(s, 200);
    pty_type(s, "bb");
    pty_pump(s, 200);
    pty_type(s, "j^");
    ASSERT_TRUE(pty_wait_cursor(s, 2, 0));
    pty_type(s, "bmcy");
    ASSERT_TRUE(pty_wait_text(s, "b yyyy"));
    pty_type(s, "bu:w");
    ASSERT_TRUE(pty_wait_text(s, "<ESC> or write [box.txt]:"));
    pty_type(s, "\r");
    pty_pump(s, 300);
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_EQ(slurp(s.dir + "/box.txt"), "abcd\na" + sun + "cd\n" + sun + "xxxx\nb yyyy\n");
}

}  // namespace
