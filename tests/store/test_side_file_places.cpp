// Where side files go in a work tree: a foldinfo/ in the file's directory,
// else the nearest one above it up to the first directory holding .git,
// under the file's path from there, else beside the file; and reading finds
// what writing wrote, from any current directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "snap_records.h"
#include "store.h"
#include "store_fixture.h"
#include "text_io.h"

namespace {

namespace fs = std::filesystem;
using lines = std::vector<std::string>;

const lines TEXT = {"def f():", "    a", "    b", "z"};
constexpr const char* FILE_NAME = "repo/pkg/sub/core.py";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SidePlaces : public StoreDirTest {
   protected:
    // The side files of core.py anywhere below the scratch directory, by
    // their paths from it.
    lines side_files_found() {
        lines out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename() == "core.fpy") out.push_back(fs::relative(e.path(), dir).string());
        return out;
    }

    // Writes the side file of name for buf as it stands; true when it is in place.
    bool write_side(buf_rec* b, const std::string& name) {
        relate_index idx = index_relations(b);
        scnt = 0;
        int count = walk_written(whole_buffer(b), nullptr, idx);
        return write_side_file(b, name, count, idx, false, true);
    }

    // A fresh buffer of the text with the folds read back for name.
    buf_rec* read_back(const std::string& name) {
        buf_rec* b = extra(TEXT, "again.py");
        restore_side_file(b, name, true, b->first_line, b->last_line, nullptr, static_cast<int>(TEXT.size()));
        return b;
    }

    // The tree of a case, afresh: repo/pkg/sub/ (core.py itself need not be
    // there), elsewhere/ for links to point at, and what made names: "d/" a
    // directory, "l -> t" a symbolic link l to t, anything else a file (a
    // worktree's .git).
    void tree(const lines& made) {
        for (const char* d : {"repo", "foldinfo", "elsewhere"}) fs::remove_all(d);
        fs::create_directories("repo/pkg/sub");
        fs::create_directory("elsewhere");
        for (const std::string& m : made) {
            size_t arrow = m.find(" -> ");
            if (arrow != std::string::npos)
                fs::create_directory_symlink(m.substr(arrow + 4), m.substr(0, arrow));
            else if (m.back() == '/')
                fs::create_directories(m);
            else
                std::ofstream(m) << "gitdir: /nowhere\n";
        }
    }
};

