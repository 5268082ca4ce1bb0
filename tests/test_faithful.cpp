// Faithful files: a save changes only the lines the user changed. Files
// opened and saved untouched (real ones from /usr/include, a sample of them
// here), moved and cloned lines, and a makefile and a tab-separated file
// edited in one line with every other line the same. Lines edited by keys
// keeping their indentation style and line end, and new lines taking their
// neighbour's, are the save_* cases of tests/cases.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disk.h"
#include "harness.h"
#include "misc.h"
#include "modify.h"
#include "records.h"

namespace {
namespace fs = std::filesystem;

const std::string ESC = "\x1b";
const std::string DOWN = "\x1b[B";

std::vector<std::string> lines_with_ends(const std::string& bytes) {
    std::vector<std::string> out;
    std::istringstream in(bytes);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class Faithful : public InScratchDir {
   protected:
    void SetUp() override {
        InScratchDir::SetUp();
        harness_start(25, 80);
        harness_buffer({"scratch"});
    }
    void TearDown() override {
        reset_editing_state();
        InScratchDir::TearDown();
    }

    // Opens name in a new editable buffer, answering notices with blanks.
    bool open(const std::string& name, const std::string& answers = "") {
        if (!read_with(name, buf_cnt, answers)) return false;
        on_buf->editable = 1;
        return true;
    }
    // Keys, one escape sequence at a time where a piece starts with ESC [.
    void type(const std::vector<std::string>& pieces) {
        for (const std::string& p : pieces) {
            if (p.rfind("\x1b[", 0) == 0)
                key(p);
            else
                keys(p);
        }
        run();
    }
    // Saves the current buffer under its own name (anyway when unchanged).
    bool save() { return write_with("", 1, on_buf->text_changed ? "\r" : "y\r"); }
};

// Every regular file under /usr/include whose name the sample picks; by hand,
// PLISSED_CORPUS_ALL=1 takes them all and prints the count.
std::vector<fs::path> include_corpus() {
    bool all = std::getenv("PLISSED_CORPUS_ALL") != nullptr;
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory("/usr/include", ec)) return files;
    size_t seen = 0;
    for (auto it = fs::recursive_directory_iterator("/usr/include", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (all || seen++ % 40 == 0) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Files no one here wrote, opened and saved with no edit: the same bytes.
TEST_F(Faithful, RealFilesComeBackByteForByte) {
    std::vector<fs::path> corpus = include_corpus();
    if (corpus.empty()) GTEST_SKIP() << "no /usr/include here";
    int checked = 0;
    for (const fs::path& p : corpus) {
        SCOPED_TRACE(p.string());
        std::string bytes = slurp_file(p.string());
        spill("copy.h", bytes);
        harness_start(25, 80);
        harness_buffer({"scratch"});
        // Leading blanks past 255 columns each bring a notice.
        ASSERT_TRUE(open("copy.h", std::string(64, ' ')));
        ASSERT_TRUE(save());
        ASSERT_TRUE(same_bytes(slurp_file("copy.h"), bytes));
        ++checked;
        reset_editing_state();
    }
    if (std::getenv("PLISSED_CORPUS_ALL")) std::printf("round trip: %d files byte for byte\n", checked);
    EXPECT_GT(checked, 10);
}

// A line moved to another place keeps its bytes, and so does a clone.
TEST_F(Faithful, MovedAndClonedLinesKeepTheirBytes) {
    spill("t.tsv", "a\tb\r\nc\td\r\n");
    ASSERT_TRUE(open("t.tsv"));
    on_buf->saved.line = on_buf->last_line;
    xfer_line(X_MOVE, on_buf, on_buf, on_buf->first_line);
    on_line = on_buf->first_line;
    on_lnum = 0;
    on_buf->text_changed = 1;
    EXPECT_EQ(check_records(), "");
    ASSERT_TRUE(save());
    EXPECT_EQ(slurp_file("t.tsv"), "c\td\r\na\tb\r\n");
    type({"C"});
    ASSERT_TRUE(write_with("clone.tsv", 1));
    EXPECT_EQ(slurp_file("clone.tsv"), "c\td\r\na\tb\r\n");
}

// A makefile edited in one recipe line: every other line the same byte for
// byte, and make still runs it.
TEST_F(Faithful, AnEditedMakefileStillRuns) {
    const std::string makefile =
        "# a small makefile\n"
        "OUT = out.txt\n"
        "\n"
        "all: $(OUT)\n"
        "\n"
        "$(OUT):\n"
        "\techo 'first\tcolumn' > $@\n"
        "\techo second >> $@\n"
        "\n"
        "clean:\n"
        "\trm -f $(OUT)   \n";
    spill("Makefile", makefile);
    ASSERT_TRUE(open("Makefile"));
    type({"g8\r", std::string(13, 'l'), "iX" + ESC});  // "second" becomes "Xsecond"
    ASSERT_TRUE(save());
    std::vector<std::string> before = lines_with_ends(makefile), after = lines_with_ends(slurp_file("Makefile"));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (i == 7) {
            EXPECT_EQ(after[i], "\techo Xsecond >> $@");
            continue;
        }
        EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
    }
    std::string cmd = "make -s -C '" + dir.string() + "' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp_file("out.txt"), "first\tcolumn\nXsecond\n");
}

// A tab-separated file edited in one cell: the other rows keep their tabs.
TEST_F(Faithful, ATabSeparatedFileEditedInOneRow) {
    const std::string tsv = "name\tage\tcity\nada\t36\tlondon\nbo\t7\toslo\n\tmissing\tfirst\n";
    spill("people.tsv", tsv);
    ASSERT_TRUE(open("people.tsv"));
    type({DOWN, DOWN, "iX" + ESC});
    ASSERT_TRUE(save());
    std::vector<std::string> before = lines_with_ends(tsv), after = lines_with_ends(slurp_file("people.tsv"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], "Xbo      7       oslo");  // its tabs are blanks now
    EXPECT_EQ(after[3], before[3]);
}
