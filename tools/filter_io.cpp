// The filters' side of the scratch files.
#include "filter_io.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "scratch.h"

namespace {

// Exits with status 1 and never returns, so callers carry on below it without a check of their
// own.
[[noreturn]] void fail(const char* what, const char* path, scratch_result why) {
    const char* reason = why == SCRATCH_NOT_OURS ? "a link or another user's file" : "not usable";
    std::fprintf(stderr, "%s: %s %s\n", what, path, reason);
    std::exit(1);
}

// The file the editor names in variable, else the fixed one.
const char* scratch_name(const char* variable, const char* fixed) {
    const char* named = std::getenv(variable);
    // A variable that is set but empty counts as unset, so an empty path is never returned.
    return named && *named ? named : fixed;
}

}  // namespace

// A last line without a line end is a line too.
std::vector<std::string> read_block_lines() {
    const char* in = scratch_name(SCRATCH_IN_VAR, SCRATCH_IN);
    scratch_result why;
    int fd = scratch_open(in, &why);
    if (fd < 0) fail("can't read", in, why);
    std::string bytes;
    char chunk[1 << 16];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) != 0;) {
        // A failed read ends the program, so a filter never works on half a block.
        if (n < 0) fail("can't read", in, SCRATCH_FAILED);
        bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    // For "a\nb" the loop leaves start at 2 of 3 bytes and "b" is added here; for "a\n" start
    // equals the size, so no empty line is made up.
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

void write_result_lines(const std::vector<std::string>& lines) {
    const char* out_name = scratch_name(SCRATCH_OUT_VAR, SCRATCH_OUT);
    scratch_result why;
    int fd = scratch_create(out_name, &why);
    if (fd < 0) fail("can't write", out_name, why);
    std::string out;
    for (const std::string& l : lines) {
        // Every line gets a line end, even a last one that came without; no lines give no bytes.
        out += l;
        out += '\n';
    }
    bool ok = scratch_write(fd, out.data(), static_cast<long>(out.size()));
    // close stands first so that it runs even after a failed write, and because it can itself
    // report a write error.
    if (close(fd) != 0 || !ok) fail("can't write", out_name, SCRATCH_FAILED);
}
