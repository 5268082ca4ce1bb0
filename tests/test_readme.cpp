// The README's tour: its screens are what the editor shows for its keys, so
// the README cannot drift from the editor.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "misc.h"
#include "output.h"
#include "records.h"
#include "terminal.h"

namespace {

const std::vector<std::string> hello_c = {
    "#include <stdio.h>",
    "",
    "static int square(int n)",
    "{",
    "    return n * n;",
    "}",
    "",
    "int main(void)",
    "{",
    "    for (int i = 1; i <= 3; i++)",
    "        printf(\"%d\\n\", square(i));",
    "    return 0;",
    "}",
};

constexpr int TOUR_ROWS = 12;
constexpr int TOUR_COLS = 50;

void open_hello() {
    harness_start(TOUR_ROWS, TOUR_COLS);
    harness_buffer(hello_c);
    on_buf->file_index = get_file_index("hello.c");
    show_status_line();
}

// The text rows as the README shows them, trailing blanks cut.
std::string screen() {
    std::string all;
    for (int r = 0; r <= plen; ++r) all += row(r) + "\n";
    return all;
}

// The fenced block that follows the marker line in the README.
std::string readme_screen(const std::string& marker) {
    std::ifstream readme(PLISSED_SOURCE_DIR "/README.md");
    std::string line, block;
    bool after_marker = false, inside = false;
    while (std::getline(readme, line)) {
        if (line == marker)
            after_marker = true;
        else if (after_marker && !inside && line == "```")
            inside = true;
        else if (inside && line == "```")
            return block;
        else if (inside)
            block += line + "\n";
    }
    return "(no screen after " + marker + ")";
}

}  // namespace

TEST(Readme, TourScreensAreTheEditors) {
    open_hello();
    keys("jjF");
    run();
    EXPECT_EQ(screen(), readme_screen("<!-- tour: after F -->"));
    keys("\x06\x06");
    key("\x1b[H");
    keys("6jbsjbebf");
    run();
    EXPECT_EQ(screen(), readme_screen("<!-- tour: after the block fold -->"));
    EXPECT_EQ(on_buf->snap_cnt, 2);
    reset_editing_state();
}
