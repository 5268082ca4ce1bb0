// Buffers made and freed through the store alone.
#include "store_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

buf_rec* store_buffer(const std::vector<std::string>& text, const char* name) {
    buf_rec* b = append_buffer();
    b->file_index = get_file_index(name);
    b->editable = 1;
    for (const std::string& t : text) {
        size_t indent = t.find_first_not_of(' ');
        // A line of blanks only becomes all indent: three blanks give indent 3 and length 0, while
        // "  ab" gives 2 and 2.
        if (indent == std::string::npos) indent = t.size();
        add_line(b, b->last_line, t.data() + indent, static_cast<int>(indent), static_cast<int>(t.size() - indent));
    }
    b->saved.line = b->first_line;
    return b;
}

void seat(line_rec* line) { seat_line(line); }

void StoreDirTest::SetUp() {
    char pattern[] = "/tmp/plissed-store-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    const char* h = std::getenv("HOME");
    home = h ? h : "";
    setenv("HOME", dir.c_str(), 1);
    const char* s = std::getenv("XDG_STATE_HOME");
    state = s ? s : "";
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void StoreDirTest::TearDown() {
    // The store is checked and reset first, while the scratch directory and its environment still
    // stand.
    StoreTest::TearDown();
    // Steps out of the scratch directory before its removal, so the process isn't left in a
    // deleted one.
    EXPECT_EQ(chdir("/"), 0);
    // Empty stands for unset, so a HOME that was set but empty comes back unset.
    if (home.empty())
        unsetenv("HOME");
    else
        setenv("HOME", home.c_str(), 1);
    if (state.empty())
        unsetenv("XDG_STATE_HOME");
    else
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::filesystem::remove_all(dir);
}
