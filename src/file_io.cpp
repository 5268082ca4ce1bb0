// Files on disk. Reading: the raw bytes of a file become line records, leading
// blanks held as an indent count, tabs expanded, the CR of CR LF line ends
// dropped, lines of any length whole, either into a new buffer or after the
// current line; each line keeps what the writer needs to give back its bytes
// as read. Then the side file brings back its folds and relations.
// Writing: every file goes through one small seam of system calls, into a
// temporary file that is checked, flushed and renamed over the old one, so a
// failed save changes nothing on disk and is never reported as done.
#include "file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "input.h"
#include "journal.h"
#include "modify.h"
#include "undo.h"
#include "plissed.h"
#include "records.h"
#include "relate.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

file_io_state fio;

namespace {

constexpr int MAX_INDENT = 255;
constexpr int CHUNK = sizeof fio.buffer;

constexpr const char* WARN_INDENT = "Warning. Limiting line to 255 leading spaces";
constexpr const char* ERR_READ = "Error Reading File!";
constexpr const char* FOLDINFO = "foldinfo/";
constexpr const char* WORKSPACE_NAME = "plissed.cfg";
constexpr const char* WORKSPACE_HEADER = "--config for plissed--";
constexpr const char* SIDE_HEADER = "**DO_NOT_EDIT**";
constexpr const char* RESCUE_SUFFIX = ".plsave";
constexpr off_t MAX_SIDE_FILE = 64 << 20;  // far beyond any real side file

constexpr int NOTICE_ROOM = 67;  // a notice's text before " [hit a key]"

// A text naming a file within room columns: a name too long for them loses
// its start, so that the words around it stay in sight.
std::string naming(const std::string& before, const std::string& name, const std::string& after, int room) {
    int spare = room - static_cast<int>(before.size() + after.size());
    if (static_cast<int>(name.size()) <= spare || spare < 4) return before + name + after;
    return before + "..." + name.substr(name.size() - static_cast<size_t>(spare - 3)) + after;
}

// A question about a file, its answer's column still on the row.
std::string question_naming(const std::string& before, const std::string& name, const std::string& after) {
    return naming(before, name, after, sc_width - 1);
}

disk_stamp stamp_of(const struct stat& st) {
    disk_stamp d;
    d.known = d.exists = 1;
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.size = st.st_size;
    d.mtime_sec = st.st_mtim.tv_sec;
    d.mtime_nsec = st.st_mtim.tv_nsec;
    return d;
}

// The file name leads to now; known, and not there when it is missing.
disk_stamp stamp_of(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0) return stamp_of(st);
    disk_stamp d;
    d.known = 1;
    return d;
}

// The file that buf was read from or last written to is another now (a new
// file has appeared in its place). A file that has gone is not counted: there
// is nothing left to overwrite.
bool changed_on_disk(const buf_rec* buf, const std::string& name, disk_stamp& now) {
    if (!buf->disk.known) return false;
    now = stamp_of(name);
    return now.exists && now != buf->disk;
}

// The conversion of one read; the first fio.num_chars bytes of fio.fb hold
// the line's text. A line whose
// bytes its text and form would not give back is kept as read too: from the
// byte that shows it on, its bytes are taken straight from the chunks.
struct reader {
    buf_rec* buf = nullptr;
    line_rec* cur = nullptr;  // the next line is linked after this one
    int indent = 0;           // columns of leading blanks so far
    bool leading = true;      // only blanks seen on this line so far
    bool stopped = false;     // a line could not be made
    bool new_buffer = false;  // the buffer is new, so its defaults are learned
    bool track_crlf = false;  // its first line end is still to come
    char last_of_chunk = 0;   // byte before the first of the current chunk
    bool pending_cr = false;  // the last chunk ended in a carriage return
    int lead_tabs = 0;        // tabs among the leading blanks and tabs
    int lead_blanks = 0;      // blanks among them
    bool lead_mixed = false;  // a tab came after a blank
    std::string lead_bytes;   // once mixed, the leading blanks and tabs as read
    bool keep_raw = false;    // the line's bytes as read are being kept
    std::string raw;          // those bytes, up to raw_from in the chunk
    const char* chunk = nullptr;  // the chunk being converted
    int pos = 0;              // the chunk position of the byte being taken
    int raw_from = 0;         // the chunk's bytes from here on belong to raw
    int tab_lines = 0;        // lines read indented by tabs
    int blank_lines = 0;      // lines read indented by blanks only
    bool quiet = false;       // Escape at a warning of this read: no more of them
};

// One leading blank or tab. While tabs come before blanks their counts say
// what they were; from a tab after a blank on, the bytes themselves are kept.
void note_lead(reader& r, char c) {
    if (c == '\t' && r.lead_blanks > 0 && !r.lead_mixed) {
        r.lead_mixed = true;
        r.lead_bytes.assign(static_cast<size_t>(r.lead_tabs), '\t').append(static_cast<size_t>(r.lead_blanks), ' ');
    }
    if (r.lead_mixed) r.lead_bytes += c;
    ++(c == '\t' ? r.lead_tabs : r.lead_blanks);
}

bool any_lead(const reader& r) { return r.lead_tabs + r.lead_blanks > 0; }

// The line is kept as read from the byte being taken on: what came before it
// is its leading blanks and tabs and its text so far, byte for byte.
void start_raw(reader& r) {
    if (r.keep_raw) return;
    r.keep_raw = true;
    if (r.lead_mixed)
        r.raw = r.lead_bytes;
    else
        r.raw.assign(static_cast<size_t>(r.lead_tabs), '\t').append(static_cast<size_t>(r.lead_blanks), ' ');
    r.raw.append(fio.fb.data(), static_cast<size_t>(fio.num_chars));
    r.raw_from = r.pos;
}

// The indentation style of the leading blanks and tabs read, counted for
// the style most of the file uses.
uint32_t lead_style(reader& r) {
    if (r.lead_tabs > 0) {
        ++r.tab_lines;
        return F_TABS;
    }
    if (r.lead_blanks == 0) return 0;
    ++r.blank_lines;
    return F_BLANKS;
}

// The style would not write the leading blanks and tabs back as they were:
// tabs, then fewer than 8 blanks; or blanks alone.
bool lead_odd(const reader& r) { return r.lead_mixed || (r.lead_tabs > 0 && r.lead_blanks >= 8); }

// The bytes as read of a line that keeps them. Bytes kept from the chunks
// end in the CR of a CR LF end, which goes; a line kept only for its
// leading blanks and tabs is its lead and text.
void finish_raw(reader& r, bool crlf, bool ended) {
    if (r.keep_raw && ended) {
        r.raw.append(r.chunk + r.raw_from, r.pos - r.raw_from);
        if (crlf) r.raw.pop_back();
    }
    start_raw(r);
}

// A last line without a line end ends as the line before it, if any.
bool ends_crlf(const reader& r, bool crlf, bool ended) {
    if (ended) return crlf;
    return r.cur ? (r.cur->form & F_CRLF) != 0 : r.buf->crlf != 0;
}

void close_line(reader& r, bool crlf, bool ended) {
    uint32_t form = lead_style(r) | (ends_crlf(r, crlf, ended) ? F_CRLF : 0);
    bool raw = r.keep_raw || lead_odd(r);
    line_rec* line = nullptr;
    if (raw) {
        finish_raw(r, crlf, ended);
        line = add_read_line(r.buf, r.cur, {fio.fb.data(), r.indent, fio.num_chars, form, r.raw});
    } else {
        line = add_line(r.buf, r.cur, fio.fb.data(), r.indent, fio.num_chars);
        if (line) line->form = form;
    }
    if (!line) {
        r.stopped = true;
        return;
    }
    r.cur = line;
    // A notice may wait for a key before the read ends: keep the cursor on a
    // line of the buffer meanwhile.
    if (!on_line) {
        on_line = r.buf->first_line;
        on_lnum = 0;
    }
    r.leading = true;
    r.indent = 0;
    r.lead_tabs = r.lead_blanks = 0;
    r.lead_mixed = false;
    r.raw_from = r.pos + 1;
    fio.num_chars = 0;
    if (!raw) return;
    r.keep_raw = false;
    r.raw.clear();
}

void note_line_end(reader& r, char before_lf) {
    if (!r.track_crlf) return;
    r.buf->crlf = before_lf == '\r';
    r.track_crlf = false;
}

// Room for n more bytes of text behind the first num_chars; they count as
// text at once.
char* text_room(int n) {
    size_t wanted = static_cast<size_t>(fio.num_chars) + static_cast<size_t>(n);
    if (wanted > fio.fb.size()) fio.fb.resize(std::max(wanted, fio.fb.size() * 2));
    char* at = fio.fb.data() + fio.num_chars;
    fio.num_chars += n;
    return at;
}

// A tab in the text: spaces to the next tab stop.
void store_tab(reader& r) {
    start_raw(r);
    int col = r.indent + fio.num_chars;
    int n = expand_tab(col) - col;
    std::memset(text_room(n), ' ', static_cast<size_t>(n));
}

// A warning of the read waits for a key, which asks for the next one; Escape
// quiets every further warning of this read. A file of a megabyte of tabs
// would otherwise take a key for every line.
void read_warning(reader& r, const char* text) {
    if (r.quiet) return;
    if (report_failure(text, 1) == 27) r.quiet = true;
}

