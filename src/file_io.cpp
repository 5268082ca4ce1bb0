// Files on disk. Reading: the raw bytes of a file become line records, leading
// blanks held as an indent count, tabs expanded, carriage returns dropped and
// overlong lines broken, either into a new buffer or after the current line.
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "blok.h"
#include "buffers.h"
#include "input.h"
#include "modify.h"
#include "records.h"
#include "sub_find.h"
#include "terminal.h"

file_io_state fio;

namespace {

constexpr int MAX_INDENT = 255;
constexpr int MAX_TEXT = 511;  // a line holding this many breaks at the next byte
constexpr int CHUNK = sizeof fio.buffer;

constexpr const char* WARN_INDENT = "Warning. Limiting line to 255 leading spaces";
constexpr const char* WARN_LONG = "Warning. >510 char line. Adding a return";
constexpr const char* ERR_READ = "Error Reading File!";

// The conversion of one read; fio.fb and fio.num_chars hold the line's text.
struct reader {
    buf_rec* buf = nullptr;
    line_rec* cur = nullptr;  // the next line is linked after this one
    int indent = 0;           // columns of leading blanks so far
    bool leading = true;      // only blanks seen on this line so far
    bool stopped = false;     // a line could not be made
    bool track_crlf = false;  // the buffer is new, so its line ends are learned
    char last_of_chunk = 0;   // byte before the first of the current chunk
};

void close_line(reader& r) {
    line_rec* line = add_line(r.buf, r.cur, fio.fb, r.indent, fio.num_chars);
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
    fio.num_chars = 0;
}

void note_line_end(reader& r, char before_lf) {
    if (!r.track_crlf) return;
    r.buf->crlf = before_lf == '\r';
    r.track_crlf = false;
}

bool take_byte(reader& r, unsigned char c, char before);

// A tab in the text: spaces to the next tab stop, each one subject to the
// length limit so the text never outgrows fb.
void store_tab(reader& r) {
    int col = r.indent + fio.num_chars;
    int spaces = expand_tab(col) - col;
    for (int i = 0; i < spaces && !r.stopped; ++i)
        while (!take_byte(r, ' ', 0) && !r.stopped) {
        }
}

// One byte of the file. Returns false when the byte closed an overlong line
// and must be taken again as the first byte of the next one.
bool take_byte(reader& r, unsigned char c, char before) {
    if (c == '\r') return true;
    if (r.leading) {
        if (c == ' ')
            ++r.indent;
        else if (c == '\t')
            r.indent = expand_tab(r.indent);
        else
            r.leading = false;
        if (r.indent > MAX_INDENT) {
            r.indent = MAX_INDENT;
            r.leading = false;
            promptw(0, WARN_INDENT);
        } else if (r.leading) {
            return true;
        }
    }
    if (fio.num_chars >= MAX_TEXT) {
        promptw(0, WARN_LONG);
        close_line(r);
        return r.stopped;
    }
    if (c == '\n') {
        note_line_end(r, before);
        close_line(r);
        return true;
    }
    if (c == '\t') {
        store_tab(r);
        return true;
    }
    fio.fb[fio.num_chars++] = static_cast<char>(c);
    return true;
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

// Copies the run of plain text bytes at p (at most n, and no more than the
// line has room for) into fb, eight at a time where it can; its length.
int copy_text_run(const char* p, int n) {
    int max = std::min(n, MAX_TEXT - fio.num_chars);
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
    std::memcpy(fio.fb + fio.num_chars, p, j);
    fio.num_chars += j;
    return j;
}

// Counts the leading blanks at p while no single one can pass the indent
// limit; the number taken. A plain text byte after them ends the leading
// blanks at once, so the text run can take it.
int count_blank_run(reader& r, const char* p, int n) {
    int j = 0;
    for (; j < n && r.indent < MAX_INDENT - 7; ++j) {
        if (p[j] == ' ') {
            ++r.indent;
        } else if (p[j] == '\t') {
            r.indent = expand_tab(r.indent);
        } else {
            if (is_plain(p[j])) r.leading = false;
            break;
        }
    }
    return j;
}

// The common bytes go through the runs above; the byte each run stops at
// goes through take_byte, which holds every rule.
void convert_chunk(reader& r, const char* p, int n) {
    int i = 0;
    while (i < n && !r.stopped) {
        if (r.leading) i += count_blank_run(r, p + i, n - i);
        if (!r.leading) i += copy_text_run(p + i, n - i);
        if (i == n) break;
        char before = i > 0 ? p[i - 1] : r.last_of_chunk;
        if (take_byte(r, static_cast<unsigned char>(p[i]), before)) ++i;
    }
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

void show_progress_dot() {
    put_char('.');
    term_flush();
}

// Converts the whole file; false when a read failed. Bytes after the last
// line feed make a last line of their own (a Ctrl-Z there is text like any
// other byte); a file ending in a line feed gets no empty line after it.
bool convert_file(int fd, reader& r) {
    fio.num_chars = 0;
    for (;;) {
        int got = read_chunk(fd);
        if (got < 0) return false;
        show_progress_dot();
        convert_chunk(r, fio.buffer, got);
        if (r.stopped || got < CHUNK) break;
    }
    if (!r.stopped && (r.indent > 0 || fio.num_chars > 0)) close_line(r);
    return true;
}

// Asks for a name when the caller gave none; empty when the user gave none.
std::string ask_name(bool inserting) {
    user_msg(0, inserting ? "Current Buf-File to insert: " : "New Buffer-Enter File Name: ");
    tbgetstr(pbot, 29);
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

// A name that does not exist: on yes an empty editable buffer takes the name.
int offer_new_file(const std::string& name) {
    std::snprintf(dumstr, sizeof dumstr, "Can't open %s. New file? [N]", name.c_str());
    if (!yes_no(0, dumstr)) return 0;
    int before = buf_cnt;
    add_buf();
    if (buf_cnt == before) return 0;
    on_buf->editable = 1;
    on_buf->file_index = get_file_index(name.c_str());
    return 1;
}

// Opens name for reading; -1 after the failure has been dealt with, with
// *result holding what do_read returns. Only a name that does not exist is
// offered as a new file: an empty buffer named after a file that exists but
// cannot be read, or after a directory, would replace it when written. Only
// regular files are read; the open does not wait, so a pipe without a writer
// is refused instead of hanging the editor.
int open_for_reading(const std::string& name, int* result) {
    *result = 0;
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            *result = offer_new_file(name);
        else
            promptw(0, ERR_READ);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        promptw(0, ERR_READ);
        return -1;
    }
    return fd;
}

}  // namespace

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
    int result = 0;
    int fd = open_for_reading(name, &result);
    if (fd < 0) return result;

    line_rec* insert_after = inserting ? on_line : nullptr;
    int insert_lnum = on_lnum;
    if (!inserting) {
        if (!make_buffer(bnum)) {
            close(fd);
            return 0;
        }
        on_buf->file_index = get_file_index(name.c_str());
    }
    show_progress(name);

    reader r;
    r.buf = on_buf;
    r.cur = insert_after;
    r.track_crlf = !inserting;
    int lines_before = on_buf->line_cnt;
    bool read_ok = convert_file(fd, r);
    close(fd);
    if (inserting) on_buf->text_changed = 1;

    if (!read_ok) {
        promptw(0, ERR_READ);
        int first_new = insert_after ? insert_lnum + 1 : 0;
        on_line = r.cur;
        on_lnum = std::max(0, first_new + on_buf->line_cnt - lines_before - 1);
        verify_lnum(on_lnum);
        return 1;
    }

    // The side file of saved folds and relations is not read yet, so a file
    // opens unfolded; its reader belongs here, with the lines read (the last
    // of them is r.cur) and the insertion point in hand.

    if (inserting && insert_after) {
        on_line = insert_after;
        on_lnum = insert_lnum;
    } else {
        on_line = on_buf->first_line;
        on_lnum = 0;
    }
    return 1;
}
