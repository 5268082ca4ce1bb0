// Start-up, the command line, the key loop and dispatch, the shell escape and
// the filters.
#pragma once
#include <string>
#include <vector>

#include "records.h"

struct startup_state {
    int always_optimize = 0;        // PL_TABS: always write leading spaces as tabs
    int never_optimize = 0;         // PL_NOTABS: never, and never ask
    int always_binary = 0;          // PL_BINARY: binary fold information
    int always_ascii = 0;           // PL_ASCII: text fold information
    int config_flag = 0;            // -c: restore the saved workspace
    int recover_flag = 0;           // -r: offer the journals of scratch and clone buffers
    int file_cnt = 0;               // files named on the command line
    std::vector<int> filename;      // their file-name-table indexes
    std::vector<int> read_mode;     // 1 editable, 0 view only
    std::vector<int> line_number;   // 1-based line to go to, 0 for none
    std::string filter_dir;         // where x looks for its filters first; empty: beside the editor
    std::string filter_in;          // the filter's scratch files while it runs, else empty
    std::string filter_out;
};
extern startup_state st;

inline int& always_optimize = st.always_optimize;
inline int& never_optimize = st.never_optimize;
inline int& config_flag = st.config_flag;
inline int& file_cnt = st.file_cnt;

// What a command may need of a buffer, checked before it runs.
constexpr int T_EMPTY = 1;      // refused on an empty buffer
constexpr int T_IN_BLOK = 2;    // refused with the cursor in the block region
constexpr int T_READ_ONLY = 4;  // refused in a view-only buffer
constexpr int T_TEMP_OPEN = 8;  // refused while the folds are shown open for a while
constexpr int T_NO_BLOK = 16;   // refused when no block region is set

// True when one of the bits holds for buf: the first in the check order is
// told (with the bell), and the command must not go on.
bool refused(buf_rec* buf, int bits);

void var_init();
void commandline(int argc, char** argv);
void do_command();
void key_loop();
void goto_lnumber(int n);
// Moves to line n (1-based) of the file, hidden lines counted: onto the line,
// or onto the outermost fold line hiding it with "Hidden in a fold.".
void goto_file_lnumber(int n);
// Every key of the two command tables, for the manual page's check.
std::vector<int> command_keys();
// The ! command: a typed command, or the user's shell for an empty answer.
void do_it();
// The x command: the block through sortit or fmtit.
void do_macro();
// Removes the filter's scratch files while a filter is under way (the
// editor is ending).
void drop_filter_scratch();