// One byte of the file other than a line feed. Leading blanks and tabs past
// the indent limit, and all after them, are text.
void take_byte(reader& r, unsigned char c) {
    if (r.leading) {
        if (c == ' ' || c == '\t') {
            int next = c == ' ' ? r.indent + 1 : expand_tab(r.indent);
            if (next <= MAX_INDENT) {
                r.indent = next;
                note_lead(r, static_cast<char>(c));
                return;
            }
            r.indent = MAX_INDENT;
            start_raw(r);
            read_warning(r, WARN_INDENT);
        }
        r.leading = false;
    }
    if (c == '\t') {
        store_tab(r);
        return;
    }
    *text_room(1) = static_cast<char>(c);
}

// A byte that is stored as it is: none of tab, line feed, carriage return or
// the rarer control bytes below them, which take_byte must see.
bool is_plain(char c) { return static_cast<unsigned char>(c) > 13; }

// The bytes of w that are not plain, as their high bits. A borrow can mark a
// byte wrongly only above one truly marked, so the lowest mark is exact.
uint64_t low_bytes(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    return (w - ones * 14) & ~w & highs;
}

// Copies the run of plain text bytes at p (at most n) into fb, eight at a
// time where it can; its length.
int copy_text_run(const char* p, int n) {
    int max = n;
    int j = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (uint64_t w; j + 8 <= max; j += 8) {
            std::memcpy(&w, p + j, 8);
            if (uint64_t low = low_bytes(w)) {
                j += std::countr_zero(low) / 8;
                max = j;
                break;
            }
        }
    }
    while (j < max && is_plain(p[j])) ++j;
    if (j > 0) std::memcpy(text_room(j), p, static_cast<size_t>(j));
    return j;
}

// Counts the leading blanks at p while no single one can pass the indent
// limit; the number taken. A plain text byte after them ends the leading
// blanks at once, so the text run can take it. While tabs come before
// blanks, their counts are all that is kept.
int count_blank_run(reader& r, const char* p, int n) {
    int indent = r.indent, tabs = 0;
    bool tab_after_blank = false;
    int j = 0;
    for (; j < n && indent < MAX_INDENT - 7; ++j) {
        if (p[j] == ' ') {
            ++indent;
        } else if (p[j] == '\t') {
            indent = expand_tab(indent);
            tab_after_blank |= j > tabs;
            ++tabs;
        } else {
            if (is_plain(p[j])) r.leading = false;
            break;
        }
    }
    r.indent = indent;
    if (r.lead_mixed || tab_after_blank || (tabs > 0 && r.lead_blanks > 0)) {
        for (int k = 0; k < j; ++k) note_lead(r, p[k]);
    } else {
        r.lead_tabs += tabs;
        r.lead_blanks += j - tabs;
    }
    return j;
}

// A carriage return left at the end of the last chunk: dropped when the
// next byte is a line feed, else it is text.
void settle_pending_cr(reader& r, const char* p, int n) {
    if (!r.pending_cr) return;
    r.pending_cr = false;
    if (n > 0 && p[0] == '\n') return;
    take_byte(r, '\r');
}

// The common bytes go through the runs above; the byte each run stops at
// goes through take_byte, which holds every rule. Only the carriage return
// of a CR LF line end is dropped; any other one is a character of the line.
void convert_chunk(reader& r, const char* p, int n) {
    r.chunk = p;
    r.raw_from = 0;
    settle_pending_cr(r, p, n);
    int i = 0;
    while (i < n && !r.stopped) {
        if (r.leading) i += count_blank_run(r, p + i, n - i);
        if (!r.leading) i += copy_text_run(p + i, n - i);
        if (i == n) break;
        if (p[i] == '\r' && (i + 1 == n || p[i + 1] == '\n')) {
            r.pending_cr = i + 1 == n;
            ++i;
            continue;
        }
        r.pos = i;
        if (p[i] == '\n') {
            char before = i > 0 ? p[i - 1] : r.last_of_chunk;
            note_line_end(r, before);
            close_line(r, before == '\r', true);
        } else {
            take_byte(r, static_cast<unsigned char>(p[i]));
        }
        ++i;
    }
    if (r.keep_raw && !r.stopped) r.raw.append(p + r.raw_from, static_cast<size_t>(n - r.raw_from));
    if (n > 0) r.last_of_chunk = p[n - 1];
}

// Fills fio.buffer as far as the file allows; the byte count, or -1 on error.
int read_chunk(int fd) {
    int got = 0;
    while (got < CHUNK) {
        ssize_t n = read(fd, fio.buffer + got, CHUNK - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<int>(n);
    }
    return got;
}

void show_progress(const std::string& name) {
    clear_screen();
    printcr(20, 11, name.c_str());
    printcr(20, 12, "Reading");
}


// Converts the whole file; false when a read failed. Bytes after the last
// line feed make a last line of their own (a Ctrl-Z there is text like any
// other byte); a file ending in a line feed gets no empty line after it.
bool convert_file(int fd, reader& r) {
    fio.num_chars = 0;
    bool ok = true;
    for (;;) {
        // Told to end, the editor stops reading (a file that keeps growing
        // would hold it for ever): the read is incomplete, as after a fault.
        if (ending_signal()) {
            errno = EINTR;
            ok = false;
            break;
        }
        int got = read_chunk(fd);
        if (got < 0) {
            ok = false;
            break;
        }
        report_progress(".");
        convert_chunk(r, fio.buffer, got);
        if (r.stopped || got < CHUNK) break;
    }
    if (ok && !r.stopped) settle_pending_cr(r, nullptr, 0);
    bool unended = ok && !r.stopped && (any_lead(r) || fio.num_chars > 0);
    if (unended) close_line(r, false, false);
    if (r.new_buffer) {
        r.buf->unended = unended;
        r.buf->tabbed = r.tab_lines > r.blank_lines;
    }
    fio.num_chars = 0;
    if (fio.fb.size() > CHUNK) std::string().swap(fio.fb);
    return ok;
}

// Asks for a name when the caller gave none; empty when the user gave none.
std::string ask_name(bool inserting) {
    user_msg(0, inserting ? "Current Buf-File to insert: " : "New Buffer-Enter File Name: ");
    tbgetstr(pbot, 29, NAME_MAX_ANSWER);
    clear_user_msg();
    if (ans[0] == 27) return {};
    return ans;
}

// Makes buffer bnum (>= buf_cnt) current; false when it could not be made.
bool make_buffer(int bnum) {
    int before = buf_cnt;
    goto_buf(bnum);
    return buf_cnt > before;
}

// A name that does not exist: on yes an empty editable buffer takes the name,
// watching for a file of that name to appear meanwhile.
int offer_new_file(const std::string& name) {
    std::snprintf(dumstr, sizeof dumstr, "Can't open %s. New file? [N]", name.c_str());
    if (!yes_no(0, dumstr)) return 0;
    int before = buf_cnt;
    add_buf();
    if (buf_cnt == before) return 0;
    on_buf->editable = 1;
    on_buf->file_index = get_file_index(name.c_str());
    on_buf->disk = stamp_of(name);
    journal_offer(on_buf, name);
    return 1;
}

// Why a file that opened cannot be read as text.
const char* not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "Is a FIFO";
    if (S_ISSOCK(mode)) return "Is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device";
    return "Not a regular file";
}

void read_refused(const char* why) { promptw(0, (std::string(ERR_READ) + " " + why).c_str()); }

// Opens name for reading; -1 after the failure has been dealt with, with
// *result holding what do_read returns. Only a name that does not exist is
// offered as a new file: an empty buffer named after a file that exists but
// cannot be read, or after a directory, would replace it when written. Only
// regular files are read; the open does not wait, so a pipe without a writer
// is refused instead of hanging the editor.
int open_for_reading(const std::string& name, int* result, struct stat& st) {
    *result = 0;
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            *result = offer_new_file(name);
        else
            read_refused(std::strerror(errno));
        return -1;
    }
    const char* why = fstat(fd, &st) != 0 ? std::strerror(errno) : nullptr;
    if (!why && !S_ISREG(st.st_mode)) why = not_regular(st.st_mode);
    if (why) {
        close(fd);
        read_refused(why);
        return -1;
    }
    return fd;
}

// The buffer other than the trash can that holds name (the same file on
// disk, or the same name when it has none); -1 when none does.
// The holder among the buffers read while the indexes are kept.
int indexed_holder(const std::string& name, const disk_stamp& now) {
    auto by_name = fio.holder_by_name.find(name);
    if (by_name != fio.holder_by_name.end()) return by_name->second;
    auto by_file = now.exists ? fio.holder_by_file.find({now.dev, now.ino}) : fio.holder_by_file.end();
    return by_file != fio.holder_by_file.end() ? by_file->second : -1;
}

int buffer_holding(const std::string& name) {
    disk_stamp now = stamp_of(name);
    if (fio.keep_indexes) return indexed_holder(name, now);
    int n = 1;
    for (const buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next, ++n) {
        const char* own = get_file_name(b->file_index);
        if (own && name == own) return n;
        if (now.exists && b->disk.exists && b->disk.dev == now.dev && b->disk.ino == now.ino) return n;
    }
    return -1;
}

// Reading a file that a buffer holds already: on yes that buffer becomes
// current instead, and true is returned.
bool went_to_holder(const std::string& name) {
    int n = buffer_holding(name);
    if (n < 0) return false;
    std::string question =
        question_naming("", name, " is already in buffer " + std::to_string(n) + ". Go there [Y]?");
    if (!yes_no(1, question.c_str())) return false;
    goto_buf(n);
    return true;
}

}  // namespace

