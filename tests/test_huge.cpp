// Huge and odd inputs: a file of more lines than 16 bits count, a file of one
// huge line, an empty file and folds nested 200 deep, each opened, folded,
// searched and saved (directories and unreadable files: test_file_io.cpp).
// The suite uses sizes that already pass the limits; the full sizes run by
// hand:
//   export PLISSED_HUGE_LINES=5000000 PLISSED_HUGE_LINE_BYTES=50000000
//   build-test/unit_tests --gtest_filter='Huge.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "buffers.h"
#include "disk.h"
#include "file_io.h"
#include "harness.h"
#include "misc.h"
#include "records.h"
#include "save_seam.h"
#include "snap.h"

namespace {
namespace fs = std::filesystem;

const std::string ESC = "\x1b";
const std::string CTRL_F = "\x06";
const std::string HOME = "\x1b[H";
const std::string END = "\x1b[F";
const char* const WARN_INDENT = "Warning. Limiting line to 255 leading spaces";

int size_from_env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

int occurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

class Huge : public InScratchDir {
   protected:
    void SetUp() override {
        InScratchDir::SetUp();
        fs::create_directory(dir / "foldinfo");
        fresh_editor();
    }
    void TearDown() override {
        reset_editing_state();
        InScratchDir::TearDown();
    }

    // The trash can and an unnamed buffer 1, so that reads make buffer 2.
    void fresh_editor() {
        harness_start(25, 80);
        harness_buffer({"scratch"});
    }

    void type(const std::string& k) {
        keys(k);
        run();
    }
    // One key sent as an escape sequence.
    void press(const std::string& sequence) {
        key(sequence);
        run();
    }

    // Reads name into a new editable buffer, which becomes current; false
    // when the read wanted more keys than answers.
    bool open(const std::string& name, const std::string& answers = "") {
        int before = buf_cnt;
        if (!read_with(name, buf_cnt, answers)) return false;
        if (buf_cnt > before) on_buf->editable = 1;
        return true;
    }

