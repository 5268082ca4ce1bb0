// Start-up switches, the command line, the key loop with its repeat count, the
// two command tables, the line-number jump, the shell escape and the filters.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "blok.h"
#include "buffers.h"
#include "file_io.h"
#include "input.h"
#include "journal.h"
#include "marks.h"
#include "extra.h"
#include "help.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "recovery.h"
#include "relate.h"
#include "scratch.h"
#include "snap.h"
#include "undo.h"
#include "sub_find.h"
#include "terminal.h"

startup_state st;

namespace {

const char usage[] = "usage:\tplissed [-c] [-r] [-v] [+nnn] filename [filename ...]\n";
const char version[] = "PLISSED version 1.0, the folding editor, 2026-12-22";

struct key_cmd {
    int key;
    void (*run)();
    const char* name;
};

// Counts and their products stop at the largest int instead of wrapping.
int capped(long long v) { return static_cast<int>(std::min<long long>(v, INT_MAX)); }

void do_nothing() {}

void tag_buffer() {
    tagged_buf = on_buf;
    user_msg(0, "Buffer tagged for future moves/copies");
}

// ^R and ^V: read the file named by the word under the cursor.
void read_word_file(int editable) {
    get_word(on_line, cursor_text_col());
    if (!on_word[0]) return;
    std::string name = on_word;
    if (do_read(buf_cnt, name.c_str())) on_buf->editable = editable;
    redraw_screen(0);
}

void read_word_editable() { read_word_file(1); }
void read_word_view_only() { read_word_file(0); }

void leave() {
    done_check();
    clear_user_msg();
}

void show_version() {
    promptw(0, version);
    promptw(0, "Latest sources: the plissed project's repository");
    promptw(0, "Contact: the plissed project's issue tracker");
}

void redraw_all() { redraw_screen(0); }
void next_buffer() { cycle_buf(); }
void previous_buffer() { toggle_buf(0); }
void trash_buffer() { toggle_buf(1); }

void line_down_to_start() {
    scroll_down();
    shift_left();
}

void lines_down() {
    if (do_cnt >= 9) {
        page_vertical(do_cnt);
        return;
    }
    for (int i = 0; i < do_cnt; ++i) scroll_down();
}

void lines_up() {
    if (do_cnt >= 9) {
        page_vertical(-do_cnt);
        return;
    }
    for (int i = 0; i < do_cnt; ++i) scroll_up();
}

void pages_down() { page_vertical(capped(1LL * do_cnt * pbot)); }
void pages_up() { page_vertical(-capped(1LL * do_cnt * pbot)); }
void columns_right() { page_right(cells_of_chars(do_cnt, false)); }
void columns_left() { page_left(cells_of_chars(do_cnt, true)); }
void far_right() { page_right(cells_of_chars(capped(20LL * do_cnt), false)); }
void far_left() { page_left(cells_of_chars(capped(20LL * do_cnt), true)); }
void to_first_line() { page_vertical(-FAR_AWAY); }
void to_last_line() { page_vertical(FAR_AWAY); }
void ask_line_number() { goto_lnumber(0); }
void fold_toggle() { toggle_folding(1); }
void search_forward() { search(1); }
void search_backward() { search(0); }
void word_search_forward() { search_word(1, 1); }
void word_search_backward() { search_word(0, 1); }

// i, Ins and a work on the current line; without one they open a line.
void insert_here() {
    if (on_line)
        insert_chars(0);
    else
        insert_line(0);
}
void insert_after() {
    if (on_line)
        insert_chars(1);
    else
        insert_line(1);
}
void open_line_above() { insert_line(0); }
void open_line_below() { insert_line(1); }
void delete_chars() { delete_char(do_cnt); }

// U and Ctrl-Y: count steps of the current buffer undone or redone, the
// window redrawn around the cursor put back where the change was. A
// view-only buffer's folds, marks, block ends and relations change, and so
// are undone; its text is not.
void undo_or_redo(bool redo) {
    if (refused(on_buf, T_TEMP_OPEN)) return;
    if (next_step_changes_text(on_buf, redo) && refused(on_buf, T_READ_ONLY)) return;
    std::string why;
    int n = undo_steps(on_buf, do_cnt, redo, &why);
    if (n < 0) {
        bell();
        promptw(0, why.c_str());
        return;
    }
    if (n == 0) {
        user_msg(0, redo ? "Nothing to redo" : "Nothing to undo");
        return;
    }
    // The places put back were kept for the screen as it was then.
    fit_window();
    verify_lnum(on_lnum);
    redraw_screen(0);
}
void undo_changes() { undo_or_redo(false); }
void redo_changes() { undo_or_redo(true); }

// Keys that act in any buffer, also an empty one.
const key_cmd first_table[] = {
    {ctrl('B'), tag_buffer, "tag buffer"},
    {ctrl('G'), straight_to_buf, "choose buffer"},
    {ctrl('R'), read_word_editable, "read file under cursor"},
    {ctrl('V'), read_word_view_only, "view file under cursor"},
    {K_ESC, do_nothing, "clear count"},
    {' ', next_buffer, "next buffer"},
    {':', colon_options, "file menu"},
    {'A', open_line_below, "open line below"},
    {'!', do_it, "run a command or a shell"},
    {'-', extra_stuff, "extra menu"},
    {'=', do_info, "position"},
    {'?', help, "help"},
    {'C', clone_buf, "clone buffer"},
    {'E', next_error_line, "next error line"},
    {'I', open_line_above, "open line above"},
    {'Q', leave, "leave"},
    {'R', relate_options, "relation menu"},
    {'T', trash_buffer, "trash can"},
    {'U', undo_changes, "undo"},
    {ctrl('Y'), redo_changes, "redo"},
    {'X', buf_info, "buffer list"},
    {'[', start_training, "start training"},
    {']', end_training, "end training"},
    {'a', insert_after, "insert after cursor"},
    {'b', blok_options, "block menu"},
    {'c', add_buf, "scratch buffer"},
    {'e', replay_keys, "replay training"},
    {'i', insert_here, "insert"},
    {K_INS, insert_here, "insert"},
    {'s', sub_char, "replace character"},
    {'m', mark_options, "mark menu"},
    {'t', previous_buffer, "previous buffer"},
    {'u', redraw_all, "redraw"},
    {'v', show_version, "version"},
    {'y', yank_line, "put back from trash"},
};

// Keys that act only when the current buffer holds text.
const key_cmd second_table[] = {
    {ctrl('E'), toggle_exact, "exact or inclusive word search"},
    {ctrl('F'), fold_toggle, "open all folds for a while"},
    {ctrl('M'), line_down_to_start, "next line start"},
    {ctrl('N'), word_search_forward, "search word forward"},
    {ctrl('P'), word_search_backward, "search word backward"},
    {'$', shift_right, "end of line"},
    {'D', delete_line, "delete line"},
    {'/', search_forward, "search forward"},
    {'\\', search_backward, "search backward"},
    {'F', block_snap, "fold by braces"},
    {'f', indent_snap, "fold by indentation"},
    {'H', far_left, "left 20"},
    {'L', far_right, "right 20"},
    {'S', substitute, "substitute"},
    {'J', pages_down, "page down"},
    {K_PGDN, pages_down, "page down"},
    {'K', pages_up, "page up"},
    {K_PGUP, pages_up, "page up"},
    {'^', shift_left, "start of line"},
    {'d', delete_chars, "delete characters"},
    {K_DEL, delete_chars, "delete characters"},
    {'g', ask_line_number, "go to line"},
    {'h', columns_left, "left"},
    {K_LEFT, columns_left, "left"},
    {'l', columns_right, "right"},
    {K_RIGHT, columns_right, "right"},
    {'j', lines_down, "down"},
    {K_DOWN, lines_down, "down"},
    {'k', lines_up, "up"},
    {K_UP, lines_up, "up"},
    {'p', toggle_pmode, "paging mode"},
    {'x', do_macro, "filter the block"},
    {K_HOME, to_first_line, "first line"},
    {K_END, to_last_line, "last line"},
};

// The checks of refused, in the order they are made.
struct precondition {
    int bit;
    const char* refusal;
};

const precondition preconditions[] = {
    {T_TEMP_OPEN, "Sorry, Can't do that when temporarily unplissed"},
    {T_READ_ONLY, "Can't do that to a read only buffer"},
    {T_EMPTY, "Can't do that on an empty buffer"},
    {T_IN_BLOK, "Operation not allowed in a blok region"},
    {T_NO_BLOK, "You must define a block region first!"},
};

bool holds(const buf_rec* buf, int bit) {
    switch (bit) {
        case T_TEMP_OPEN: return fold_flag == 0;
        case T_READ_ONLY: return buf->editable == 0;
        case T_EMPTY: return buf->line_cnt < 1;
        case T_IN_BLOK: return on_line && (on_line->flags & L_BLOK);
        case T_NO_BLOK: return !buf->blok || !buf->blok->bloked;
    }
    return false;
}

template <size_t N>
const key_cmd* find_cmd(const key_cmd (&table)[N], int key) {
    for (const key_cmd& c : table)
        if (c.key == key) return &c;
    return nullptr;
}

[[noreturn]] void unknown_switch(const char* arg) {
    std::string msg = std::string("Unknown Switch: ") + arg + "\n";
    print_out(msg.c_str());
    print_out(usage);
    exit(99);
}

// --help and --version, as tools and users expect of any program.
[[noreturn]] void print_help() {
    print_out(usage);
    exit(0);
}

[[noreturn]] void print_version() {
    print_out(version);
    print_out("\n");
    exit(0);
}

}  // namespace

