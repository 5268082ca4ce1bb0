// Files on disk: reading text files into buffers with their side files of
// folds and relations, writing buffers back (every write atomic and checked),
// the workspace file, and the rescue copies made when the editor must end.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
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

struct file_io_state {
    char buffer[16384] = {};  // one chunk of the file being read
    std::string fb;           // holds the text of the line being assembled
    int num_chars = 0;        // its length so far
    int write_binary = 1;     // side files in binary form (the file menu sets it)
    io_fault fault;           // planned failure of the save seam
    int temp_serial = 0;      // numbers the temporary files of this run
    bool keep_indexes = false;  // while set, the lookups below stand in for walks
    std::unordered_map<std::string, std::vector<std::string>> listings;  // each directory's names, sorted
    std::unordered_map<std::string, int> holder_by_name;                // buffer number of each file read meanwhile
    std::map<std::pair<uint64_t, uint64_t>, int> holder_by_file;         // and of each (device, inode) read
};
extern file_io_state fio;

inline int& write_binary = fio.write_binary;

// Reads the file name (asked for when empty) into a new buffer when bnum is not
// below buf_cnt, else after the current line of the current buffer. 1 when a
// file was read or a new empty buffer was made for it, 0 when nothing was.
int do_read(int bnum, const char* name);

// While on, reads that only add buffers (a workspace being restored) keep
// indexes instead of walking: each directory they look into (for rescue
// copies and the temporary files of saves) is listed once, and the buffers
// already holding a file are looked up, so a workspace of many files is read
// in time linear in their number. Off forgets the indexes.
void keep_read_indexes(bool on);

// Inserts the lines of fd (a filter's result) after the current line of the
// current buffer, which stays current: no side file, no questions. false
// when a read failed, after the notice.
bool insert_filter_output(int fd, const char* shown_name);

// Shows "NAME changed on disk" when the file of buf (of every buffer) is no
// longer what it was when read or last written; once for each change.
struct buf_rec;
void tell_disk_change(buf_rec* buf);
void tell_disk_changes();

// Writes buffers: mode 0 every changed buffer and the workspace file, 1 the
// current buffer, 2 only its block. An empty name is asked for each buffer.
// Before a buffer's first write of the run the old file is kept in plbackup/
// as a second link, made just before the new file replaces it.
void write_buf(const char* name, int mode);

// One buffer of a saved workspace.
struct workspace_entry {
    int lnum = 0;      // saved visible line, from 0
    int editable = 0;  // 1 edit, 0 view only
    std::string name;  // the file's name
};

struct workspace {
    int current = 0;  // the buffer that was current
    int count = 0;    // buffers then, the trash can included
    std::vector<workspace_entry> entries;
};

// Reads the workspace file: 1 read whole, 0 no file could be opened, -1 its
// first line does not begin with '-', -2 it is damaged (nothing is taken).
int read_workspace(workspace& ws);

// What became of one buffer's unsaved text when the editor had to end.
struct rescue_note {
    std::string name;   // the buffer's name
    std::string copy;   // where its text was written, empty when it could not be
    std::string error;  // why not
};

// Writes every buffer with unsaved text (the trash can aside) to its rescue
// copy: the name with .plsave added, else in the home directory. Shows nothing.
std::vector<rescue_note> rescue_changed_buffers();

// The farewell lines naming each rescue copy made (or not made).
std::string rescue_farewell(const std::vector<rescue_note>& notes);

// A line as the optimized form writes it: leading blanks and aligned runs of
// spaces outside quotes become tabs, trailing spaces are dropped.
std::string optimize_line(int indent, const char* text, int len);

// The contents of a side file as read, before anything is made of them.
struct side_file {
    struct word_rel {
        int lnum;
        std::string word;
    };
    struct line_rel {
        int lnum, link_id, slot;
    };
    int line_count = 0;              // lines the text file had when written
    std::vector<int> sline, ssize;   // folds: text-order line, hidden_cnt
    std::vector<std::string> names;  // target files of the line relations
    std::vector<word_rel> words;     // word relations
    std::vector<line_rel> links;     // line relations, slot into names
};

// Parses the bytes of a side file in either form; false when they are damaged
// (truncated, or holding a value no writer makes), and then out means nothing.
bool parse_side_file(const std::string& bytes, side_file& out);
