// A fuzz target's private scratch directory: made on first use in the
// temporary directory, the target's home while it runs (so nothing the editor
// keeps for the user lands in the real one), and removed with everything in
// it when the target ends.
#pragma once
#include <cstdlib>

#include <filesystem>
#include <string>
#include <system_error>

struct fuzz_scratch {
    std::string dir;
    ~fuzz_scratch() {
        if (dir.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
inline fuzz_scratch fuzz_scratch_state;

// The directory, "plissed-fuzz-NAME-XXXXXX". A target without one could
// test nothing, so it stops.
inline const std::string& fuzz_scratch_dir(const char* name) {
    fuzz_scratch& s = fuzz_scratch_state;
    if (!s.dir.empty()) return s.dir;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plissed-fuzz-" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    s.dir = pattern;
    setenv("HOME", s.dir.c_str(), 1);
    return s.dir;
}