// ---- the save seam: every system call that can lose a save goes through here ----
namespace {

// A planned short write falls only on a write. Calls made while the seam is
// paused (the backup, whose failure is no failure of the save) are not counted.
bool fault_here(bool is_write = false) {
    io_fault& f = fio.fault;
    if (f.paused > 0) return false;
    ++f.calls;
    return f.at > 0 && f.calls == f.at && (is_write || !f.short_write);
}

int failed_call() {
    if (fio.fault.dies) _exit(KILLED_AT_FAULT);
    errno = fio.fault.err;
    return -1;
}

int io_open(const char* path, int flags, mode_t mode) {
    if (fault_here()) return failed_call();
    return open(path, flags, mode);
}

ssize_t io_write(int fd, const char* p, size_t n) {
    if (fault_here(true)) {
        if (!fio.fault.short_write || n < 2) return failed_call();
        ssize_t half = write(fd, p, n / 2);
        if (fio.fault.dies) _exit(KILLED_AT_FAULT);
        return half;
    }
    return write(fd, p, n);
}

int io_fsync(int fd) {
    if (fault_here()) return failed_call();
    return fsync(fd);
}

// The descriptor is released even when the close is made to fail.
int io_close(int fd) {
    if (fault_here()) {
        close(fd);
        return failed_call();
    }
    return close(fd);
}

int io_rename(const char* from, const char* to) {
    if (fault_here()) return failed_call();
    return rename(from, to);
}

int io_setxattr(int fd, const char* name, const std::string& value) {
    if (fault_here()) return failed_call();
    return fsetxattr(fd, name, value.data(), value.size(), 0);
}

// The seam's calls go uncounted while one of these lives.
struct seam_paused {
    seam_paused() { ++fio.fault.paused; }
    ~seam_paused() { --fio.fault.paused; }
    seam_paused(const seam_paused&) = delete;
    seam_paused& operator=(const seam_paused&) = delete;
};

// Every byte, a short write taken up again where it stopped; 0 or the errno.
int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = io_write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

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
};

struct save_outcome {
    int err = 0;           // 0: the new file is safely in place
    bool opening = false;  // it failed before anything was written
};

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (it need not exist); empty for
// a chain that does not end.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size()) return {};
        to.resize(static_cast<size_t>(n));
        path = to[0] == '/' ? to : dir_of(path) + "/" + to;
    }
    return {};
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writing is refused where the user may not write, also to root: a file
// without any write permission is never made writable. 0, or why not (a
// read-only file system says so).
int write_refusal(const std::string& path, const struct stat& st) {
    if (access(path.c_str(), W_OK) != 0) return errno;
    return (st.st_mode & 0222) != 0 ? 0 : EACCES;
}

// ---- temporary files: named so that a later save knows them ----
//
// A save's temporary file is ".NAME.plPID-N" beside NAME; once it holds the
// whole new text of a file that is being overwritten in place it is renamed
// ".NAME.plPID-N.new". One whose editor is gone is removed by the next save
// of NAME, and a ".new" one is named when NAME is read again.

constexpr const char* WHOLE_SUFFIX = ".new";

std::string temp_prefix(const std::string& target) { return "." + base_of(target).substr(0, 200) + ".pl"; }

