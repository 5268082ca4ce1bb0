// The pseudo-terminal driver: forkpty, a libvterm screen, and a pump that
// keeps draining the master so the program never blocks on a full pty.
#include "pty_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "terminal.h"

namespace {

// Deadlines are built on the monotonic clock, so a change of the system's time neither cuts a wait
// short nor stretches it. 2 s and 345678901 ns give 2345.
long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* s = static_cast<pty_session*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) s->altscreen = val->boolean != 0;
    return 1;
}

// The callback table is shared by the sessions: the one concerned arrives as the user pointer that
// pty_start registers. libvterm keeps a pointer to the table, so it must outlive every screen.
VTermScreenCallbacks screen_callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = on_termprop;
    return cb;
}();

// Terminal replies (cursor reports and the like) go back to the program.
void forward_replies(pty_session& s) {
    char buf[256];
    size_t n;
    // A program that asks for the cursor position may block until the answer comes, so the replies
    // are drained after each chunk that read_some feeds to the screen.
    while ((n = vterm_output_read(s.vt, buf, sizeof buf)) > 0) {
        ssize_t ignored = write(s.master, buf, n);
        (void)ignored;
    }
}

void reap(pty_session& s) {
    // Once reaped, the pid may be given to another process, and waitpid with -1 would take any
    // child; both cases stop here.
    if (s.exited || s.pid < 0) return;
    int st;
    if (waitpid(s.pid, &st, WNOHANG) == s.pid) {
        s.exited = true;
        s.status = st;
    }
}

// Reads what is there now, waiting at most wait_ms for it; false at the end.
bool read_some(pty_session& s, int wait_ms) {
    pollfd p{s.master, POLLIN, 0};
    // A quiet pty is not its end: a timeout returns true and the caller tries again.
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(s.master, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // On Linux the master's read fails with EIO once the other side is closed, so an error counts
    // as the end just like 0 bytes.
    if (n <= 0) return false;
    s.output.append(buf, size_t(n));
    vterm_input_write(s.vt, buf, size_t(n));
    forward_replies(s);
    return true;
}

std::string utf8(uint32_t c) {
    std::string out;
    utf8_to(out, c);
    return out;
}

std::string make_scratch_dir() {
    char tmpl[] = "/tmp/plissed-e2e-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

termios pty_termios(const pty_session& s) {
    termios t{};
    tcgetattr(s.master, &t);
    return t;
}

[[noreturn]] void exec_editor(const std::vector<std::string>& args, const std::string& program) {
    const char* path = program.empty() ? PLISSED_BIN : program.c_str();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path, argv.data());
    // _exit leaves out the exit handlers and stdio buffers this child has copied from the test
    // program.
    _exit(127);
}

// In the pty's session leader: the editor runs as a job in a process group
// of its own, in the foreground (it starts only once it is there), and this
// process waits through its stops and ends as it ends.
[[noreturn]] void act_as_shell(const std::vector<std::string>& args, const std::string& program) {
    // The pipe holds the editor back until it owns the terminal. If this process dies first, the
    // read meets end of file and the editor's child leaves with 126.
    int ready[2];
    if (pipe(ready) != 0) _exit(126);
    pid_t editor = fork();
    if (editor < 0) _exit(126);
    if (editor == 0) {
        setpgid(0, 0);
        char b;
        close(ready[1]);
        if (read(ready[0], &b, 1) != 1) _exit(126);
        exec_editor(args, program);
    }
    // Both sides set the group, since either may run first after the fork and tcsetpgrp needs the
    // group to exist.
    setpgid(editor, editor);
    // Ignored after the fork on purpose: an ignored signal stays ignored through exec, and the
    // editor should not inherit that.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(0, editor);
    ssize_t ignored = write(ready[1], "x", 1);
    (void)ignored;
    int st = 0;
    while (waitpid(editor, &st, WUNTRACED) == editor && WIFSTOPPED(st)) {
    }
    // Dying of the same signal gives reap the wait status the editor had: an editor killed by
    // SIGTERM shows as SIGTERM in status, not as an exit code.
    if (WIFSIGNALED(st)) {
        signal(WTERMSIG(st), SIG_DFL);
        raise(WTERMSIG(st));
    }
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 126);
}

}  // namespace