bool refused(buf_rec* buf, int bits) {
    for (const precondition& p : preconditions) {
        if (!(bits & p.bit) || !holds(buf, p.bit)) continue;
        bell();
        promptw(0, p.refusal);
        return true;
    }
    return false;
}

void var_init() {
    connect_store();
    done = 0;
    do_cnt = 0;
    always_optimize = getenv("PL_TABS") != nullptr;
    never_optimize = getenv("PL_NOTABS") != nullptr;
    st.always_binary = getenv("PL_BINARY") != nullptr;
    st.always_ascii = getenv("PL_ASCII") != nullptr;
}

void commandline(int argc, char** argv) {
    file_cnt = 0;
    st.filename.clear();
    st.read_mode.clear();
    st.line_number.assign(1, 0);
    int mode = 1;
    bool switches = true;  // "--" ends them: a name after it may begin with '-' or '+'
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (switches && strcmp(arg, "--") == 0) {
            switches = false;
            continue;
        }
        if (switches && strcmp(arg, "--help") == 0) print_help();
        if (switches && strcmp(arg, "--version") == 0) print_version();
        if (switches && arg[0] == '-') {
            char c = arg[1];
            if (c == 'c' || c == 'C') config_flag = 1;
            else if (c == 'r' || c == 'R') st.recover_flag = 1;
            else if (c == 'v' || c == 'V') mode = 0;
            else unknown_switch(arg);
            continue;
        }
        if (switches && arg[0] == '+') {
            st.line_number[file_cnt] = clamped_number(arg + 1);
            continue;
        }
        st.read_mode.push_back(mode);
        st.filename.push_back(get_file_index(arg));
        st.line_number.push_back(0);
        ++file_cnt;
    }
}