// The place chosen for every layout: the nearest foldinfo/ wins, .git ends
// the search (a directory or a worktree's file; a nested one is a tree of
// its own), nothing above it or outside a work tree is used, and a link
// anywhere on the way leads nowhere else.
TEST_F(SidePlaces, TheNearestFoldinfoOfTheWorkTreeTakesIt) {
    const struct {
        const char* what;
        lines made;
        const char* side;
    } cases[] = {
        {"no foldinfo in the tree", {"repo/.git/"}, "repo/pkg/sub/core.fpy"},
        {"foldinfo at the top", {"repo/.git/", "repo/foldinfo/"}, "repo/foldinfo/pkg/sub/core.fpy"},
        {"in the file's directory",
         {"repo/.git/", "repo/foldinfo/", "repo/pkg/sub/foldinfo/"},
         "repo/pkg/sub/foldinfo/core.fpy"},
        {"the nearer of two",
         {"repo/.git/", "repo/foldinfo/", "repo/pkg/foldinfo/"},
         "repo/pkg/foldinfo/sub/core.fpy"},
        {"subdirectories there already",
         {"repo/.git/", "repo/foldinfo/pkg/sub/"},
         "repo/foldinfo/pkg/sub/core.fpy"},
        {".git a worktree's file", {"repo/.git", "repo/foldinfo/"}, "repo/foldinfo/pkg/sub/core.fpy"},
        {"foldinfo above .git", {"repo/.git/", "foldinfo/"}, "repo/pkg/sub/core.fpy"},
        {"no .git: no work tree", {"repo/foldinfo/"}, "repo/pkg/sub/core.fpy"},
        {"a nested .git is its own top",
         {"repo/.git/", "repo/foldinfo/", "repo/pkg/.git/"},
         "repo/pkg/sub/core.fpy"},
        {"the top's foldinfo a link",
         {"repo/.git/", "repo/foldinfo -> ../elsewhere"},
         "repo/pkg/sub/core.fpy"},
        {"a link below foldinfo",
         {"repo/.git/", "repo/foldinfo/", "repo/foldinfo/pkg -> ../../elsewhere"},
         "repo/pkg/sub/core.fpy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tree(c.made);
        start(TEXT);
        fold(buf, 0, 2);
        ASSERT_TRUE(write_side(buf, FILE_NAME));
        EXPECT_EQ(side_files_found(), lines{c.side});
        side_file side;
        EXPECT_TRUE(parse_side_file(file_bytes(c.side), side));
        EXPECT_TRUE(fs::is_empty("elsewhere"));
        EXPECT_EQ(text_order_with_sizes(read_back(FILE_NAME)), text_order_with_sizes(buf));

        start(TEXT);  // nothing to record: the side file goes, wherever it was
        ASSERT_TRUE(write_side(buf, FILE_NAME));
        EXPECT_EQ(side_files_found(), lines{});
    }
}

TEST_F(SidePlaces, ReadingFindsWhatWritingWroteFromAnyDirectory) {
    tree({"repo/.git/", "repo/foldinfo/"});
    start(TEXT);
    fold(buf, 0, 2);
    ASSERT_TRUE(write_side(buf, FILE_NAME));
    const lines want = {"repo/foldinfo/pkg/sub/core.fpy"};
    ASSERT_EQ(side_files_found(), want);
    for (const auto& [cwd, name] :
         {std::pair{"repo/pkg", "sub/core.py"}, std::pair{"repo/pkg/sub", "core.py"},
          std::pair{"repo", "pkg/../pkg/sub/core.py"}}) {
        SCOPED_TRACE(cwd);
        ASSERT_EQ(chdir((dir + "/" + cwd).c_str()), 0);
        EXPECT_EQ(text_order_with_sizes(read_back(name)), text_order_with_sizes(buf));
        ASSERT_TRUE(write_side(buf, name));
        EXPECT_EQ(side_files_found(), want);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
}

// A side file kept beside its file before the tree had a foldinfo/ is read
// until the next write puts it there, which removes the stale one; a file of
// that name that is not a side file stays.
TEST_F(SidePlaces, ASideFileBesideMovesIntoANewFoldinfo) {
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "a foreign file beside" : "a side file beside");
        tree({"repo/.git/"});
        start(TEXT);
        fold(buf, 0, 2);
        ASSERT_TRUE(write_side(buf, FILE_NAME));
        if (foreign) std::ofstream("repo/pkg/sub/core.fpy") << "my own notes\n";
        fs::create_directory("repo/foldinfo");
        if (!foreign) {
            EXPECT_EQ(text_order_with_sizes(read_back(FILE_NAME)), text_order_with_sizes(buf));
        }
        ASSERT_TRUE(write_side(buf, FILE_NAME));
        lines want = {"repo/foldinfo/pkg/sub/core.fpy"};
        if (foreign) want.push_back("repo/pkg/sub/core.fpy");
        lines found = side_files_found();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, want);
        if (foreign) {
            EXPECT_EQ(file_bytes("repo/pkg/sub/core.fpy"), "my own notes\n");
        }
    }
}

// Where foldinfo/ cannot take the directories the side file needs (a file
// in the way), the side file goes beside its file and is read back from there.
TEST_F(SidePlaces, AFileInTheWayBelowFoldinfoLeavesItBeside) {
    tree({"repo/.git/", "repo/foldinfo/"});
    std::ofstream("repo/foldinfo/pkg") << "in the way\n";
    start(TEXT);
    fold(buf, 0, 2);
    ASSERT_TRUE(write_side(buf, FILE_NAME));
    EXPECT_EQ(side_files_found(), lines{"repo/pkg/sub/core.fpy"});
    EXPECT_EQ(file_bytes("repo/foldinfo/pkg"), "in the way\n");
    EXPECT_EQ(text_order_with_sizes(read_back(FILE_NAME)), text_order_with_sizes(buf));
}

}  // namespace
