// Drives the built editor in a pseudo-terminal: its output is read from the
// master side into a libvterm screen (whose replies go back to the program),
// keys are written to the master, and the pty's termios, the alternate screen
// and the exit status can be looked at afterwards.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A size a hand run may set in the environment; fallback when unset.
inline int env_number(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// What the editor keeps in its state directory (the one the tests give it)
// for the file dir/name: a journal (suffix ".plj") or a rescue copy
// (".plsave"), named from the file's absolute path, slashes as '%'.
inline std::string state_file_of(const std::string& dir, const std::string& name, const std::string& suffix) {
    std::string key = (std::filesystem::canonical(dir) / name).string();
    std::replace(key.begin(), key.end(), '/', '%');
    const char* state = std::getenv("XDG_STATE_HOME");
    return std::string(state ? state : "") + "/plissed/" + key + suffix;
}

struct VTerm;
struct VTermScreen;

struct pty_session {
    pid_t pid = -1;       // the editor
    int master = -1;      // our side of the pty
    VTerm* vt = nullptr;  // the screen model fed from the master
    VTermScreen* screen = nullptr;
    int rows = 25;
    int cols = 80;
    bool altscreen = false;  // the program is on the alternate screen
    std::string output;      // every byte the program wrote
    bool exited = false;     // waitpid has reaped it
    int status = 0;          // its wait status once exited
    std::string dir;         // the scratch directory it runs in
    std::string stdin_path;  // set before pty_start: standard input from this file
    int stdout_fd = -1;      // set before pty_start: standard output to this descriptor
    bool as_job = false;     // set before pty_start: run as a shell's job, see pty_start
    std::string program;     // set before pty_start: a copy of the editor to run instead
    std::string in_dir;      // set before pty_start: run in this (another session's) directory, left as it is

    pty_session() = default;
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;
    ~pty_session();
};

// Starts the editor with args in a fresh scratch directory on a rows x cols
// pty; files are written there first (name, text pairs). With as_job, pid is
// a parent that gives the editor a process group of its own and the terminal,
// as a job-control shell does, so that the editor can be stopped; the parent
// ends as the editor does, and pty_editor names the editor.
bool pty_start(pty_session& s, const std::vector<std::string>& args, int rows = 25, int cols = 80,
               const std::vector<std::pair<std::string, std::string>>& files = {});

// Reads what the program writes for about ms milliseconds (less once it has
// ended and everything is read).
void pty_pump(pty_session& s, int ms);

// Pumps until the screen shows text somewhere, or timeout_ms has passed.
bool pty_wait_text(pty_session& s, const std::string& text, int timeout_ms = 5000);
// Pumps until the pty is out of canonical mode (the program reads raw keys).
bool pty_wait_raw(pty_session& s, int timeout_ms = 5000);
// Pumps until the cursor stands at (row, col): the program has drawn and
// is waiting for the next key.
bool pty_wait_cursor(pty_session& s, int row, int col, int timeout_ms = 5000);
// Pumps until the program has ended; false on timeout.
bool pty_wait_exit(pty_session& s, int timeout_ms = 5000);

void pty_type(pty_session& s, const std::string& bytes);

// The terminal becomes rows x cols, as a window resized by its user: the
// screen model follows and the program is sent SIGWINCH.
void pty_resize(pty_session& s, int rows, int cols);

// Bytes for the screen model as if another program wrote them to the terminal.
void pty_feed(pty_session& s, const std::string& bytes);

// The editor's process: pid itself, or as a job the terminal's foreground
// process group, which is the editor's own.
pid_t pty_editor(const pty_session& s);
// Pumps until process pid is in the state /proc gives as that letter (T
// stopped, S waiting); false after about five seconds.
bool pty_wait_state(pty_session& s, pid_t pid, char state);

// The pty's line discipline as the program left it.
bool pty_canonical(const pty_session& s);
bool pty_echo(const pty_session& s);

// Where the program left the cursor.
int pty_cursor_row(const pty_session& s);
int pty_cursor_col(const pty_session& s);

// A screen row: trailing blanks cut, or kept (exactly cols cells).
std::string pty_row(const pty_session& s, int r);
std::string pty_row_full(const pty_session& s, int r);
