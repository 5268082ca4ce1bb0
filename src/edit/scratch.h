// The filter command's scratch files. They live in /tmp, where every user may
// make files, so one is used only when it is a regular file of our own and
// never through a symbolic link: another user cannot make us write, or read
// back, a file of their choosing. Shared by the editor and its filters.
#pragma once

constexpr const char* SCRATCH_IN = "/tmp/buffer.1";   // the block, for the filter
constexpr const char* SCRATCH_OUT = "/tmp/buffer.2";  // the filter's result
// Where /tmp's files are another user's, the editor names files of its own
// to the filter in these variables instead.
constexpr const char* SCRATCH_IN_VAR = "PLISSED_IN";
constexpr const char* SCRATCH_OUT_VAR = "PLISSED_OUT";

enum scratch_result {
    SCRATCH_OK,
    SCRATCH_NOT_OURS,  // a link, not a regular file, or another user's
    SCRATCH_FAILED,    // the system refused (no room, no such file...)
};

// Whether path is missing or a regular file of our own.
scratch_result scratch_check(const char* path);
// Makes path anew for writing (mode 0600), after removing a stale file of our
// own; the descriptor, or -1 with the reason in *why.
int scratch_create(const char* path, scratch_result* why);
// Opens a regular file of our own for reading; the descriptor, or -1.
int scratch_open(const char* path, scratch_result* why);
// Removes path when it is a file of our own.
void scratch_remove(const char* path);
// Writes all n bytes; false when the system refused.
bool scratch_write(int fd, const char* bytes, long n);
