// The real tty behind the terminal layer: standard input and output, or the
// controlling terminal when either is redirected; bytes with a time limit, the
// size from the kernel and word of its changes, and raw mode. Whatever way the
// process ends, a tty left in raw mode on the alternate screen is put back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "port.h"

namespace {

// The tty as we found it. raw and ending are read by the signal handlers.
struct tty_state {
    int in_fd = 0;                     // where keys come from
    int out_fd = 1;                    // where the screen goes
    termios saved{};                   // termios found before the first raw mode
    bool saved_ok = false;             // saved holds a real tty's settings
    volatile sig_atomic_t raw = 0;     // raw mode is on and must be undone
    volatile sig_atomic_t ending = 0;  // SIGHUP or SIGTERM arrived: the editor must end
    int wake[2] = {-1, -1};            // the ending handler wakes the key wait through this pipe
    bool hooks_installed = false;      // exit and signal handlers are in place
};
tty_state tty;

constexpr char RESTORE[] = "\x1b[0m\x1b[?25h\x1b[?2004l\x1b[?1049l";
constexpr int FATAL_SIGNALS[] = {SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
// These end the editor only once its unsaved text is safe, which is done
// from the key loop, not here.
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGTERM};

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

// Async-signal-safe: the flag, and a byte that wakes a waiting poll.
void on_ending_signal(int sig) {
    tty.ending = sig;
    if (tty.wake[1] >= 0) {
        ssize_t ignored = write(tty.wake[1], "x", 1);
        (void)ignored;
    }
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

// Several changes while busy are one redraw.
void drain_size_changes() {
    char buf[64];
    while (read(winch_pipe[0], buf, sizeof buf) > 0) {
    }
}

// Caught rather than ignored, so that a command started meanwhile gets the
// default action back when it execs.
void keyboard_signal_for_command(int) {}

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Waits for input: 1 when a byte can be read, -1 on a timeout or when the
// editor must end. A wait without a limit also ends, with PORT_RESIZED, when
// the size changes; a short one (inside a key's sequence) leaves that for the
// next wait.
int wait_input(int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (tty.ending) return -1;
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
        if (n > 0) return 1;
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

// The terminal gone (end of input, a failing read) is a hang-up.
int port_read(int timeout_ms) {
    int ready = wait_input(timeout_ms);
    if (ready != 1) return ready;
    for (;;) {
        unsigned char b;
        ssize_t r = read(tty.in_fd, &b, 1);
        if (r == 1) return b;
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
    sa.sa_handler = on ? keyboard_signal_for_command : tty.hooks_installed ? on_fatal_signal : SIG_DFL;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
}

void port_child_terminal() {
    if (tty.in_fd != 0 && !isatty(0)) dup2(tty.in_fd, 0);
    if (tty.out_fd != 1 && !isatty(1)) dup2(tty.out_fd, 1);
}