    // Writes the unchanged current buffer anyway under its own name.
    bool save_unchanged() { return write_with("", 1, "y\r"); }
};

// Lines past 16 bits: a fold hiding them, a fold and a match beyond line
// 65,536, the position shown, a byte-exact save and the folds read back
// from a side file that holds numbers a 16-bit word cannot.
TEST_F(Huge, MoreLinesThanSixteenBitsCount) {
    const int n = size_from_env("PLISSED_HUGE_LINES", 70000);
    const int inner = n - 10;  // 0-based: its three lines below fold under it
    std::string text = "top\n";
    for (int i = 1; i < n - 1; ++i) {
        int indent = i > inner && i <= inner + 3 ? 8 : 4;
        std::string body = i == n - 5 ? "Zz" : "line " + std::to_string(i);
        text += std::string(indent, ' ') + body + "\n";
    }
    text += "end\n";
    spill("big.txt", text);

    ASSERT_TRUE(open("big.txt"));
    ASSERT_EQ(on_buf->line_cnt, n);
    EXPECT_EQ(on_buf->vis_cnt, n);

    type("/Z" + ESC);
    EXPECT_EQ(on_lnum, n - 5);
    type("=");
    EXPECT_NE(row(pbot).find("LINE=" + std::to_string(n - 4) + "/"), std::string::npos) << row(pbot);
    EXPECT_EQ(check_records(), "");

    ASSERT_TRUE(save_unchanged());
    EXPECT_TRUE(same_bytes(slurp_file("big.txt"), text));

    type("g" + std::to_string(inner + 1) + "\rf");
    ASSERT_EQ(on_buf->snap_cnt, 1);
    press(HOME);
    type("f");
    ASSERT_EQ(on_buf->snap_cnt, 2);
    EXPECT_EQ(on_buf->vis_cnt, 2);
    EXPECT_EQ(on_buf->first_snap->next->hidden_cnt, n - 5);  // the inner fold's three count as one
    EXPECT_EQ(check_records(), "");

    ASSERT_TRUE(write_with("", 1, "y\r"));  // only the folds changed: just those
    EXPECT_TRUE(same_bytes(slurp_file("big.txt"), text));
    std::string side_bytes = slurp_file("foldinfo/" + gen_name("big.txt"));
    EXPECT_EQ(side_bytes.rfind("**DO_NOT_EDIT**", 0), 0u) << "16-bit words cannot hold these numbers";
    side_file side;
    ASSERT_TRUE(parse_side_file(side_bytes, side));
    EXPECT_EQ(side.line_count, n);
    EXPECT_EQ(side.sline, (std::vector<int>{0, inner}));

    fresh_editor();
    ASSERT_TRUE(open("big.txt"));
    EXPECT_EQ(on_buf->snap_cnt, 2);
    EXPECT_EQ(on_buf->vis_cnt, 2);
    EXPECT_EQ(text_order(on_buf).size(), static_cast<size_t>(n));
    EXPECT_EQ(check_records(), "");
}

// One huge line is read whole, without a notice or a key, found at its end,
// folded over with the lines below it and written back byte for byte.
TEST_F(Huge, OneHugeLineOpensWhole) {
    const int size = size_from_env("PLISSED_HUGE_LINE_BYTES", 100000);
    std::string line(size - 4, 'x');
    for (int i = 0; i < size - 4; i += 7) line[i] = static_cast<char>('a' + i % 26);
    line += "TAIL";
    const std::string text = line + "\n  below\n  below too\n";
    spill("long.txt", text);

    bytes_reset();
    ASSERT_TRUE(open("long.txt"));
    EXPECT_EQ(keys_read(), 0);
    EXPECT_EQ(occurrences(bytes_written(), "Adding a return"), 0);
    ASSERT_EQ(on_buf->line_cnt, 3);
    EXPECT_TRUE(same_bytes(std::string(on_buf->first_line->text(), on_buf->first_line->len), line));

    type("/TAIL" + ESC);
    EXPECT_EQ(on_lnum, 0);
    EXPECT_EQ(left_edge + sx, size - 4);

    ASSERT_TRUE(save_unchanged());
    EXPECT_TRUE(same_bytes(slurp_file("long.txt"), text));

    press(HOME);
    type("f");  // the two indented lines fold under the long one
    EXPECT_EQ(on_buf->vis_cnt, 1);
    EXPECT_EQ(check_records(), "");
    ASSERT_TRUE(write_with("", 1, "y\r"));
    EXPECT_TRUE(same_bytes(slurp_file("long.txt"), text));

    fresh_editor();
    ASSERT_TRUE(open("long.txt"));
    EXPECT_EQ(on_buf->line_cnt, 3);
    EXPECT_EQ(on_buf->vis_cnt, 1);
}

// Lengths around where lines used to be broken, and one over several read
// chunks: each is one line, written back unchanged.
TEST_F(Huge, LinesOfAnyLengthStayWhole) {
    const int chunk = sizeof fio.buffer;
    for (int size : {510, 511, 512, 4 * 511 + 1, chunk + 3, 3 * chunk}) {
        SCOPED_TRACE(size);
        std::string line(size, 'q');
        line[size / 2] = '\t';
        const std::string text = "a\n" + line + "\nz\n";
        spill("sized.txt", text);
        fresh_editor();
        ASSERT_TRUE(open("sized.txt"));
        EXPECT_EQ(keys_read(), 0);
        EXPECT_EQ(on_buf->line_cnt, 3);
        ASSERT_TRUE(save_unchanged());
        EXPECT_TRUE(same_bytes(slurp_file("sized.txt"), text));
    }
}

// Escape at any warning of a read quiets the rest of them: a file of tabs
// gives one warning of its leading spaces per line otherwise. A long line
// between them warns of nothing.
TEST_F(Huge, EscapeQuietsTheWarningsOfItsRead) {
    std::string tabs;
    for (int i = 0; i < 1000; ++i) tabs += std::string(40, '\t') + "x\n";
    spill("tabs.txt", tabs);
    spill("both.txt", std::string(40, '\t') + "x\n" + std::string(3 * 511, 'q') + "\n" + tabs);
    const struct {
        const char* what;
        const char* file;
        std::string answers;
        int indent_notices;
    } cases[] = {
        {"Escape at the first", "tabs.txt", ESC, 1},
        {"Escape at the third", "tabs.txt", "  " + ESC, 3},
        {"a key asks for the next, past a long line", "both.txt", " " + ESC, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_editor();
        bytes_reset();
        ASSERT_TRUE(open(c.file, c.answers));
        EXPECT_EQ(keys_read(), static_cast<int>(c.answers.size()));
        EXPECT_EQ(occurrences(bytes_written(), WARN_INDENT), c.indent_notices);
    }
}

// An empty file makes an empty buffer: fold and search keys do nothing, and
// saving it writes an empty file and no side file.
TEST_F(Huge, EmptyFile) {
    spill("empty.txt", "");
    ASSERT_TRUE(open("empty.txt"));
    EXPECT_EQ(on_buf->line_cnt, 0);
    EXPECT_EQ(on_line, nullptr);
    type("f/x" + ESC + "F" + CTRL_F);
    EXPECT_EQ(on_buf->snap_cnt, 0);
    EXPECT_EQ(fold_flag, 1);
    EXPECT_EQ(check_records(), "");
    ASSERT_TRUE(save_unchanged());
    EXPECT_EQ(slurp_file("empty.txt"), "");
    EXPECT_FALSE(fs::exists("foldinfo/" + gen_name("empty.txt")));
}

// Lines indented one column deeper each, folded from the innermost out with
// f: 200 folds inside each other, searched while Ctrl-F opens them, saved,
// read back whole and opened again one level at a time.
TEST_F(Huge, FoldsNestedTwoHundredDeep) {
    constexpr int DEPTH = 200;
    std::string text;
    for (int i = 0; i <= DEPTH; ++i) text += std::string(i, ' ') + (i == DEPTH ? "deepest" : "level") + "\n";
    spill("nest.txt", text);
    ASSERT_TRUE(open("nest.txt"));

    press(END);
    std::string fold_inwards_out;
    for (int i = 0; i < DEPTH; ++i) fold_inwards_out += "kf";
    type(fold_inwards_out);
    ASSERT_EQ(on_buf->snap_cnt, DEPTH);
    EXPECT_EQ(on_buf->vis_cnt, 1);
    EXPECT_EQ(check_records(), "");

    bytes_reset();
    type("/d" + ESC);  // hidden lines are not searched, only counted
    EXPECT_EQ(on_lnum, 0);
    EXPECT_EQ(occurrences(bytes_written(), "Sorry. No Match. 1 hidden in folds"), 1);
    type(CTRL_F + "/deepest" + ESC);
    EXPECT_EQ(on_lnum, DEPTH);
    type(CTRL_F);
    EXPECT_EQ(on_buf->snap_cnt, DEPTH);
    EXPECT_EQ(on_buf->vis_cnt, 1);
    EXPECT_EQ(check_records(), "");

    ASSERT_TRUE(write_with("", 1, "y\r"));
    EXPECT_EQ(slurp_file("nest.txt"), text);

    fresh_editor();
    ASSERT_TRUE(open("nest.txt"));
    ASSERT_EQ(on_buf->snap_cnt, DEPTH);
    EXPECT_EQ(on_buf->vis_cnt, 1);
    std::string open_outwards_in;
    for (int i = 0; i < DEPTH; ++i) open_outwards_in += "fj";
    type(open_outwards_in);
    EXPECT_EQ(on_buf->snap_cnt, 0);
    EXPECT_EQ(on_buf->vis_cnt, DEPTH + 1);
    EXPECT_EQ(text_order(on_buf), visible_lines(on_buf));
    EXPECT_EQ(check_records(), "");
}

}  // namespace
