// Files for the tests that read and write them: whole files in and out, a
// fresh scratch directory made current for one test (foldinfo/, plbackup/
// and the workspace file are looked for in the current directory), and
// write_buf and do_read run against a script of answers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string slurp_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spill(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Huge texts compared without gtest's line diff, whose time and memory grow
// with the square of their lines: the first difference is named instead.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                         << " were wanted, the first difference at byte " << at;
}

// Each test runs in a directory of its own, the current one while it runs,
// with a state directory of its own beside it (journals and rescue copies).
class InScratchDir : public ::testing::Test {
   public:
    std::filesystem::path dir, home, state;

   protected:
    std::string saved_state;

    void SetUp() override {
        char tmpl[] = "/tmp/plissed-disk-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        state = dir.string() + "-state";
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        const char* s = std::getenv("XDG_STATE_HOME");
        saved_state = s ? s : "";
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(state);
        if (saved_state.empty())
            unsetenv("XDG_STATE_HOME");
        else
            setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
    }
};

// The editor's calls, for the unit tests (the end-to-end tests drive the
// built program instead).
#if __has_include("file_io.h")
#include "file_io.h"
#include "harness.h"

// Named, so every test file shares the one variable the merged lambdas use.
struct disk_call_rec {
    std::string name;
    int mode = 1;
    int bnum = 0;
};
inline disk_call_rec disk_call;

// write_buf and do_read with the answers typed; false when they wanted more.
inline bool write_with(const std::string& name, int mode, const std::string& answers = "") {
    disk_call.name = name;
    disk_call.mode = mode;
    keys(answers);
    return run_fn([] { write_buf(disk_call.name.c_str(), disk_call.mode); });
}

inline bool read_with(const std::string& name, int bnum, const std::string& answers = "") {
    disk_call.name = name;
    disk_call.bnum = bnum;
    keys(answers);
    return run_fn([] { do_read(disk_call.bnum, disk_call.name.c_str()); });
}
#endif
