// The file commands: reading text files into buffers with their side files
// of folds and relations, writing buffers back (every write atomic and
// checked), telling of files changed on disk, and the rescue copies made when
// the editor must end. They work through the store's reader and writer, side
// file and workspace formats and save seam.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats.h"
#include "save_seam.h"
#include "text_io.h"

// The file menu's option.
struct file_options {
    int write_binary = 1;  // side files in binary form
};
extern file_options file_opts;

inline int& write_binary = file_opts.write_binary;

// The buffers already holding a file, kept while reads only add buffers (see
// keep_read_indexes).
struct read_holders {
    bool kept = false;                                      // the maps below stand in for walks
    std::unordered_map<std::string, int> by_name;           // buffer number of each file read meanwhile
    std::map<std::pair<uint64_t, uint64_t>, int> by_file;  // and of each (device, inode) read
};
extern read_holders holders;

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

// What the file st describes is now, as a buffer keeps it.
disk_stamp disk_stamp_of(const struct stat& st);

// Asks whether to read a file again in place when the file of buf (of every
// buffer) is no longer what it was when read or last written; once for each
// change.
void tell_disk_change(buf_rec* buf);
void tell_disk_changes();

// Writes buffers: mode 0 every changed buffer and the workspace file, 1 the
// current buffer, 2 only its block. An empty name is asked for each buffer.
// Before a buffer's first write of the run the old file is kept in plbackup/
// as a second link, made just before the new file replaces it.
void write_buf(const char* name, int mode);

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

