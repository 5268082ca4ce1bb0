// The save seam: every system call that can lose a save goes through here,
// so that a test can make any one of them fail. A save goes into a temporary
// file that is checked, flushed and renamed over the old one, so a failed
// save changes nothing on disk and is never reported as done. Temporary
// files are named so that a later save knows them. Also the state of the
// files being read and written.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A planned failure of the system calls every save goes through (open, write,
// fsync, close, rename, setting an attribute), for tests: the call numbered at
// (from 1) fails with err; with short_write a write there writes half its
// bytes instead; with dies the process ends there (after the half write), as
// if killed.
constexpr int KILLED_AT_FAULT = 137;  // the exit status of a process that dies so

struct io_fault {
    int at = 0;                // 0: nothing fails
    int err = 0;               // errno of the failing call
    bool short_write = false;  // the write at `at` is short rather than failing
    int calls = 0;             // seam calls counted so far
    int paused = 0;            // nonzero: calls are neither counted nor failed
    bool dies = false;         // the process ends at `at`
};

// The state of files being read and written.
struct file_io_state {
    char buffer[65536] = {};  // one chunk of the file being read
    std::string fb;           // holds the text of the line being assembled
    int num_chars = 0;        // its length so far
    io_fault fault;           // planned failure of the save seam
    int temp_serial = 0;      // numbers the temporary files of this run
    bool keep_listings = false;  // while set, a directory is listed once and its listing kept
    std::unordered_map<std::string, std::vector<std::string>> listings;  // each directory's names, sorted
};
extern file_io_state fio;

// Every byte, a short write taken up again where it stopped; 0 or the errno.
int write_all(int fd, const char* p, size_t n);

constexpr size_t FLUSH_AT = 1 << 20;

// Bytes on their way to a file, written in large pieces; with no descriptor
// they are all kept. After the first failure later bytes are dropped. The
// bytes are copied straight into place, since a million lines make three
// million small pieces.
struct sink {
    int fd = -1;
    std::string buf;  // the first used bytes are waiting
    size_t used = 0;
    int err = 0;

    char* room(size_t n) {
        if (used + n > buf.size()) make_room(n);
        char* at = buf.data() + used;
        used += n;
        return at;
    }
    void put(const char* p, size_t n) {
        if (n > 0) std::memcpy(room(n), p, n);
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put_blanks(size_t n) { std::memset(room(n), ' ', n); }
    void make_room(size_t n) {
        if (fd >= 0) {
            flush();
            if (n <= buf.size()) return;
        }
        buf.resize(std::max(buf.size() * 2, used + n + FLUSH_AT));
    }
    void flush() {
        if (fd < 0) return;
        if (!err && used > 0) err = write_all(fd, buf.data(), used);
        used = 0;
    }
    std::string_view bytes() const { return {buf.data(), used}; }
};

using filler = std::function<void(sink&)>;

// How a file is saved.
struct save_how {
    bool follow_links = false;        // a symbolic link is written through to its file
    const char* backup_as = nullptr;  // the old file is also kept under this name
    bool private_file = false;        // mode 0600, taking nothing over from an old file
};

struct save_outcome {
    int err = 0;           // 0: the new file is safely in place
    bool opening = false;  // it failed before anything was written
};

// Saves the bytes fill makes under path, atomically and checked.
save_outcome safe_save(const std::string& path, const save_how& how, const filler& fill);
save_outcome save_bytes(const std::string& path, const std::string& bytes);

// The directory part of path ("." for none) and the name in it.
std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);
// The file a chain of symbolic links ends at; empty for one that does not end.
std::string resolve_links(std::string path);
// The text of an errno.
std::string reason(int err);
// A whole file from its descriptor; false when a read failed.
bool read_fd_whole(int fd, std::string& out);

// A new temporary file beside target, its name in tmp; the descriptor or -1.
int open_temp(const std::string& target, std::string& tmp);
// A temporary file whose bytes went out (err: how that went) flushed and
// closed; 0 or the errno, the file gone on failure.
int finish_temp(int fd, const std::string& tmp, int err);
// Gives tmp the name final_name unless something has it already; 0 or the errno.
int name_without_replacing(const std::string& tmp, const std::string& final_name);
// The temporary files of target that no running editor owns (with
// whole_only, those holding a whole new text), and their removal.
std::vector<std::string> orphaned_temps(const std::string& target, bool whole_only);
void remove_orphaned_temps(const std::string& target);
// A copy gets file's permission bits and attributes, else is private.
void protect_like(int fd, const std::string& file, mode_t mode);
// A number in a name the editor made: digits only, no leading zero.
bool parse_name_number(std::string_view s, int& n);
// Calls take with each name in dir that begins with prefix.
void for_each_entry(const std::string& dir, const std::string& prefix,
                    const std::function<void(const std::string&)>& take);
