// The filter's scratch files, made and opened so that a planted link or a
// file of another user is refused instead of followed.
#include "scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool ours(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid(); }

}  // namespace

scratch_result scratch_check(const char* path) {
    struct stat st;
    // lstat looks at a link itself, not its target, so a link fails the regular-file test; a
    // missing path passes, since nothing stands in the way.
    if (lstat(path, &st) != 0) return errno == ENOENT ? SCRATCH_OK : SCRATCH_FAILED;
    return ours(st) ? SCRATCH_OK : SCRATCH_NOT_OURS;
}

int scratch_create(const char* path, scratch_result* why) {
    *why = scratch_check(path);
    if (*why != SCRATCH_OK) return -1;
    if (unlink(path) != 0 && errno != ENOENT) {
        *why = SCRATCH_FAILED;
        return -1;
    }
    // O_EXCL makes this fail if a name reappeared after the unlink, so an existing file is never
    // opened or truncated here.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) *why = errno == EEXIST || errno == ELOOP ? SCRATCH_NOT_OURS : SCRATCH_FAILED;
    return fd;
}

int scratch_open(const char* path, scratch_result* why) {
    *why = SCRATCH_OK;
    // O_NONBLOCK keeps a FIFO at path from blocking the open until a writer comes; the test below
    // then refuses it.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? SCRATCH_NOT_OURS : SCRATCH_FAILED;
        return -1;
    }
    struct stat st;
    // Judges the opened descriptor, not the path, which could name another file by now.
    if (fstat(fd, &st) != 0 || !ours(st)) {
        close(fd);
        *why = SCRATCH_NOT_OURS;
        return -1;
    }
    return fd;
}

void scratch_remove(const char* path) {
    if (scratch_check(path) == SCRATCH_OK) unlink(path);
}

bool scratch_write(int fd, const char* bytes, long n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // A short write continues where it stopped: with n 10 and w 4, the next pass writes 6
        // bytes.
        bytes += w;
        n -= w;
    }
    return true;
}
