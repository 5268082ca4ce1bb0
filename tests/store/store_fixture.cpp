// Buffers made and freed through the store alone.
#include "store_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "blok_records.h"
#include "mark_records.h"
#include "relate_records.h"
#include "save_seam.h"
#include "snap_records.h"
#include "undo.h"

buf_rec* store_buffer(const std::vector<std::string>& text, const char* name) {
    auto* b = new buf_rec{};
    b->file_index = get_file_index(name);
    b->editable = 1;
    if (!buf_head) {
        buf_head = b;
    } else {
        buf_rec* last = buf_head;
        while (last->next) last = last->next;
        last->next = b;
        b->prev = last;
    }
    ++buf_cnt;
    for (const std::string& t : text) {
        size_t indent = t.find_first_not_of(' ');
        if (indent == std::string::npos) indent = t.size();
        add_line(b, b->last_line, t.data() + indent, static_cast<int>(indent), static_cast<int>(t.size() - indent));
    }
    b->saved_line = b->first_line;
    return b;
}

namespace {

// Opens every fold and takes every line out, as the store does.
void empty_buffer(buf_rec* b) {
    release_marks(b);
    release_relates(b);
    while (b->first_snap) open_fold(b, b->first_snap->fold_line);
    while (b->first_line) remove_line(b, b->first_line);
    delete b->blok;
}

}  // namespace

void free_store() {
    clear_history();
    for (buf_rec* b = buf_head; b;) {
        buf_rec* next = b->next;
        empty_buffer(b);
        delete b;
        b = next;
    }
    release_line_store();
    core = core_state{};
    modi = modify_state{};
    snp = snap_state{};
    rel = relate_state{};
    undo = undo_state{};
    fio = file_io_state{};
    hooks = store_hooks{};
}

void StoreDirTest::SetUp() {
    char pattern[] = "/tmp/plissed-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    const char* h = std::getenv("HOME");
    home = h ? h : "";
    setenv("HOME", dir.c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void StoreDirTest::TearDown() {
    StoreTest::TearDown();
    EXPECT_EQ(chdir("/"), 0);
    if (home.empty())
        unsetenv("HOME");
    else
        setenv("HOME", home.c_str(), 1);
    std::filesystem::remove_all(dir);
}