// A new hidden file beside the target, made only by us.
int open_temp(const std::string& target, std::string& tmp) {
    std::string stem = dir_of(target) + "/" + temp_prefix(target) + std::to_string(getpid());
    for (int tries = 0; tries < 100; ++tries) {
        tmp = stem + "-" + std::to_string(++fio.temp_serial);
        int fd = io_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A number in a name the editor made (a pid, a serial, a copy's number):
// digits only, no leading zero, above 0 and below a billion.
bool parse_name_number(std::string_view s, int& n) {
    if (s.empty() || s.size() > 9 || s[0] == '0') return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return true;
}

// Whether entry is a temporary file of the prefix's file; its editor's pid
// and whether it holds a whole new text.
bool parse_temp_name(std::string_view entry, const std::string& prefix, int& owner, bool& whole) {
    if (entry.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = entry.substr(prefix.size());
    std::string_view suffix = WHOLE_SUFFIX;
    whole = rest.size() > suffix.size() && rest.substr(rest.size() - suffix.size()) == suffix;
    if (whole) rest.remove_suffix(suffix.size());
    size_t dash = rest.find('-');
    int serial = 0;
    return dash != std::string_view::npos && parse_name_number(rest.substr(0, dash), owner) &&
           parse_name_number(rest.substr(dash + 1), serial);
}

bool process_alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The names in directory dir, sorted; none when it cannot be listed.
std::vector<std::string> list_directory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Calls take with each name in directory dir that begins with prefix; from
// the kept listing when listings are kept, looking only at those names.
void for_each_entry(const std::string& dir, const std::string& prefix,
                    const std::function<void(const std::string&)>& take) {
    std::vector<std::string> fresh;
    const std::vector<std::string>* names = &fresh;
    if (fio.keep_indexes) {
        auto [at, made] = fio.listings.try_emplace(dir);
        if (made) at->second = list_directory(dir);
        names = &at->second;
    } else {
        fresh = list_directory(dir);
    }
    for (auto it = std::lower_bound(names->begin(), names->end(), prefix);
         it != names->end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
        take(*it);
}

// The temporary files of target that no running editor owns: regular files
// of our own whose editor is gone.
std::vector<std::string> orphaned_temps(const std::string& target, bool whole_only) {
    std::vector<std::string> out;
    std::string dir = dir_of(target), prefix = temp_prefix(target);
    for_each_entry(dir, prefix, [&](const std::string& entry) {
        int owner = 0;
        bool whole = false;
        if (!parse_temp_name(entry, prefix, owner, whole) || (whole_only && !whole)) return;
        std::string path = dir + "/" + entry;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return;
        if (!process_alive(owner)) out.push_back(path);
    });
    return out;
}

void remove_orphaned_temps(const std::string& target) {
    for (const std::string& path : orphaned_temps(target, false)) unlink(path.c_str());
}

// Gives tmp the name final unless something has that name already; 0 or the errno.
int name_without_replacing(const std::string& tmp, const std::string& final_name) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, final_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    if (link(tmp.c_str(), final_name.c_str()) != 0) return errno;
    unlink(tmp.c_str());
    return 0;
}

// ---- attributes: the ACL and the other extended attributes ----

// The names of a file's extended attributes; none where the file system has none.
std::vector<std::string> attribute_names(const std::string& path, int fd) {
    std::vector<std::string> names;
    ssize_t n = fd >= 0 ? flistxattr(fd, nullptr, 0) : llistxattr(path.c_str(), nullptr, 0);
    if (n <= 0) return names;
    std::string list(static_cast<size_t>(n), '\0');
    n = fd >= 0 ? flistxattr(fd, list.data(), list.size()) : llistxattr(path.c_str(), list.data(), list.size());
    if (n <= 0) return names;
    for (size_t at = 0; at < static_cast<size_t>(n);) {
        std::string name(list.c_str() + at);
        at += name.size() + 1;
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

bool attribute_value(const std::string& path, int fd, const std::string& name, std::string& value) {
    for (int tries = 0; tries < 4; ++tries) {
        ssize_t n = fd >= 0 ? fgetxattr(fd, name.c_str(), nullptr, 0) : lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (n < 0) return false;
        value.assign(static_cast<size_t>(n), '\0');
        n = fd >= 0 ? fgetxattr(fd, name.c_str(), value.data(), value.size())
                    : lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;  // it grew in between: again
    }
    return false;
}

// The file fd gets the extended attributes of from, its ACL among them, and
// loses those it got by itself (a default ACL of its directory); 0, or the
// errno of the first one the file system refuses.
int copy_attributes(const std::string& from, int fd) {
    std::vector<std::string> wanted = attribute_names(from, -1);
    for (const std::string& name : attribute_names({}, fd))
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && fremovexattr(fd, name.c_str()) != 0)
            return errno;
    for (const std::string& name : wanted) {
        std::string value, has;
        if (!attribute_value(from, -1, name, value)) continue;  // gone meanwhile
        if (attribute_value({}, fd, name, has) && has == value) continue;
        if (io_setxattr(fd, name.c_str(), value) != 0) return errno;
    }
    return 0;
}

// The new file takes the old one's owner, group, attributes and permission
// bits; false where it cannot have them all.
bool take_over_attributes(int fd, const std::string& target, const struct stat& st) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) return false;
    if (copy_attributes(target, fd) != 0) return false;
    fchmod(fd, st.st_mode & 07777);
    return true;
}

// A copy under a name of its own gets the file's permission bits and
// attributes; where the attributes cannot follow, only its owner may read it.
void protect_like(int fd, const std::string& file, mode_t mode) {
    bool same = file.empty() || copy_attributes(file, fd) == 0;
    fchmod(fd, same ? mode : mode & 0700);
}

// ---- saving ----

// Makes a rename durable; a failure here leaves the new file in place.
void sync_dir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool read_fd_whole(int fd, std::string& out) {
    out.clear();
    char piece[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(piece, static_cast<size_t>(n));
        at += n;
    }
}

// Puts the old bytes back after an in-place write failed.
void put_back(const std::string& path, const std::string& old) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (size_t at = 0; at < old.size();) {
        ssize_t n = pwrite(fd, old.data() + at, old.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    if (ftruncate(fd, static_cast<off_t>(old.size())) == 0) fsync(fd);
    close(fd);
}

// A temporary file after its bytes went out (err: how that went) flushed
// and closed; 0 or the errno, the file gone on failure.
int finish_temp(int fd, const std::string& tmp, int err) {
    if (!err && io_fsync(fd) != 0) err = errno;
    if (io_close(fd) != 0 && !err) err = errno;
    if (err) unlink(tmp.c_str());
    return err;
}

int write_temp_whole(int fd, const std::string& tmp, std::string_view bytes) {
    return finish_temp(fd, tmp, write_all(fd, bytes.data(), bytes.size()));
}

// The old text kept as the backup: written whole under a temporary name and
// only then given the backup's name, never over a backup that exists. The
// outcome is ignored, so none of it counts as a call of the save.
void keep_backup_copy(const std::string& backup, const std::string& old, const std::string& target,
                      const struct stat& st) {
    seam_paused paused;
    std::string tmp;
    int fd = open_temp(backup, tmp);
    if (fd < 0) return;
    protect_like(fd, target, st.st_mode & 07777);
    if (write_temp_whole(fd, tmp, old) != 0) return;
    if (name_without_replacing(tmp, backup) != 0) unlink(tmp.c_str());
}

bool may_not_create(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The new text, whole and flushed, under a name the next start tells of
// (".new"), while the file is overwritten in place: a kill meanwhile loses
// nothing. Where no file may be made beside it, kept stays empty.
save_outcome keep_new_text_aside(const std::string& target, std::string_view bytes, std::string& kept) {
    kept.clear();
    std::string tmp;
    int fd = open_temp(target, tmp);
    if (fd < 0) return may_not_create(errno) ? save_outcome{} : save_outcome{errno, true};
    int e = write_temp_whole(fd, tmp, bytes);
    if (e) return {e, false};
    std::string whole = tmp + WHOLE_SUFFIX;
    if (io_rename(tmp.c_str(), whole.c_str()) != 0) {
        e = errno;
        unlink(tmp.c_str());
        return {e, false};
    }
    sync_dir(dir_of(target));
    kept = whole;
    return {};
}

// Overwrites a file that other hard links (or a directory we may not write
// in) share. The new text is first kept whole beside it, the space is
// reserved where the file system can, and any failure after the first byte
// puts the old bytes back.
save_outcome save_in_place(const std::string& target, const struct stat& st, const save_how& how,
                           const filler& fill) {
    int fd = io_open(target.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return {errno, true};
    std::string old;
    if (!read_fd_whole(fd, old)) {
        int e = errno;
        close(fd);
        return {e, true};
    }
    if (how.backup_as) keep_backup_copy(how.backup_as, old, target, st);
    sink out;
    fill(out);
    std::string kept;
    save_outcome aside = keep_new_text_aside(target, out.bytes(), kept);
    if (aside.err) {
        close(fd);
        return aside;
    }
#ifdef __linux__
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(out.used)) != 0 && errno == ENOSPC) {
        close(fd);
        if (!kept.empty()) unlink(kept.c_str());
        return {ENOSPC, true};
    }
#endif
    int e = write_all(fd, out.bytes().data(), out.used);
    if (!e && ftruncate(fd, static_cast<off_t>(out.used)) != 0) e = errno;
    if (!e && io_fsync(fd) != 0) e = errno;
    if (io_close(fd) != 0 && !e) e = errno;
    if (e) put_back(target, old);
    if (!kept.empty()) unlink(kept.c_str());
    return {e, false};
}

// Saves the bytes fill makes under path: into a temporary file beside it,
// checked, flushed and renamed over the old file, which keeps its owner,
// permission bits, ACL and extended attributes; where the new file cannot
// have them, the old one is written in place. The backup link is made only
// once the new file is ready, so the old file is always in at least one place.
save_outcome safe_save(const std::string& path, const save_how& how, const filler& fill) {
    std::string target = how.follow_links ? resolve_links(path) : path;
    if (target.empty()) return {ELOOP, true};
    struct stat st {};
    bool exists = lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (exists && !S_ISREG(st.st_mode)) return {S_ISDIR(st.st_mode) ? EISDIR : EINVAL, true};
    if (int refused = exists ? write_refusal(target, st) : 0) return {refused, true};
    remove_orphaned_temps(target);
    if (how.backup_as) remove_orphaned_temps(how.backup_as);
    if (exists && st.st_nlink > 1) return save_in_place(target, st, how, fill);
    std::string tmp;
    int fd = open_temp(target, tmp);
    if (fd < 0) {
        int e = errno;
        if (exists && (e == EACCES || e == EPERM)) return save_in_place(target, st, how, fill);
        return {e, true};
    }
    if (exists && !take_over_attributes(fd, target, st)) {
        close(fd);
        unlink(tmp.c_str());
        return save_in_place(target, st, how, fill);
    }
    if (!exists) fchmod(fd, new_file_mode());
    sink out;
    out.fd = fd;
    fill(out);
    out.flush();
    int e = out.err;
    if (!e && io_fsync(fd) != 0) e = errno;
    if (e) {
        close(fd);
        unlink(tmp.c_str());
        return {e, false};
    }
    if (io_close(fd) != 0) {
        e = errno;
        unlink(tmp.c_str());
        return {e, false};
    }
    bool linked = exists && how.backup_as && link(target.c_str(), how.backup_as) == 0;
    if (io_rename(tmp.c_str(), target.c_str()) != 0) {
        e = errno;
        unlink(tmp.c_str());
        if (linked) unlink(how.backup_as);
        return {e, false};
    }
    sync_dir(dir_of(target));
    return {};
}

save_outcome save_bytes(const std::string& path, const std::string& bytes) {
    return safe_save(path, {}, [&](sink& out) { out.put(bytes); });
}

}  // namespace

// ---- names in side files and the workspace file ----
namespace {

bool needs_escape(unsigned char c) { return c <= ' ' || c == '%' || c == 127; }

// A name or word as one blank-free word: a blank, a '%' or a control
// character becomes %XX, so the word reads back exactly; other names are
// written as they are.
std::string escape_word(const std::string& s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (!needs_escape(c)) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A '%' not followed by two hex digits stands for itself. No name or word
// holds a 0 byte, so "%00" is left as it is too.
std::string unescape_word(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = s[i] == '%' && i + 2 < s.size() ? hex_value(s[i + 1]) : -1;
        int lo = hi >= 0 ? hex_value(s[i + 2]) : -1;
        if (lo < 0 || hi + lo == 0) {
            out += s[i];
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal number filling the whole word, within int.
bool parse_int(const std::string& t, int& v) {
    size_t i = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
    if (i == t.size() || t.size() - i > 10) return false;
    long long n = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        n = n * 10 + (t[i] - '0');
    }
    if (t[0] == '-') n = -n;
    if (n < INT_MIN || n > INT_MAX) return false;
    v = static_cast<int>(n);
    return true;
}

// The bytes of a whole small file (a side file, the workspace file); false
// when it cannot be opened, is not a regular file or is implausibly large.
bool slurp(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_SIDE_FILE && read_fd_whole(fd, out);
    close(fd);
    return ok;
}

// Both side files and the workspace file went through DOS's text stream,
// which put a CR before every LF byte.
std::string drop_cr_before_lf(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out += raw[i];
    return out;
}

// Takes the fields of a side file or workspace file in order. In the text
// form every field is a blank-separated word; in the binary form the counts
// and fold numbers are 16-bit words and the records are lines of words.
struct field_reader {
    const std::string& s;
    bool binary = false;
    size_t pos = 0;

    bool word(std::string& t) {
        while (pos < s.size() && is_blank(s[pos])) ++pos;
        size_t start = pos;
        while (pos < s.size() && !is_blank(s[pos])) ++pos;
        t.assign(s, start, pos - start);
        return pos > start;
    }
    bool text_number(int& v) {
        std::string t;
        return word(t) && parse_int(t, v);
    }
    bool word16(int& v) {
        if (pos + 2 > s.size()) return false;
        v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(s[pos]) |
                                                       static_cast<unsigned char>(s[pos + 1]) << 8));
        pos += 2;
        return true;
    }
    // A count or a fold number, not negative.
    bool count(int& v) { return (binary ? word16(v) : text_number(v)) && v >= 0; }
    // One record of n words: a line of its own in the binary form.
    bool record(std::vector<std::string>& words, size_t n) {
        words.assign(n, {});
        if (!binary) {
            for (std::string& w : words)
                if (!word(w)) return false;
            return true;
        }
        size_t end = s.find('\n', pos);
        if (end == std::string::npos) return false;
        std::string line = s.substr(pos, end - pos);
        pos = end + 1;
        field_reader in{line};
        for (std::string& w : words)
            if (!in.word(w)) return false;
        return true;
    }
};

bool read_folds(field_reader& in, side_file& out) {
    int count = 0;
    if (!in.count(out.line_count) || !in.count(count) || count > out.line_count) return false;
    for (std::vector<int>* field : {&out.sline, &out.ssize}) {
        for (int i = 0; i < count; ++i) {
            int v = 0;
            if (!in.count(v)) return false;
            field->push_back(v);
        }
    }
    for (int i = 0; i < count; ++i) {
        int line = out.sline[i], size = out.ssize[i];
        if (line >= out.line_count || size < 1 || size > out.line_count - 1 - line) return false;
        if (i > 0 && line <= out.sline[i - 1]) return false;
    }
    return true;
}

bool read_relations(field_reader& in, side_file& out) {
    int names = 0, words = 0, links = 0;
    std::vector<std::string> rec;
    if (!in.count(names)) return false;
    for (int i = 0; i < names; ++i) {
        if (!in.record(rec, 1)) return false;
        out.names.push_back(unescape_word(rec[0]));
    }
    if (!in.count(words)) return false;
    for (int i = 0; i < words; ++i) {
        side_file::word_rel w{};
        if (!in.record(rec, 2) || !parse_int(rec[0], w.lnum)) return false;
        w.word = unescape_word(rec[1]);
        out.words.push_back(std::move(w));
    }
    if (!in.count(links)) return false;
    for (int i = 0; i < links; ++i) {
        side_file::line_rel l{};
        if (!in.record(rec, 3) || !parse_int(rec[0], l.lnum) || !parse_int(rec[1], l.link_id) ||
            !parse_int(rec[2], l.slot))
            return false;
        if (l.slot < 0 || l.slot >= names) return false;
        out.links.push_back(l);
    }
    return true;
}

}  // namespace

bool parse_side_file(const std::string& bytes, side_file& out) {
    out = side_file{};
    std::string s = drop_cr_before_lf(bytes);
    field_reader in{s};
    const std::string header = std::string(SIDE_HEADER) + "\n";
    in.binary = s.compare(0, header.size(), header) != 0;
    if (!in.binary) in.pos = header.size();
    bool ok = read_folds(in, out) && read_relations(in, out);
    if (!ok) out = side_file{};
    return ok;
}

// ---- where side files and the workspace file live ----
namespace {

// A directory of its own, not a link to one elsewhere.
bool real_dir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory part of path with its slash; empty for a name in the
// current directory.
std::string dir_part(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The places of a side file or the workspace file: the foldinfo/ of its
// directory when that is a real directory (none when it is not), then the
// directory itself.
struct two_places {
    std::string first, second;
};

two_places places_in(const std::string& dir, const std::string& file) {
    two_places p;
    if (real_dir(dir + "foldinfo")) p.first = dir + FOLDINFO + file;
    p.second = dir + file;
    return p;
}

// A side file lives beside the file it describes.
two_places side_places(const std::string& name) { return places_in(dir_part(name), gen_name(name.c_str())); }

// Where older versions kept the side file of a file in another directory:
// in the current one. False when that is where it is kept now, or when the
// current directory's own file of that name owns what is there.
bool old_side_places(const std::string& name, two_places& out) {
    std::string dir = dir_part(name);
    if (dir.empty()) return false;
    struct stat here, there, own;
    if (stat(".", &here) == 0 && stat(dir.c_str(), &there) == 0 && here.st_dev == there.st_dev &&
        here.st_ino == there.st_ino)
        return false;
    if (lstat(base_of(name).c_str(), &own) == 0) return false;
    out = places_in("", gen_name(name.c_str()));
    return true;
}

// The bytes of the first of the places that holds a file, and its path.
bool read_first_of(const two_places& p, std::string& bytes, std::string& from) {
    for (const std::string* path : {&p.first, &p.second}) {
        if (path->empty() || !slurp(*path, bytes)) continue;
        from = *path;
        return true;
    }
    return false;
}

bool is_side_bytes(const std::string& bytes) {
    side_file s;
    return parse_side_file(bytes, s);
}

bool is_workspace_bytes(const std::string& bytes) { return bytes.rfind(WORKSPACE_HEADER, 0) == 0; }

using recogniser = bool (*)(const std::string& bytes);

// What stands at a place: nothing, a file of ours that may be replaced or
// removed, or anything else, which never is.
enum class standing { free, ours, other };

standing what_stands(const std::string& path, recogniser ours) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return standing::free;
    std::string bytes;
    if (!S_ISREG(st.st_mode) || !slurp(path, bytes)) return standing::other;
    return ours(bytes) ? standing::ours : standing::other;
}

// The second place stands in for the first only where the first may not be
// written and nothing stands there that would be read instead of the file
// written. A full disk or a failing device is a failure to report, not a
// reason to write elsewhere.
bool no_place_for(int err) {
    return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == EROFS;
}

// Saves bytes in the first place that takes them. A file that ours does
// not recognise is never replaced: taken names it, and nothing is written.
save_outcome save_in_two_places(const two_places& p, const std::string& bytes, recogniser ours,
                                std::string& taken) {
    taken.clear();
    if (!p.first.empty()) {
        standing at_first = what_stands(p.first, ours);
        if (at_first == standing::other) {
            taken = p.first;
            return {};
        }
        save_outcome o = save_bytes(p.first, bytes);
        if (!o.err || !o.opening || at_first != standing::free || !no_place_for(o.err)) return o;
    }
    if (what_stands(p.second, ours) == standing::other) {
        taken = p.second;
        return {};
    }
    return save_bytes(p.second, bytes);
}

// A side file is removed only where a side file stands.
int remove_side_file(const std::string& path) {
    if (path.empty() || what_stands(path, is_side_bytes) != standing::ours) return 0;
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

// ---- restoring folds and relations after a read ----
namespace {

// The tail link of a relation list, where records read are appended.
template <typename Rec>
Rec** tail_of(Rec*& head) {
    Rec** at = &head;
    while (*at) at = &(*at)->next;
    return at;
}

template <typename Rec>
Rec* new_relation() {
    return record_alloc_fails() ? nullptr : new (std::nothrow) Rec{};
}

// Word relations read: a word leads to one line per buffer, so of the same
// word read twice the later one stands, and the buffer's own relation of a
// word read gives way. Linear in the words read, however many repeat. False
// when memory ran out for one.
bool add_read_words(buf_rec* buf, const side_file& side, std::vector<wrelate_rec*>& made) {
    std::unordered_map<std::string_view, size_t> last;
    for (size_t i = 0; i < side.words.size(); ++i) last[side.words[i].word] = i;
    std::vector<wrelate_rec*> replaced;
    for (wrelate_rec* old = buf->first_wrelate; old; old = old->next)
        if (last.count(old->word)) replaced.push_back(old);
    for (wrelate_rec* old : replaced) unlink_wrelate(buf, old);
    wrelate_rec** tail = tail_of(buf->first_wrelate);
    bool all_made = true;
    for (size_t i = 0; i < side.words.size(); ++i) {
        if (last[side.words[i].word] != i) continue;
        auto* rec = new_relation<wrelate_rec>();
        if (!rec) {
            all_made = false;
            continue;
        }
        rec->lnum = side.words[i].lnum;
        rec->word = side.words[i].word;
        *tail = rec;
        tail = &rec->next;
        ++buf->wrelate_cnt;
        made.push_back(rec);
    }
    return all_made;
}

bool add_read_links(buf_rec* buf, const side_file& side, std::vector<lrelate_rec*>& made) {
    std::vector<int> file_of_slot;
    for (const std::string& name : side.names) file_of_slot.push_back(get_file_index(name.c_str()));
    lrelate_rec** tail = tail_of(buf->first_lrelate);
    bool all_made = true;
    for (const side_file::line_rel& l : side.links) {
        if (file_of_slot[l.slot] < 0) continue;
        auto* rec = new_relation<lrelate_rec>();
        if (!rec) {
            all_made = false;
            continue;
        }
        rec->target_file = file_of_slot[l.slot];
        rec->lnum = l.lnum;
        rec->link_id = l.link_id;
        *tail = rec;
        tail = &rec->next;
        ++buf->lrelate_cnt;
        made.push_back(rec);
    }
    return all_made;
}

// Gives each relation just read the line its number names among the lines
// just read (none of them in a fold yet); a number past them names none.
template <typename Rec>
void attach(buf_rec* buf, const std::vector<Rec*>& made, const std::vector<line_rec*>& lines) {
    for (Rec* rec : made) {
        if (rec->lnum < 0 || rec->lnum >= static_cast<int>(lines.size())) continue;
        rec->line = lines[static_cast<size_t>(rec->lnum)];
        set_flag(buf, rec->line, L_RELATE, true);
    }
}

void restore_relations(buf_rec* buf, const side_file& side, line_rec* first_read, int lines_read) {
    if (side.words.empty() && side.links.empty()) return;
    note_relations(buf);
    report_progress("relating.");
    std::vector<wrelate_rec*> words;
    std::vector<lrelate_rec*> links;
    bool words_made = add_read_words(buf, side, words);
    bool links_made = add_read_links(buf, side, links);
    std::vector<line_rec*> lines;
    lines.reserve(static_cast<size_t>(lines_read));
    for (line_rec* l = first_read; l && static_cast<int>(lines.size()) < lines_read; l = l->next)
        lines.push_back(l);
    attach(buf, words, lines);
    attach(buf, links, lines);
    // Once per read, and waiting, since the rest of the read would wipe a
    // message at once.
    if (!words_made || !links_made) report_failure("not enough memory to add relation", 1);
}

// The side file of the text file name, beside it or where older versions
// kept it; false when there is none. A buffer of the file itself (not one
// it was inserted into) moves a side file found in the old place at its
// next save.
bool find_side_file(buf_rec* buf, const std::string& name, bool own_file, std::string& bytes) {
    std::string from;
    if (read_first_of(side_places(name), bytes, from)) return true;
    two_places old;
    if (!old_side_places(name, old) || !read_first_of(old, bytes, from)) return false;
    if (own_file) buf->side_moved_from = from;
    return true;
}

// The folds and relations saved with name come back on the lines just read,
// first_read to last_read; stop is the line they were inserted after.
void restore_side_file(buf_rec* buf, const std::string& name, bool own_file, line_rec* first_read,
                       line_rec* last_read, line_rec* stop, int lines_read) {
    std::string bytes;
    if (!find_side_file(buf, name, own_file, bytes)) return;
    side_file side;
    if (!parse_side_file(bytes, side)) {
        report_failure("Warning...snap file damaged, nothing restored", 1);
        return;
    }
    if (side.line_count != lines_read) {
        std::snprintf(dumstr, sizeof dumstr, "Warning...line count mismatch in snap file [%d/%d]",
                      side.line_count, lines_read);
        report_failure(dumstr, 1);
    }
    restore_relations(buf, side, first_read, lines_read);
    if (!last_read || side.sline.empty()) return;
    scnt = 0;
    for (size_t i = 0; i < side.sline.size(); ++i) push_scratch(side.sline[i], side.ssize[i]);
    resnap(buf, last_read, stop, side.line_count);
}

bool newer(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// The name's whole path, for a name made from it: the same file gives the
// same one from any current directory.
std::string absolute_name(const std::string& name) {
    char* dir = realpath(dir_of(name).c_str(), nullptr);
    if (!dir) return name;
    std::string out = std::string(dir) + "/" + base_of(name);
    free(dir);
    return out;
}

std::string path_digest(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : absolute_name(name)) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Where a rescue copy goes when it cannot be made beside its file: the home
// directory, under the file's own name, or, for a name too long to take the
// suffix, under a short one made from the file's whole path.
std::string home_rescue_stem(const std::string& name) {
    const char* home = getenv("HOME");
    if (!home || !*home) return {};
    std::string base = base_of(name);
    if (base.size() + std::strlen(RESCUE_SUFFIX) + 4 > NAME_MAX) base = "plissed-" + path_digest(name);
    return std::string(home) + "/" + base + RESCUE_SUFFIX;
}

// The rescue copies made under stem: stem itself, stem-2, stem-3, ...
std::vector<std::string> rescue_copies(const std::string& stem) {
    std::vector<std::string> out;
    std::string dir = dir_of(stem), base = base_of(stem);
    for_each_entry(dir, base, [&](const std::string& name) {
        std::string_view entry = name;
        int number = 0;
        bool numbered = entry.size() > base.size() + 1 && entry[base.size()] == '-' &&
                        parse_name_number(entry.substr(base.size() + 1), number);
        if (entry == base || numbered) out.push_back(dir + "/" + name);
    });
    return out;
}

// The newest rescue copy newer than the file (or of a file that is not
// there) is named, so the user can take the text back from it.
void note_rescue_copy(const std::string& name) {
    struct stat file_st {};
    bool have_file = stat(name.c_str(), &file_st) == 0;
    std::string newest;
    struct stat newest_st {};
    for (const std::string& stem : {name + RESCUE_SUFFIX, home_rescue_stem(name)}) {
        if (stem.empty()) continue;
        for (const std::string& copy : rescue_copies(stem)) {
            struct stat st;
            if (stat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (have_file && !newer(st, file_st)) continue;
            if (newest.empty() || newer(st, newest_st)) {
                newest = copy;
                newest_st = st;
            }
        }
    }
    if (!newest.empty()) promptw(0, ("A newer rescue copy exists: " + newest).c_str());
}

// A save cut short while it overwrote the file in place left the whole new
// text aside; the user is told where (beside the file, so by its own name:
// a notice has little room).
void note_cut_short_save(const std::string& name) {
    std::string target = resolve_links(name);
    if (target.empty()) return;
    for (const std::string& kept : orphaned_temps(target, true))
        promptw(0, ("A save was cut short; new text in " + base_of(kept)).c_str());
}

}  // namespace

void keep_read_indexes(bool on) {
    fio.keep_indexes = on;
    if (on) return;
    fio.listings.clear();
    fio.holder_by_name.clear();
    fio.holder_by_file.clear();
}

int do_read(int bnum, const char* name_arg) {
    if (is_true(on_buf, T_TEMP_OPEN)) return 0;
    bool inserting = bnum < buf_cnt;
    std::string name = name_arg ? name_arg : "";
    if (name.empty()) {
        name = ask_name(inserting);
        if (name.empty()) {
            if (buf_cnt == 1) {
                add_buf();
                if (buf_cnt > 1) on_buf->editable = 1;
            }
            return 0;
        }
    }
    if (!inserting && went_to_holder(name)) return 0;
    if (access(name.c_str(), F_OK) != 0) note_rescue_copy(name);
    int result = 0;
    struct stat file_st {};
    int fd = open_for_reading(name, &result, file_st);
    if (fd < 0) return result;

    line_rec* insert_after = inserting ? on_line : nullptr;
    int insert_lnum = on_lnum;
    if (!inserting) {
        if (!make_buffer(bnum)) {
            close(fd);
            return 0;
        }
        on_buf->file_index = get_file_index(name.c_str());
        on_buf->disk = stamp_of(file_st);
        if (fio.keep_indexes) {
            fio.holder_by_name.try_emplace(name, on_bnum);
            if (on_buf->disk.exists) fio.holder_by_file.try_emplace({on_buf->disk.dev, on_buf->disk.ino}, on_bnum);
        }
    }
    show_progress(name);

    reader r;
    r.buf = on_buf;
    r.cur = insert_after;
    r.new_buffer = !inserting;
    r.track_crlf = !inserting;
    int lines_before = on_buf->line_cnt;
    bool read_ok = convert_file(fd, r);
    int read_err = errno;
    close(fd);
    if (inserting) on_buf->text_changed = 1;

    if (!read_ok) {
        read_refused(std::strerror(read_err));
        int first_new = insert_after ? insert_lnum + 1 : 0;
        on_line = r.cur;
        on_lnum = std::max(0, first_new + on_buf->line_cnt - lines_before - 1);
        verify_lnum(on_lnum);
        return 1;
    }

    int lines_read = on_buf->line_cnt - lines_before;
    line_rec* first_read = insert_after ? insert_after->next : on_buf->first_line;
    restore_side_file(on_buf, name, !inserting, lines_read > 0 ? first_read : nullptr,
                      lines_read > 0 ? r.cur : nullptr, insert_after, lines_read);
    note_rescue_copy(name);
    note_cut_short_save(name);

    if (inserting && insert_after) {
        on_line = insert_after;
        on_lnum = insert_lnum;
    } else {
        on_line = on_buf->first_line;
        on_lnum = 0;
        journal_offer(on_buf, name);
    }
    return 1;
}

bool insert_filter_output(int fd, const char* shown_name) {
    line_rec* after = on_line;
    int lnum = on_lnum;
    show_progress(shown_name);
    reader r;
    r.buf = on_buf;
    r.cur = after;
    bool ok = convert_file(fd, r);
    on_buf->text_changed = 1;
    if (!ok) promptw(0, ERR_READ);
    on_line = after ? after : on_buf->first_line;
    on_lnum = after ? lnum : 0;
    return ok;
}

void tell_disk_change(buf_rec* buf) {
    const char* name = get_file_name(buf->file_index);
    disk_stamp now;
    if (!name || !changed_on_disk(buf, name, now) || now == buf->disk_told) return;
    buf->disk_told = now;
    promptw(0, naming("", name, " changed on disk", NOTICE_ROOM).c_str());
}

void tell_disk_changes() {
    for (buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next) tell_disk_change(b);
}

// ---- the optimized line ----

// Runs of spaces outside quotes that end at a tab stop become tabs, scanning
// from the end of the text so that quote states start off there.
std::string optimize_line(int indent, const char* text, int len) {
    while (len > 0 && text[len - 1] == ' ') --len;
    if (len == 0) return {};
    std::string rev;
    bool in_single = false, in_double = false;
    for (int p = len - 1; p >= 0; --p) {
        char c = text[p];
        int col = indent + p;
        if (c != ' ' || in_single || in_double) {
            if (c == '\'') in_single = !in_single;
            if (c == '"') in_double = !in_double;
            rev += c;
        } else if (col % 8 != 7 || p == 0 || text[p - 1] != ' ') {
            rev += ' ';
        } else {
            int q = p;
            while (q > 0 && (indent + q) % 8 != 0 && text[q - 1] == ' ') --q;
            rev += '\t';
            p = q;
        }
    }
    std::string out(static_cast<size_t>(indent / 8), '\t');
    if (rev.back() != '\t') out.append(static_cast<size_t>(indent % 8), ' ');
    out.append(rev.rbegin(), rev.rend());
    return out;
}

// ---- writing buffers ----
namespace {

constexpr const char* BACKUP_DIR = "plbackup/";
constexpr const char* DOS_EOL = "\r\n";

// The relations of a buffer by their line, so the walk can number them.
struct relate_index {
    std::unordered_map<const line_rec*, std::vector<int*>> lnums;  // each relation's lnum, by line
    std::unordered_set<const line_rec*> met;                       // related lines the walk passed
};

relate_index index_relations(buf_rec* buf) {
    relate_index idx;
    for (lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (r->line) idx.lnums[r->line].push_back(&r->lnum);
    for (wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (w->line) idx.lnums[w->line].push_back(&w->lnum);
    return idx;
}

// How the lines of a write are written: as read where they are unchanged and
// in their own style where they are not; every line optimized (PL_TABS); or
// every indentation as blanks (PL_NOTABS).
enum class line_style { as_read, optimized, blanks };

// One write of one buffer's lines.
struct text_walk {
    buf_rec* buf = nullptr;
    line_rec* first = nullptr;      // first line written
    const line_rec* end = nullptr;  // the line after the last one written, or none
    line_style style = line_style::as_read;
};

// True while the bytes as read still give the line's indent and text by the
// reader's rules, so writing them back changes nothing the user did.
bool stash_holds(std::string_view raw, const line_rec* l) {
    int indent = 0;
    size_t i = 0;
    for (; i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'); ++i) {
        int next = raw[i] == ' ' ? indent + 1 : expand_tab(indent);
        if (next > MAX_INDENT) {
            indent = MAX_INDENT;
            break;
        }
        indent = next;
    }
    if (indent != l->indent) return false;
    int t = 0;
    for (; i < raw.size(); ++i) {
        int n = raw[i] == '\t' ? expand_tab(indent + t) - (indent + t) : 1;
        char c = raw[i] == '\t' ? ' ' : raw[i];
        if (t + n > l->len) return false;
        for (int k = 0; k < n; ++k, ++t)
            if (l->text[t] != c) return false;
    }
    return t == l->len;
}

bool tab_indented(const line_rec* l, const buf_rec* buf) {
    if (l->form & F_TABS) return true;
    if (l->form & F_BLANKS) return false;
    return buf->tabbed != 0;
}

// Tabs to the last tab stop, then blanks.
void put_tab_indent(sink& out, int indent) {
    std::memset(out.room(static_cast<size_t>(indent / 8)), '\t', static_cast<size_t>(indent / 8));
    out.put_blanks(static_cast<size_t>(indent % 8));
}

void put_body(sink& out, const line_rec* l, const text_walk& w) {
    if (w.style == line_style::optimized) {
        out.put(optimize_line(l->indent, l->text, l->len));
        return;
    }
    if ((l->form & F_STASH) && w.style == line_style::as_read) {
        std::string_view raw = line_stash(l);
        if (stash_holds(raw, l)) {
            out.put(raw.data(), raw.size());
            return;
        }
    }
    if (w.style == line_style::as_read && tab_indented(l, w.buf))
        put_tab_indent(out, l->indent);
    else
        out.put_blanks(static_cast<size_t>(l->indent));
    out.put(l->text, static_cast<size_t>(l->len));
}

// The file's last line goes without a line feed when it was read so.
void put_line(sink& out, const line_rec* l, const text_walk& w, bool last) {
    put_body(out, l, w);
    if (last && w.buf->unended) return;
    if (l->form & F_CRLF)
        out.put("\r\n", 2);
    else
        out.put("\n", 1);
}

// Walks the written lines in text order: writes each (unless out is none),
// numbers the relations of each related line and records each fold in the
// scratch record. The number of lines walked.
int walk_written(const text_walk& w, sink* out, relate_index& rel) {
    int counter = 0;
    for (line_rec* l = w.first; l && l != w.end; ++counter) {
        if (l->flags & L_RELATE) {
            auto it = rel.lnums.find(l);
            if (it != rel.lnums.end())
                for (int* lnum : it->second) *lnum = counter;
            rel.met.insert(l);
        }
        line_rec* next = (l->flags & L_SNAP) ? t_unsnap(w.buf, l, counter) : l->next;
        if (out) put_line(*out, l, w, !next);
        l = next;
    }
    return counter;
}

text_walk whole_buffer(buf_rec* buf) {
    text_walk w;
    w.buf = buf;
    w.first = buf->first_line;
    return w;
}

// The relations a write records: all of them, or in a block-only write
// those whose line it passed.
struct side_relations {
    std::vector<const wrelate_rec*> words;
    std::vector<const lrelate_rec*> links;
};

side_relations relations_to_write(const buf_rec* buf, const relate_index& rel, bool block_only) {
    side_relations out;
    for (const wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (!block_only || rel.met.count(w->line)) out.words.push_back(w);
    for (const lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (!block_only || rel.met.count(r->line)) out.links.push_back(r);
    return out;
}

void put_word16(std::string& out, int v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

// The numbers a side file holds as 16-bit words in its binary form.
bool fits_binary(int lines, const side_relations& rel, int files) {
    auto fits = [](int v) { return v >= -32768 && v <= 32767; };
    if (!fits(lines) || !fits(scnt) || !fits(files)) return false;
    if (!fits(static_cast<int>(rel.words.size())) || !fits(static_cast<int>(rel.links.size()))) return false;
    for (int i = 0; i < scnt; ++i)
        if (!fits(snp.sline[i]) || !fits(snp.ssize[i])) return false;
    return true;
}

// The bytes of a side file as DOS wrote them: CR LF line ends, and in the
// binary form a CR before every LF byte, also inside a word.
std::string side_bytes(int lines, const side_relations& rel, bool binary) {
    std::vector<int> files;  // file-name indexes by slot
    std::unordered_map<int, int> slot_of;
    for (const lrelate_rec* r : rel.links)
        if (slot_of.emplace(r->target_file, static_cast<int>(files.size())).second)
            files.push_back(r->target_file);
    binary = binary && fits_binary(lines, rel, static_cast<int>(files.size()));
    std::string out;
    auto number = [&](int v) {
        if (binary) {
            put_word16(out, v);
            return;
        }
        out += std::to_string(v);
        out += '\n';
    };
    if (!binary) out += std::string(SIDE_HEADER) + "\n";
    number(lines);
    number(scnt);
    for (int i = 0; i < scnt; ++i) number(snp.sline[i]);
    for (int i = 0; i < scnt; ++i) number(snp.ssize[i]);
    number(static_cast<int>(files.size()));
    for (int f : files) {
        const char* name = get_file_name(f);
        out += escape_word(name ? name : "") + "\n";
    }
    number(static_cast<int>(rel.words.size()));
    for (const wrelate_rec* w : rel.words) out += std::to_string(w->lnum) + " " + escape_word(w->word) + "\n";
    number(static_cast<int>(rel.links.size()));
    for (const lrelate_rec* r : rel.links)
        out += std::to_string(r->lnum) + " " + std::to_string(r->link_id) + " " +
               std::to_string(slot_of[r->target_file]) + "\n";
    std::string dos;
    dos.reserve(out.size() + out.size() / 8);
    for (char c : out) {
        if (c == '\n') dos += '\r';
        dos += c;
    }
    return dos;
}

std::string reason(int err) { return std::strerror(err); }

// A side file that would record nothing is removed from both places, where
// a side file stands there.
bool remove_side_files(const two_places& p) {
    for (const std::string& path : {p.first, p.second}) {
        if (int err = remove_side_file(path)) {
            report_failure(("Error Removing Snap File! " + reason(err)).c_str(), 1);
            return false;
        }
    }
    return true;
}

// Writes or removes the side file of the text file name; true when it is
// safely in place (or rightly gone).
bool write_side_file(const buf_rec* buf, const std::string& name, int lines, const relate_index& rel,
                     bool block_only) {
    two_places places = side_places(name);
    side_relations rels = relations_to_write(buf, rel, block_only);
    if (scnt == 0 && rels.words.empty() && rels.links.empty()) return remove_side_files(places);
    std::string taken;
    save_outcome o =
        save_in_two_places(places, side_bytes(lines, rels, write_binary != 0), is_side_bytes, taken);
    if (!taken.empty()) {
        report_failure(naming("", taken, " is not a fold file; folds not saved", NOTICE_ROOM).c_str(), 1);
        return false;
    }
    if (!o.err) return true;
    std::string what = o.opening ? "Error Opening Snap File! " : "Error Writing Snap File! ";
    report_failure((what + reason(o.err)).c_str(), 1);
    return false;
}

// A side file read where older versions kept it goes once its file's own
// side file is in place.
void drop_old_side_file(buf_rec* buf) {
    if (buf->side_moved_from.empty()) return;
    remove_side_file(buf->side_moved_from);
    buf->side_moved_from.clear();
}

void write_workspace() {
    on_buf->saved_lnum = on_lnum;
    std::string bytes = std::string(WORKSPACE_HEADER) + DOS_EOL + std::to_string(on_bnum) + DOS_EOL +
                        std::to_string(buf_cnt) + DOS_EOL;
    for (const buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next) {
        const char* name = get_file_name(b->file_index);
        bytes += std::to_string(b->saved_lnum) + " " + std::to_string(b->editable) + " " +
                 escape_word(name ? name : "") + DOS_EOL;
    }
    std::string taken;
    save_outcome o = save_in_two_places(places_in("", WORKSPACE_NAME), bytes, is_workspace_bytes, taken);
    if (!taken.empty()) {
        report_failure(naming("", taken, " is not a workspace file; workspace not saved", NOTICE_ROOM).c_str(), 1);
        return;
    }
    if (!o.err) return;
    std::string what = o.opening ? "Error Opening plissed.cfg! " : "Error Writing plissed.cfg! ";
    report_failure((what + reason(o.err)).c_str(), 1);
}

// One buffer to write.
struct write_job {
    buf_rec* buf = nullptr;
    int number = 0;          // its place in the buffer list
    int mode = 1;            // as write_buf's
    bool info_only = false;  // only the side file
};

// The name to write under: the buffer's own for an empty answer; false when
// the answer was Escape.
bool ask_write_name(const write_job& job, std::string& name) {
    const char* own = get_file_name(job.buf->file_index);
    std::string question = job.mode == 0 && buf_cnt > 1 ? "Buf #" + std::to_string(job.number) + ", " : "";
    question += "<ESC> or write [" + std::string(own ? own : "") + "]:";
    user_msg(0, question.c_str());
    tbgetstr(pbot, std::min(static_cast<int>(question.size()) + 1, sc_width - 1), NAME_MAX_ANSWER);
    if (ans[0] == 27) return false;
    name = ans[0] ? ans : (own ? own : "");
    return !name.empty();
}

bool same_inode(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The buffer's own file: its name, or another name of the same file on disk
// (of the same name in the same directory, while there is no file yet).
bool is_own_file(const buf_rec* buf, const std::string& name) {
    const char* own = get_file_name(buf->file_index);
    if (!own) return false;
    if (name == own || same_inode(name, own)) return true;
    return access(own, F_OK) != 0 && base_of(name) == base_of(own) && same_inode(dir_of(name), dir_of(own));
}

// Lines a walk would write, in text order, hidden ones included.
int lines_in(const text_walk& w) {
    int n = 0;
    for (const line_rec* l = w.first; l && l != w.end; ++n) {
        const snap_rec* fold = (l->flags & L_SNAP) ? find_snap(w.buf, l) : nullptr;
        l = fold ? fold->first_hidden : l->next;
    }
    return n;
}

bool ask(const std::string& question) { return yes_no(0, question.c_str()); }

// Another file is written only when the user means it: a one-letter name is
// most likely a command typed at the prompt, and a file there is replaced
// only on yes.
bool may_write_other(const write_job& job, const std::string& name, bool typed) {
    if (typed && name.size() == 1 && !ask("Write to a file named " + name + " [N]?")) return false;
    struct stat st;
    return job.info_only || lstat(name.c_str(), &st) != 0 ||
           ask(question_naming("", name, " exists. Overwrite [N]?"));
}

// The buffer's own file is replaced by a block only on yes, and a file that
// changed on disk since it was read is never written over unseen.
bool may_write_own(const write_job& job, const std::string& name, const text_walk& w) {
    if (job.info_only) return true;
    std::string block = " by the block's " + std::to_string(lines_in(w)) + " lines. Sure [N]?";
    if (job.mode == 2 && !ask(question_naming("This replaces ", name, block))) return false;
    disk_stamp now;
    return !changed_on_disk(job.buf, name, now) ||
           ask(question_naming("", name, " changed on disk since it was read. Write anyway [N]?"));
}

// The backup goes only into a real plbackup/ directory, through real
// directories below it, never out of it by "..".
bool backup_place_ok(const std::string& name) {
    std::string path = "plbackup";
    if (!real_dir(path)) return false;
    for (size_t start = 0, slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
        std::string part = name.substr(start, slash - start);
        if (part == "..") return false;
        if (part.empty() || part == ".") continue;
        path += "/" + part;
        if (!real_dir(path)) return false;
    }
    return true;
}

line_style chosen_style() {
    if (always_optimize) return line_style::optimized;
    if (never_optimize) return line_style::blanks;
    return line_style::as_read;
}

void report_save_failure(const save_outcome& o) {
    std::string what = o.opening ? "Error Opening File! Not saved: " : "Error Writing File! Not saved: ";
    promptw(0, (what + reason(o.err)).c_str());
}

// The change flags are cleared only for what is safely on disk, and only by
// a whole write of the buffer's own file: the text flag once the text file
// is in place, the fold flag once its side file is. A block written over the
// buffer's own file leaves the buffer changed, since the file no longer
// holds its text.
void write_one(const write_job& job, const char* name_arg) {
    buf_rec* buf = job.buf;
    scnt = 0;
    bool asked = !name_arg || !*name_arg;
    std::string name = asked ? "" : name_arg;
    if (asked && !ask_write_name(job, name)) return;
    text_walk w = whole_buffer(buf);
    if (job.mode == 2) {
        w.first = buf->blok->first_line;
        w.end = buf->blok->last_line ? buf->blok->last_line->next : nullptr;
    }
    bool own = is_own_file(buf, name);
    if (own ? !may_write_own(job, name, w) : !may_write_other(job, name, asked)) return;
    w.style = chosen_style();
    user_msg(0, "Writing.");
    term_flush();  // shown while the write runs
    relate_index rel = index_relations(buf);
    int lines = 0;
    bool whole_own = own && job.mode != 2;
    if (job.info_only) {
        lines = walk_written(w, nullptr, rel);
    } else {
        std::string backup_name = std::string(BACKUP_DIR) + name;
        save_how how;
        how.follow_links = true;
        how.backup_as = buf->backed_up || !backup_place_ok(name) ? nullptr : backup_name.c_str();
        save_outcome o = safe_save(name, how, [&](sink& out) { lines = walk_written(w, &out, rel); });
        if (o.err) {
            report_save_failure(o);
            return;
        }
        buf->backed_up = 1;
        if (own) {
            buf->disk = stamp_of(name);
            buf->disk_told = {};
            buf->text_changed = job.mode == 2 ? 1 : 0;
            if (job.mode != 2) journal_remove(buf);
        }
    }
    if (!write_side_file(buf, name, lines, rel, job.mode == 2) || !whole_own) return;
    buf->info_changed = 0;
    journal_remove(buf);
    drop_old_side_file(buf);
}

// Told to end, it finishes the file under way and leaves the rest to the
// rescue copies.
void save_all(const char* name) {
    write_workspace();
    int number = 0;
    for (buf_rec* b = buf_head; b && !ending_signal(); b = b->next, ++number) {
        if (!b->text_changed && !b->info_changed) continue;
        write_one({b, number, 0, !b->text_changed}, name);
    }
}

}  // namespace

void write_buf(const char* name, int mode) {
    if (is_true(on_buf, T_TEMP_OPEN)) return;
    bool info_only = false;
    if (mode == 1 && !on_buf->text_changed && !on_buf->info_changed) {
        if (!yes_no(0, "Buffer unchanged...write anyway [N]?")) return;
    } else if (mode == 1 && !on_buf->text_changed) {
        if (!yes_no(1, "Only fold/relate info has changed. Just save that [Y]?")) return;
        info_only = true;
    }
    if (mode == 2 && is_true(on_buf, T_NO_BLOK)) return;
    if (mode == 0)
        save_all(name);
    else
        write_one({on_buf, on_bnum, mode, info_only}, name);
    clear_user_msg();
}

// ---- the workspace file ----

int read_workspace(workspace& ws) {
    ws = workspace{};
    std::string raw;
    std::string from;
    if (!read_first_of(places_in("", WORKSPACE_NAME), raw, from)) return 0;
    if (raw.empty() || raw[0] != '-') return -1;
    std::string s = drop_cr_before_lf(raw);
    size_t eol = s.find('\n');
    field_reader in{s};
    in.pos = eol == std::string::npos ? s.size() : eol + 1;
    if (!in.text_number(ws.current) || !in.count(ws.count) || ws.count < 1) return -2;
    if (ws.current < 0 || ws.current >= ws.count) return -2;
    std::vector<std::string> rec;
    for (int i = 1; i < ws.count; ++i) {
        workspace_entry e;
        if (!in.record(rec, 3) || !parse_int(rec[0], e.lnum) || !parse_int(rec[1], e.editable)) return -2;
        if (e.lnum < 0 || (e.editable != 0 && e.editable != 1)) return -2;
        e.name = unescape_word(rec[2]);
        ws.entries.push_back(std::move(e));
    }
    return 1;
}

// ---- rescue copies ----
namespace {

// The buffer's text written whole to a temporary file and then named stem,
// or when that is taken stem-2, stem-3, ...: an earlier rescue copy that was
// never taken back is not replaced. It gets the permission bits and the
// attributes of file (none: a buffer without one).
save_outcome save_rescue_copy(buf_rec* buf, const std::string& stem, const std::string& file, mode_t mode,
                              std::string& made) {
    remove_orphaned_temps(stem);
    std::string tmp;
    int fd = open_temp(stem, tmp);
    if (fd < 0) return {errno, true};
    protect_like(fd, file, mode);
    sink out;
    out.fd = fd;
    text_walk w = whole_buffer(buf);
    relate_index rel;
    walk_written(w, &out, rel);
    out.flush();
    int e = finish_temp(fd, tmp, out.err);
    if (e) return {e, false};
    for (int n = 1; n < 1000; ++n) {
        std::string copy = n == 1 ? stem : stem + "-" + std::to_string(n);
        e = name_without_replacing(tmp, copy);
        if (!e) {
            made = copy;
            return {};
        }
        if (e != EEXIST) break;
    }
    unlink(tmp.c_str());
    return {e, false};
}

}  // namespace

// A buffer whose file is there rescues with that file's permission bits;
// one without a file (a clone, a new name) is private.
std::vector<rescue_note> rescue_changed_buffers() {
    std::vector<rescue_note> notes;
    for (buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next) {
        if (!b->text_changed) continue;
        rescue_note note;
        const char* name = get_file_name(b->file_index);
        note.name = name ? name : "";
        struct stat st;
        bool has_file = stat(note.name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        std::string file = has_file ? note.name : "";
        mode_t mode = has_file ? st.st_mode & 0777 : 0600;
        save_outcome o = save_rescue_copy(b, note.name + RESCUE_SUFFIX, file, mode, note.copy);
        std::string home = home_rescue_stem(note.name);
        if (o.err && !home.empty() && !save_rescue_copy(b, home, file, mode, note.copy).err) o = {};
        if (o.err) note.error = reason(o.err);
        notes.push_back(note);
    }
    return notes;
}

std::string rescue_farewell(const std::vector<rescue_note>& notes) {
    std::string out;
    for (const rescue_note& n : notes) {
        if (n.copy.empty())
            out += "No rescue copy of " + n.name + " could be made: " + n.error + "\n";
        else
            out += "Unsaved text of " + n.name + " kept in " + n.copy + "\n";
    }
    return out;
}