pty_session::~pty_session() {
    if (pid > 0 && !exited) {
        // The editor must be looked up while the master is still open, as a job's group is read
        // from it. It is killed separately because killing the waiting parent would not end it.
        pid_t editor = pty_editor(*this);
        if (editor > 0 && editor != pid) kill(editor, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (vt) vterm_free(vt);
    // A directory taken from in_dir belongs to another session, so it is not removed here.
    if (!dir.empty() && in_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

bool pty_start(pty_session& s, const std::vector<std::string>& args, int rows, int cols,
               const std::vector<std::pair<std::string, std::string>>& files) {
    s.rows = rows;
    s.cols = cols;
    s.dir = s.in_dir.empty() ? make_scratch_dir() : s.in_dir;
    if (s.dir.empty()) return false;
    for (const auto& [name, text] : files) {
        std::ofstream f(s.dir + "/" + name, std::ios::binary);
        f << text;
        if (!f) return false;
    }
    s.vt = vterm_new(rows, cols);
    vterm_set_utf8(s.vt, 1);
    s.screen = vterm_obtain_screen(s.vt);
    vterm_screen_enable_altscreen(s.screen, 1);
    // The session's address is handed to libvterm, so the session must stay where it is while the
    // screen lives.
    vterm_screen_set_callbacks(s.screen, &screen_callbacks, &s);
    vterm_screen_reset(s.screen, 1);

    winsize ws{};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    s.pid = forkpty(&s.master, nullptr, nullptr, &ws);
    if (s.pid < 0) return false;
    // The child either execs or exits, so it does not return into the test. Setup failures leave
    // with 126, which the test sees as the exit status, since pty_start itself has already
    // returned true.
    if (s.pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(126);
        if (!s.stdin_path.empty()) {
            int in = open(s.stdin_path.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) _exit(126);
        }
        if (s.stdout_fd >= 0 && dup2(s.stdout_fd, 1) < 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("NO_COLOR");
        if (s.as_job) act_as_shell(args, s.program);
        exec_editor(args, s.program);
    }
    return true;
}

void pty_pump(pty_session& s, int ms) {
    long end = now_ms() + ms;
    for (;;) {
        long left = end - now_ms();
        if (left <= 0) return;
        // Slices of at most 20 ms let reap notice the end soon: with 50 ms and a silent program,
        // the waits are about 20, 20 and 10.
        bool more = read_some(s, int(left < 20 ? left : 20));
        reap(s);
        // Both are needed: a program already reaped may have left output unread, and a closed pty
        // may come before its process can be reaped.
        if (!more && s.exited) return;
    }
}

// Pumps in small steps until done() holds or the time is up.
template <typename F>
bool pump_until(pty_session& s, int timeout_ms, F done) {
    long end = now_ms() + timeout_ms;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (now_ms() > end) return false;
        pty_pump(s, 10);
    }
    return true;
}

bool pty_wait_text(pty_session& s, const std::string& text, int timeout_ms) {
    return pump_until(s, timeout_ms, [&] {
        // Rows are searched one by one, so a text wrapped over two rows is not found.
        for (int r = 0; r < s.rows; r++)
            if (pty_row(s, r).find(text) != std::string::npos) return true;
        return false;
    });
}

bool pty_wait_raw(pty_session& s, int timeout_ms) {
    return pump_until(s, timeout_ms, [&] { return !pty_canonical(s); });
}

bool pty_wait_cursor(pty_session& s, int row, int col, int timeout_ms) {
    return pump_until(s, timeout_ms, [&] { return pty_cursor_row(s) == row && pty_cursor_col(s) == col; });
}

bool pty_wait_exit(pty_session& s, int timeout_ms) {
    if (!pump_until(s, timeout_ms, [&] { return s.exited; })) return false;
    // The wait stops as soon as the process is reaped, when its last words may still be unread;
    // tests that look at output or the screen need them.
    pty_pump(s, 50);  // what is still in the pty
    return true;
}

void pty_type(pty_session& s, const std::string& bytes) {
    ssize_t ignored = write(s.master, bytes.data(), bytes.size());
    (void)ignored;
}

void pty_resize(pty_session& s, int rows, int cols) {
    s.rows = rows;
    s.cols = cols;
    vterm_set_size(s.vt, rows, cols);
    winsize ws{};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    // The kernel sends SIGWINCH to the foreground process group when the size changes. The redraw
    // is read by a later pump, into a model that already has the new size.
    ioctl(s.master, TIOCSWINSZ, &ws);
}

void pty_feed(pty_session& s, const std::string& bytes) {
    // These bytes go neither to the program nor into output, and any reply they cause waits until
    // read_some next reads something.
    vterm_input_write(s.vt, bytes.data(), bytes.size());
}

// The editor leads its own group, so the group's id is its pid. Until act_as_shell has handed the
// terminal over, this can still be the parent's pid.
pid_t pty_editor(const pty_session& s) { return s.as_job ? tcgetpgrp(s.master) : s.pid; }

namespace {

// The state letter of a process in /proc: T when stopped.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // counts: "12 (a) b) T 1" gives T.
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace

bool pty_wait_state(pty_session& s, pid_t pid, char state) {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (process_state(pid) == state) return true;
        pty_pump(s, 10);
    }
    return false;
}

bool pty_canonical(const pty_session& s) { return (pty_termios(s).c_lflag & ICANON) != 0; }

bool pty_echo(const pty_session& s) { return (pty_termios(s).c_lflag & ECHO) != 0; }

static VTermPos cursor_pos(const pty_session& s) {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
    return pos;
}

int pty_cursor_row(const pty_session& s) { return cursor_pos(s).row; }

int pty_cursor_col(const pty_session& s) { return cursor_pos(s).col; }

std::string pty_row_full(const pty_session& s, int r) {
    std::string line;
    for (int c = 0; c < s.cols; c++) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(s.screen, VTermPos{r, c}, &cell);
        // An empty cell becomes a blank to keep the columns in place. Other characters may take
        // several bytes, so a byte offset in the line is not necessarily a column.
        line += cell.chars[0] ? utf8(cell.chars[0]) : std::string(" ");
    }
    return line;
}

std::string pty_row(const pty_session& s, int r) {
    std::string line = pty_row_full(s, r);
    size_t end = line.find_last_not_of(' ');
    return end == std::string::npos ? "" : line.substr(0, end + 1);
}