std::vector<int> command_keys() {
    std::vector<int> keys;
    for (const key_cmd& c : first_table) keys.push_back(c.key);
    for (const key_cmd& c : second_table) keys.push_back(c.key);
    return keys;
}

void do_command() {
    if (do_cnt == 0) do_cnt = 1;
    if (const key_cmd* c = find_cmd(first_table, inp.htst)) {
        c->run();
        return;
    }
    if (!on_buf || on_buf->line_cnt == 0) {
        do_cnt = 0;
        return;
    }
    if (const key_cmd* c = find_cmd(second_table, inp.htst)) c->run();
}

void key_loop() {
    while (!done) {
        journal_recover_pending();
        if (!showing_user_msg) show_standing_status();
        if (!at_xy) goto_xy(sx, sy);
        inp.htst = get_key();
        if (showing_user_msg) clear_user_msg();
        // Files may have changed while the editor was stopped.
        if (inp.continued) {
            inp.continued = 0;
            tell_disk_changes();
        }
        if (inp.htst >= '0' && inp.htst <= '9') {
            do_cnt = capped(10LL * do_cnt + (inp.htst - '0'));
            continue;
        }
        begin_step();
        do_command();
        // A move onto another line may leave the cursor inside a character.
        if (on_buf && on_buf->line_cnt > 0) keep_cursor_on_char();
        end_step();
        do_cnt = 0;
    }
}

