// The side-file and workspace formats: the folds and relations of a text
// file kept beside it, and the buffers of a workspace. Both are written byte
// for byte as DOS wrote them, and only a file that parses as one is ever
// replaced or removed as one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "records.h"
#include "text_io.h"

constexpr int NOTICE_ROOM = 67;  // a notice's text before " [hit a key]"

// A text naming a file within room columns: a name too long loses its start.
std::string naming(const std::string& before, const std::string& name, const std::string& after, int room);
// A directory of its own, not a link to one elsewhere.
bool real_dir(const std::string& path);
// The fold-information file name of the text file path (its base name).
std::string gen_name(const char* path);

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
    // The hash of every line written, to find them again after another
    // program changed the file; empty when the side file has none, or when
    // that part is damaged (the folds are then placed by number).
    std::vector<uint32_t> hashes;
};

// Parses the bytes of a side file in either form; false when they are damaged
// (truncated, or holding a value no writer makes), and then out means nothing.
bool parse_side_file(const std::string& bytes, side_file& out);

// The part of a side file that holds the hashes of its lines, as written
// after its line relations (before the DOS line ends are put in).
std::string line_hashes_part(const std::vector<uint32_t>& hashes);

// What following the lines did to a side file's folds and relations.
struct followed {
    int folds_kept = 0, folds_dropped = 0;
    int relations_kept = 0, relations_dropped = 0;
};

// Moves the folds and relations of side from the lines it recorded onto
// the lines now hashed, matched by a line diff: a fold whose first line is
// gone goes, one whose first line is found ends where its last line went (or
// nearest it), inside its parent; a relation whose line is gone goes.
followed follow_lines(side_file& side, const std::vector<uint32_t>& now);
// The same with the match made: matched[i] is the line of the new_count
// lines that old line i became, -1 when it is gone.
followed follow_matched(side_file& side, std::vector<int> matched, int new_count);
// For each old line, the new line it went to, else the nearest one that
// took its place, else the one before (the first, at the top): where a
// cursor or a mark on it goes; -1 when no line is left.
std::vector<int> nearest_lines(const std::vector<int>& matched, int new_count);

// The folds and relations saved with the text file name come back on the
// lines just read, first_read to last_read; stop is the line they were
// inserted after. own_file: the buffer is the file's own.
void restore_side_file(buf_rec* buf, const std::string& name, bool own_file, line_rec* first_read,
                       line_rec* last_read, line_rec* stop, int lines_read);
// Writes or removes the side file of the text file name from the fold
// scratch record and the relations rel numbered, in binary form or as text;
// true when it is safely in place (or rightly gone).
bool write_side_file(const buf_rec* buf, const std::string& name, int lines, const relate_index& rel,
                     bool block_only, bool binary);
// A side file read where older versions kept it goes once its file's own
// side file is in place.
void drop_old_side_file(buf_rec* buf);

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

// Writes the workspace file of the buffers open now.
void write_workspace();
