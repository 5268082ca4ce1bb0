// The real tty behind the terminal layer: standard input and output, or the
// controlling terminal when either is redirected; bytes with a time limit, the
// size from the kernel and word of its changes, and raw mode. Whatever way the
// process ends, a tty left in raw mode on the alternate screen is put back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "port.h"

namespace {

// The tty as we found it. raw and ending are read by the signal handlers.
struct tty_state {
    int in_fd = 0;                      // where keys come from
    int out_fd = 1;                     // where the screen goes
    termios saved{};                    // termios found before the first raw mode
    bool saved_ok = false;              // saved holds a real tty's settings
    volatile sig_atomic_t raw = 0;      // raw mode is on and must be undone
    volatile sig_atomic_t ending = 0;   // a signal to end arrived: the editor must end
    volatile sig_atomic_t stop = 0;     // SIGTSTP arrived: give the terminal back, then stop
    volatile sig_atomic_t resumed = 0;  // SIGCONT arrived: the terminal may have been changed
    int wake[2] = {-1, -1};             // the signal handlers wake the key wait through this pipe
    bool hooks_installed = false;       // exit and signal handlers are in place
    unsigned char in[4096] = {};        // bytes read from the terminal, not yet handed out
    int in_at = 0;                      // the next of them
    int in_len = 0;                     // how many there are
};
tty_state tty;

constexpr char RESTORE[] = "\x1b[0m\x1b[?25h\x1b[?2004l\x1b[?1049l";
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
// These end the editor only once its unsaved text is safe, which is done
// from the key loop, not here: a save under way is finished first, so no
// file is left half written. Ctrl-C and Ctrl-\ are keys in raw mode, so an
// interrupt or quit signal comes from outside, like a terminate.
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// Async-signal-safe: write and tcsetattr only.
void restore_tty() {
    if (!tty.raw) return;
    tty.raw = 0;
    ssize_t ignored = write(tty.out_fd, RESTORE, sizeof RESTORE - 1);
    (void)ignored;
    if (tty.saved_ok) tcsetattr(tty.in_fd, TCSANOW, &tty.saved);
}

// Restores the tty, then lets the signal do what it would have done, so the
// exit status tells the truth.
void on_fatal_signal(int sig) {
    restore_tty();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Async-signal-safe: a byte that wakes a waiting poll.
void wake_key_wait() {
    if (tty.wake[1] < 0) return;
    int saved_errno = errno;
    ssize_t ignored = write(tty.wake[1], "x", 1);
    (void)ignored;
    errno = saved_errno;
}

void on_ending_signal(int sig) {
    tty.ending = sig;
    wake_key_wait();
}

// The stop itself waits for the key loop, which gives the terminal back first.
void on_job_signal(int sig) {
    if (sig == SIGTSTP)
        tty.stop = 1;
    else
        tty.resumed = 1;
    wake_key_wait();
}

void catch_signal(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void install_hooks() {
    atexit(restore_tty);
    if (pipe2(tty.wake, O_CLOEXEC | O_NONBLOCK) != 0) tty.wake[0] = tty.wake[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : FATAL_SIGNALS) sigaction(sig, &sa, nullptr);
    sa.sa_handler = on_ending_signal;
    for (int sig : ENDING_SIGNALS) sigaction(sig, &sa, nullptr);
    // Restarted, so that a wait for an outside command that was stopped and
    // continued with the editor goes on.
    catch_signal(SIGTSTP, on_job_signal, SA_RESTART);
    catch_signal(SIGCONT, on_job_signal, SA_RESTART);
    tty.hooks_installed = true;
}

// A size change is noted by a byte in this pipe, so a wait for a key that
// starts after the signal still sees it.
int winch_pipe[2] = {-1, -1};

void on_winch(int) {
    int saved_errno = errno;
    char b = 0;
    ssize_t ignored = write(winch_pipe[1], &b, 1);
    (void)ignored;
    errno = saved_errno;
}

void watch_size() {
    if (winch_pipe[0] >= 0 || pipe2(winch_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
}

void drain(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

// Several changes while busy are one redraw.
void drain_size_changes() { drain(winch_pipe[0]); }

// Caught rather than ignored, so that a command started meanwhile gets the
// default action back when it execs.
void keyboard_signal_for_command(int) {}

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// A stop asked for comes before a continue that has nothing to follow up.
int job_event() {
    if (tty.stop) return PORT_STOP;
    if (!tty.resumed) return 0;
    tty.resumed = 0;
    return PORT_CONTINUED;
}

// Waits for input: 1 when a byte can be read, -1 on a timeout or when the
// editor must end. A wait without a limit also ends, with PORT_RESIZED, when
// the size changes, and with PORT_STOP or PORT_CONTINUED for a stop or a
// continue; a short one (inside a key's sequence) leaves those for the next
// wait.
int wait_input(int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (tty.ending) return -1;
        if (int event = timeout_ms < 0 ? job_event() : 0) return event;
        int size_fd = timeout_ms < 0 ? winch_pipe[0] : -1;
        pollfd p[3] = {{tty.in_fd, POLLIN, 0}, {tty.wake[0], POLLIN, 0}, {size_fd, POLLIN, 0}};
        int left = timeout_ms < 0 ? -1 : int(deadline - now_ms());
        if (timeout_ms >= 0 && left < 0) left = 0;
        int n = poll(p, 3, left);
        if (tty.ending) return -1;
        if (n > 0 && (p[2].revents & POLLIN)) {
            drain_size_changes();
            return PORT_RESIZED;
        }
        if (n > 0 && (p[1].revents & POLLIN)) drain(tty.wake[0]);
        if (n > 0 && p[0].revents) return 1;
        if (n > 0) continue;
        if (n == 0) return -1;
        if (errno != EINTR) return 1;  // let read report the trouble
    }
}

void write_all(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        bytes += w;
        n -= size_t(w);
    }
}

}  // namespace

// With standard input or output redirected (a file, a pipe, /dev/null) the
// keys and the screen are the controlling terminal's.
bool port_open() {
    if (!isatty(0) || !isatty(1)) {
        int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        tty.in_fd = tty.out_fd = fd;
    }
    watch_size();
    return true;
}

void port_write(const char* bytes, size_t n) { write_all(tty.out_fd, bytes, n); }

void port_write_std(int fd, const char* bytes, size_t n) { write_all(fd, bytes, n); }

// The terminal gone (end of input, a failing read) is a hang-up. Bytes are
// read as many at a time as are there, so a long paste costs few calls.
int port_read(int timeout_ms) {
    if (tty.ending) return -1;
    if (tty.in_at < tty.in_len) return tty.in[tty.in_at++];
    int ready = wait_input(timeout_ms);
    if (ready != 1) return ready;
    for (;;) {
        ssize_t r = read(tty.in_fd, tty.in, sizeof tty.in);
        if (r > 0) {
            tty.in_at = 1;
            tty.in_len = static_cast<int>(r);
            return tty.in[0];
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
            ready = wait_input(timeout_ms);
            if (ready != 1) return ready;
            continue;
        }
        tty.ending = SIGHUP;
        return -1;
    }
}

int port_ending() { return tty.ending; }

void port_size(int* rows, int* cols) {
    winsize ws{};
    if (ioctl(tty.out_fd, TIOCGWINSZ, &ws) != 0 && ioctl(tty.in_fd, TIOCGWINSZ, &ws) != 0) {
        *rows = 0;
        *cols = 0;
        return;
    }
    *rows = ws.ws_row;
    *cols = ws.ws_col;
}

// Raw: no echo, no line editing, no signals or flow control from keys, no
// CR/LF translation either way; read() returns as soon as one byte is there.
// The settings found at the first call are the ones every exit puts back,
// whatever a shell run in between left behind.
void port_raw(int on) {
    if (!on) {
        if (tty.raw && tty.saved_ok) tcsetattr(tty.in_fd, TCSADRAIN, &tty.saved);
        tty.raw = 0;
        return;
    }
    if (tty.raw) return;
    if (!tty.hooks_installed) install_hooks();
    if (!tty.saved_ok) tty.saved_ok = tcgetattr(tty.in_fd, &tty.saved) == 0;
    if (tty.saved_ok) {
        termios t = tty.saved;
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(tty.in_fd, TCSADRAIN, &t);
    }
    tty.raw = 1;
}

void port_command_signals(int on) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on ? keyboard_signal_for_command : tty.hooks_installed ? on_ending_signal : SIG_DFL;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    if (tty.hooks_installed) catch_signal(SIGTSTP, on ? SIG_DFL : on_job_signal, SA_RESTART);
}

// The default action, taken while no handler can intervene; the continue's
// own flag is spent by the stop it ends.
void port_stop() {
    tty.stop = 0;
    catch_signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    catch_signal(SIGTSTP, on_job_signal, SA_RESTART);
    tty.resumed = 0;
}

void port_child_terminal() {
    if (tty.in_fd != 0 && !isatty(0)) dup2(tty.in_fd, 0);
    if (tty.out_fd != 1 && !isatty(1)) dup2(tty.out_fd, 1);
}

namespace {

// Outside the terminal's foreground group the call would stop the caller
// with SIGTTOU; that is held off for it.
void set_foreground(pid_t group) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(tty.in_fd, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Only interrupts the wait for a child.
void on_child_signal(int) {}

}  // namespace

bool port_holds_terminal() { return tcgetpgrp(tty.in_fd) == getpgrp(); }

void port_give_terminal(pid_t job) { set_foreground(job); }

void port_take_terminal() { set_foreground(getpgrp()); }

// The child's end and the signals to end are blocked but while sigsuspend
// sleeps, so neither can slip in between the look and the sleep.
int port_wait_child(pid_t pid, int* status) {
    struct sigaction child_action {}, old_action {};
    child_action.sa_handler = on_child_signal;
    sigemptyset(&child_action.sa_mask);
    sigaction(SIGCHLD, &child_action, &old_action);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    for (int sig : ENDING_SIGNALS) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    int result = 0;
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) result = 1;
        if (r < 0 && errno != EINTR) result = -1;
        if (result != 0 || tty.ending) break;
        sigsuspend(&old);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGCHLD, &old_action, nullptr);
    return result;
}