void goto_lnumber(int n) {
    if (n == 0) {
        user_msg(0, "Which line number [ESC]:");
        tbgetstr(pbot, 26, H_LINE);
        clear_user_msg();
        if (ans[0] == K_ESC || ans[0] == '\n' || ans[0] == '\r') return;
        if (ans[0] == '#') {
            if (int file_n = clamped_number(ans + 1); file_n > 0) goto_file_lnumber(file_n);
            return;
        }
        n = clamped_number(ans);
        if (n == 0) return;
    }
    n = std::clamp(n, 1, std::max(on_buf->vis_cnt, 1));
    int d = n - on_lnum - 1;
    if (d != 0) page_vertical(d);
}

void goto_file_lnumber(int n) {
    line_place p = place_of_file_line(on_buf, n - 1);
    if (!p.line) return;
    goto_lnumber(p.lnum + 1);
    if (p.hidden) promptw(0, "Hidden in a fold.");
}

// ---- the shell escape and the filters ----

namespace {

constexpr char COMMAND_PROMPT[] = "Command to run [C/R for shell, <cmd into a buffer]:";
constexpr const char* FILTER_FAILED = "The filter failed; the text is unchanged";
constexpr const char* SCRATCH_REFUSED = "Refused: /tmp/buffer.1 or .2 is a link or not ours";

// A variable set for a program run.
struct env_var {
    const char* name;
    std::string value;
};

// A command being run. One the editor does not talk through (a filter, a
// command whose output it takes) runs as a job of its own, given the
// terminal's keys while it runs as the editor had them (it may open the
// terminal to ask for a password), so that an ending reaches all of its
// processes. One the user talks to stays in the editor's group, the
// terminal's job, where Ctrl-C and Ctrl-Z reach it; it is told alone.
struct command_job {
    pid_t pid = -1;             // 0 in the child
    bool own_group = false;     // the leader of a process group of its own
    bool gave_terminal = false;  // holds the terminal's keys while it runs
};

// The fork, with the job's group and terminal set on both of its sides, so
// neither waits for the other.
command_job fork_command(bool own_group) {
    command_job job;
    job.own_group = own_group;
    job.gave_terminal = own_group && holds_terminal();
    job.pid = fork();
    if (job.pid < 0 || !own_group) return job;
    pid_t group = job.pid == 0 ? getpid() : job.pid;
    setpgid(job.pid, group);
    if (job.gave_terminal) give_terminal(group);
    return job;
}

// The command's wait status, or -1 when it cannot be waited for. Told to end
// meanwhile, the editor passes the signal on, as a shell does to its jobs
// (with a continue, should they be stopped), and ends at once.
int wait_for_command(const command_job& job) {
    int status = 0;
    int ended = wait_child(job.pid, &status);
    if (job.gave_terminal) take_terminal();
    if (ended == 1) return status;
    if (ended == 0) {
        int sig = ending_signal();
        pid_t told = job.own_group ? -job.pid : job.pid;
        kill(told, sig);
        kill(told, SIGCONT);
        leave_on_signal(sig);
    }
    return -1;
}

// Runs argv and waits for it; its wait status, or -1 when it could not be
// started. Quiet: it gets /dev/null for its input and output, so it cannot
// disturb the screen. A program not found by path is looked for on PATH
// under fallback.
int run_program(const char* const argv[], bool quiet, const char* fallback = nullptr,
                const std::vector<env_var>& env = {}) {
    command_job job = fork_command(quiet);
    if (job.pid < 0) return -1;
    if (job.pid == 0) {
        for (const env_var& v : env) setenv(v.name, v.value.c_str(), 1);
        if (quiet) {
            int null_fd = open("/dev/null", O_RDWR);
            if (null_fd >= 0)
                for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
        } else {
            child_terminal();
        }
        execv(argv[0], const_cast<char* const*>(argv));
        if (fallback) execvp(fallback, const_cast<char* const*>(argv));
        std::fprintf(stderr, "can't run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    return wait_for_command(job);
}

// The directory of the running program, with its slash; empty when unknown.
std::string own_directory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string dir(path, n);
    size_t slash = dir.rfind('/');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

// The filter in its directory (beside the editor) first, then on PATH, told
// its scratch files; true when it ran and ended well.
bool run_filter(const char* name) {
    std::string dir = st.filter_dir.empty() ? own_directory() : st.filter_dir + "/";
    std::string beside = dir + name;
    const char* argv[] = {beside.c_str(), nullptr};
    int status = run_program(argv, true, name, {{SCRATCH_IN_VAR, st.filter_in}, {SCRATCH_OUT_VAR, st.filter_out}});
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The block's lines in text order, hidden lines of its folds included, one
// line of the file each.
bool write_block(int fd, const blok_rec* b) {
    std::string out;
    const line_rec* stop = b->last_line->next;
    for (const line_rec* l = b->first_line; l && l != stop;) {
        out.append(l->indent, ' ');
        out.append(l->text(), l->len);
        out += '\n';
        if (out.size() >= 1 << 16) {
            if (!scratch_write(fd, out.data(), static_cast<long>(out.size()))) return false;
            out.clear();
        }
        const snap_rec* fold = (l->flags & L_SNAP) ? find_snap(on_buf, l) : nullptr;
        l = fold ? fold->first_hidden : l->next;
    }
    return scratch_write(fd, out.data(), static_cast<long>(out.size()));
}

// The user's own directory for the filter's lock (and for its scratch files
// where /tmp's are another user's): plissed-UID in $TMPDIR or /tmp.
std::string private_dir_name() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/plissed-" + std::to_string(geteuid());
}

// Made 0700 when missing; false when the name is taken by anything but a
// directory of our own that only we may enter.
bool make_private_dir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat sb;
    return lstat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == geteuid() &&
           (sb.st_mode & 077) == 0;
}

// One filter of the user's at a time: two editors never mix their blocks in
// the scratch files. The lock's descriptor, or -1 after the reason has been
// shown (or quietly, when a signal to end came while waiting).
int take_filter_lock(const std::string& dir) {
    std::string path = dir + "/filter.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        promptw(0, ("Can't lock " + path + ": " + std::strerror(errno)).c_str());
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    user_msg(0, "Waiting for another editor's filter...");
    term_flush();
    if (flock(fd, LOCK_EX) == 0) return fd;
    int e = errno;
    close(fd);
    if (e != EINTR) promptw(0, ("Can't lock " + path + ": " + std::strerror(e)).c_str());
    return -1;
}

// The fixed scratch files when they are free or ours, else files of the
// same names in the user's own directory.
void choose_scratch_files(const std::string& dir) {
    bool fixed = scratch_check(SCRATCH_IN) == SCRATCH_OK && scratch_check(SCRATCH_OUT) == SCRATCH_OK;
    st.filter_in = fixed ? SCRATCH_IN : dir + "/buffer.1";
    st.filter_out = fixed ? SCRATCH_OUT : dir + "/buffer.2";
}

// Writes the block for the filter; false after the reason has been shown.
bool hand_block_over(const blok_rec* b) {
    scratch_remove(st.filter_out.c_str());
    scratch_result why;
    int fd = scratch_create(st.filter_in.c_str(), &why);
    std::string cant = "Can't write " + st.filter_in;
    if (fd < 0) {
        promptw(0, why == SCRATCH_NOT_OURS ? SCRATCH_REFUSED : cant.c_str());
        return false;
    }
    bool ok = write_block(fd, b);
    if (close(fd) != 0) ok = false;
    if (!ok) promptw(0, cant.c_str());
    return ok;
}

// The filter's lines take the block's place: the block's lines, whole, go to
// the trash can, and the result (fd) is read in after the line before them,
// or at the top when the block began on the first line.
void replace_block(blok_rec* b, int fd) {
    line_rec* before = b->first_line->prev;
    whole_line_blok(on_buf);
    xfer_bloked(X_DELETE, on_buf, trash);
    int count = 0;
    for (const line_rec* l = on_buf->first_line; l && l != before; l = l->next) ++count;
    scr_top = sy = on_lnum = 0;
    on_line = before ? on_buf->first_line : nullptr;
    if (before) goto_lnumber(count + 1);
    insert_filter_output(fd, st.filter_out.c_str());
}

// Runs the filter over the block while the lock is held; the notice to show
// afterwards, or null.
const char* filter_block(blok_rec* b, const char* filter) {
    if (!hand_block_over(b)) return nullptr;
    scratch_result why;
    int fd = run_filter(filter) ? scratch_open(st.filter_out.c_str(), &why) : -1;
    if (fd < 0) return FILTER_FAILED;
    replace_block(b, fd);
    close(fd);
    return nullptr;
}

}  // namespace

namespace {

// The command's standard output and error in a scratch file of its own; the
// file, open for reading from its start, or -1 after the reason was shown.
int run_into_file(const std::string& command) {
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/plissed-output-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        promptw(0, "Can't make a file for the command's output");
        return -1;
    }
    unlink(path.c_str());
    command_job job = fork_command(true);
    if (job.pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (job.pid < 0 || wait_for_command(job) < 0) {
        close(fd);
        promptw(0, "Can't start /bin/sh for the command");
        return -1;
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The buffer an earlier capture made, made current and released.
void drop_earlier_capture() {
    int n = 0;
    for (buf_rec* b = buf_head; b; b = b->next, ++n) {
        if (b->file_index != rel.error_list) continue;
        goto_buf(n);
        kill_buf(on_buf);
        return;
    }
}

// "<command": its output becomes a view-only buffer named after it, where the
// next-error key finds its error lines.
void capture_output(const std::string& answer) {
    before_long_wait();  // the edits made just before stay safe while it runs
    user_msg(0, "Running the command...");
    term_flush();
    int fd = run_into_file(answer.substr(1));
    clear_user_msg();
    if (fd < 0) return;
    drop_earlier_capture();
    std::string path = "/dev/fd/" + std::to_string(fd);
    bool read = do_read(buf_cnt, path.c_str());
    close(fd);
    if (!read) return;
    on_buf->file_index = get_file_index(answer.c_str());
    on_buf->editable = 0;
    new_error_list(on_buf);
    redraw_screen(0);
    show_status_line();
}

}  // namespace

void drop_filter_scratch() {
    if (!st.filter_in.empty()) scratch_remove(st.filter_in.c_str());
    if (!st.filter_out.empty()) scratch_remove(st.filter_out.c_str());
    st.filter_in.clear();
    st.filter_out.clear();
}

void do_it() {
    user_msg(0, COMMAND_PROMPT);
    tbgetstr(pbot, static_cast<int>(sizeof COMMAND_PROMPT), H_COMMAND);
    std::string command = ans;
    if (command[0] == '<') {
        capture_output(command);
        return;
    }
    before_long_wait();  // the edits made just before stay safe while it runs
    command_mode();
    print_plain("\n");
    if (command.empty()) {
        const char* shell = getenv("SHELL");
        if (!shell || !*shell) shell = "/bin/sh";
        const char* argv[] = {shell, nullptr};
        bool started = access(shell, X_OK) == 0 && run_program(argv, false) >= 0;
        command_ended();
        if (!started) promptw(0, "Can't start the shell named by SHELL");
    } else {
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        bool started = run_program(argv, false) >= 0;
        command_ended();
        print_plain("\n");
        if (!started) promptw(0, "Can't start /bin/sh for the command");
        promptw(0, "Press return to continue...");
    }
    set_raw();
    redraw_screen(0);
    tell_disk_changes();
}

// The filter runs first; only when it ends well and leaves its result does
// the block give way to it, so a missing or failing filter changes nothing.
// The lock is held from writing the block until the result is read and the
// scratch files are gone; a failure is told only after that.
void do_macro() {
    if (refused(on_buf, T_TEMP_OPEN | T_READ_ONLY | T_NO_BLOK)) return;
    blok_rec* b = on_buf->blok;
    int key = promptw(0, "test: 0-sort, 1-fmtit [ESC]");
    const char* filter = key == '0' ? "sortit" : key == '1' ? "fmtit" : nullptr;
    if (!filter) return;
    std::string dir = private_dir_name();
    if (!make_private_dir(dir)) {
        promptw(0, ("Refused: " + dir + " is not ours alone").c_str());
        return;
    }
    before_long_wait();  // the edits made just before stay safe while it waits and runs
    int lock = take_filter_lock(dir);
    if (lock < 0) return;
    choose_scratch_files(dir);
    const char* notice = filter_block(b, filter);
    drop_filter_scratch();
    close(lock);
    if (notice) promptw(0, notice);
    redraw_screen(0);
    tell_disk_changes();
}
