// The built editor and the terminal it runs in: --help and --version, no
// terminal at all, standard input or output redirected, and a terminal that
// changes size, in a pseudo-terminal and in a real terminal (tmux).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_driver.h"

namespace {

const char USAGE[] = "usage:\tplissed [-c] [-r] [-v] [+nnn] filename [filename ...]\n";
const char VERSION[] = "PLISSED version 1.0, the folding editor, 2026-12-22\n";
const char BANNER_END[] = "Press ? for help.";

std::string numbered(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}

struct detached_run {
    std::string out, err;
    int status = 0;
};

// Runs the editor in a session of its own, without a controlling terminal,
// standard input empty and standard output and error into pipes.
detached_run run_without_terminal(const std::vector<std::string>& args) {
    int out[2], err[2];
    detached_run r;
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv{const_cast<char*>(PLISSED_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PLISSED_BIN, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    r.out = read_all(out[0]);
    r.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

// The command line answers on standard output wherever it leads, with no
// terminal needed; an editor that needs one and has none says so and ends.
TEST(E2ENoTerminal, CommandLineAnswersAndTheEditorRefusesWithoutATerminal) {
    struct run_case {
        std::vector<std::string> args;
        std::string out;
        bool err_line;
        int status;
    };
    const run_case cases[] = {
        {{"--help"}, USAGE, false, 0},
        {{"--version"}, VERSION, false, 0},
        {{"a.txt", "--help", "b.txt"}, USAGE, false, 0},
        {{"-x"}, std::string("Unknown Switch: -x\n") + USAGE, false, 99},
        {{"--helpme"}, std::string("Unknown Switch: --helpme\n") + USAGE, false, 99},
        {{"f.txt"}, "", true, 1},
        {{}, "", true, 1},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
        detached_run r = run_without_terminal(c.args);
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), c.status);
        EXPECT_EQ(r.out, c.out);
        if (!c.err_line) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);  // one line
    }
}

TEST(E2ERedirected, HelpAndVersionOnATerminalExitZero) {
    for (const char* arg : {"--help", "--version"}) {
        SCOPED_TRACE(arg);
        pty_session s;
        ASSERT_TRUE(pty_start(s, {arg}));
        ASSERT_TRUE(pty_wait_exit(s));
        ASSERT_TRUE(WIFEXITED(s.status));
        EXPECT_EQ(WEXITSTATUS(s.status), 0);
        std::string expected = std::string(arg) == "--help" ? USAGE : VERSION;
        expected.insert(expected.size() - 1, "\r");  // the tty's own line end
        EXPECT_EQ(s.output, expected);
        EXPECT_FALSE(s.altscreen);
    }
}

// Keys and screen come from the terminal when standard input is not one, and
// the screen goes to it when standard output is not one: nothing reaches the
// pipe, not even the farewell.
TEST(E2ERedirected, TheEditorUsesTheTerminalWhenInputOrOutputIsNot) {
    for (bool pipe_out : {false, true}) {
        SCOPED_TRACE(pipe_out ? "plissed f.txt | cat" : "plissed f.txt < /dev/null");
        pty_session s;
        int out[2] = {-1, -1};
        if (pipe_out) {
            ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
            s.stdout_fd = out[1];
        } else {
            s.stdin_path = "/dev/null";
        }
        ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", numbered(100)}}));
        if (pipe_out) close(out[1]);
        ASSERT_TRUE(pty_wait_text(s, BANNER_END));
        EXPECT_TRUE(s.altscreen);
        pty_type(s, "j");  // one key at a time: keys typed ahead are dropped
        EXPECT_TRUE(pty_wait_cursor(s, 1, 0));
        pty_type(s, "J");
        EXPECT_TRUE(pty_wait_text(s, "line 26"));
        EXPECT_TRUE(pty_wait_cursor(s, 1, 0));
        pty_type(s, "Q");
        ASSERT_TRUE(pty_wait_exit(s));
        ASSERT_TRUE(WIFEXITED(s.status));
        EXPECT_EQ(WEXITSTATUS(s.status), 0);
        EXPECT_TRUE(pty_canonical(s));
        EXPECT_FALSE(s.altscreen);
        EXPECT_TRUE(pty_wait_text(s, "Thanks for using PLISSED.", 100));
        if (pipe_out) {
            EXPECT_EQ(read_all(out[0]), "");
            close(out[0]);
        }
    }
}

TEST(E2EResize, ThePtyResizedRedrawsTheWindowAtTheNewSize) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", numbered(100)}}));
    ASSERT_TRUE(pty_wait_text(s, BANNER_END));
    pty_type(s, "20j");
    ASSERT_TRUE(pty_wait_cursor(s, 20, 0));
    pty_type(s, "5l");
    ASSERT_TRUE(pty_wait_cursor(s, 20, 5));

    pty_resize(s, 8, 60);
    ASSERT_TRUE(pty_wait_cursor(s, 6, 5));
    EXPECT_TRUE(pty_wait_text(s, "line 15"));
    EXPECT_EQ(pty_row(s, 0), "line 15");
    EXPECT_EQ(pty_row(s, 6), "line 21");
    EXPECT_EQ(pty_row(s, 7), " (1) LINE:21     FILE:f.txt  COL:6");

    pty_type(s, "b");  // a menu waits while the size changes
    ASSERT_TRUE(pty_wait_cursor(s, 7, 5));
    pty_resize(s, 12, 40);
    ASSERT_TRUE(pty_wait_cursor(s, 11, 5));
    EXPECT_EQ(pty_row(s, 11), "blok-? (Start, End, Box, Norm, Move, Cop");
    EXPECT_EQ(pty_row(s, 0), "line 15");
    EXPECT_EQ(pty_row(s, 10), "line 25");
    pty_type(s, "\x1b");
    ASSERT_TRUE(pty_wait_cursor(s, 6, 5));
    pty_type(s, "J");  // a page is now 11 lines
    EXPECT_TRUE(pty_wait_text(s, "line 36"));
    EXPECT_EQ(pty_row(s, 0), "line 26");
    pty_type(s, "Q");
    ASSERT_TRUE(pty_wait_exit(s));
    EXPECT_EQ(WEXITSTATUS(s.status), 0);
}

// A hang-up while the terminal is too small to draw on still ends the editor.
TEST(E2EResize, AHangUpEndsAnEditorTooSmallToDraw) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, {"f.txt"}, 25, 80, {{"f.txt", numbered(10)}}));
    ASSERT_TRUE(pty_wait_text(s, BANNER_END));
    pty_resize(s, 2, 10);
    ASSERT_TRUE(pty_wait_text(s, "Terminal t"));
    kill(s.pid, SIGHUP);
    ASSERT_TRUE(pty_wait_exit(s));
    ASSERT_TRUE(WIFSIGNALED(s.status));
    EXPECT_EQ(WTERMSIG(s.status), SIGHUP);
    EXPECT_TRUE(pty_canonical(s));
}

// ---- a real terminal: tmux ----

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A process that is gone, or is only a zombie no one reaps; not one of ours,
// so its state is read from /proc.
bool process_ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

void wait_until_ended(int pid) {
    if (pid <= 0) return;
    for (long end = now_ms() + 5000; now_ms() < end && !process_ended(pid);) usleep(10000);
}

// A tmux server of our own with one window; the editor runs in a pane split
// off below, so the pane is as small as a split in daily use.
struct tmux_server {
    std::string dir;
    std::string tmux;

    tmux_server() {
        char tmpl[] = "/tmp/plissed-tmux-XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir + "/tmux.conf") << "set -g status off\n";
        std::ofstream(dir + "/f.txt") << numbered(100);
        tmux = "tmux -S " + dir + "/socket -f " + dir + "/tmux.conf";
    }
    // An editor told to end by the server's end makes a rescue copy of a
    // changed buffer beside its file, or, with the directory gone, in the
    // home: the directory goes only once every pane's process has ended.
    ~tmux_server() {
        std::string pids = query("list-panes -a -F '#{pane_pid}' 2>/dev/null");
        run("kill-server 2>/dev/null");
        for (size_t at = 0, nl; (nl = pids.find('\n', at)) != std::string::npos; at = nl + 1)
            wait_until_ended(atoi(pids.substr(at, nl - at).c_str()));
        std::system(("rm -rf " + dir).c_str());
    }
    int run(const std::string& args) const { return std::system((tmux + " " + args).c_str()); }
    std::string query(const std::string& args) const { return run_output(tmux + " " + args); }

    // The pane's rows, one line each.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        std::string text = query("capture-pane -p -t e.1");
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(text.substr(at, nl - at));
        return out;
    }
    std::string cursor() const { return query("display -p -t e.1 '#{cursor_y},#{cursor_x}'"); }
    std::string size() const { return query("display -p -t e.1 '#{pane_height}x#{pane_width}'"); }

    // Waits until the pane shows exactly these rows and the cursor at (y, x):
    // a state the terminal's own reflow of the old screen cannot fake.
    bool wait_for(const std::vector<std::string>& want, int y, int x) const {
        std::string want_cursor = std::to_string(y) + "," + std::to_string(x) + "\n";
        for (long end = now_ms() + 5000; now_ms() < end; usleep(20000))
            if (rows() == want && cursor() == want_cursor) return true;
        ADD_FAILURE() << "the pane shows\n" << query("capture-pane -p -t e.1") << "cursor " << cursor();
        return false;
    }
};

// Rows of lines first.. of the test file, then the message line.
std::vector<std::string> pane(int first, int text_rows, const std::string& message) {
    std::vector<std::string> rows;
    for (int i = 0; i < text_rows; ++i) rows.push_back("line " + std::to_string(first + i));
    rows.push_back(message);
    return rows;
}

const std::string MENU = "blok-? (Start, End, Box, Norm, Move, Copy, Kill, Unset, Fold, Line <ESC>)";

// The status line the message line shows while it holds no message.
std::string status(int line, int col, char mark = ' ') {
    char text[80];
    std::snprintf(text, sizeof text, "%c(1) LINE:%-5d  FILE:f.txt  COL:%d", mark, line, col);
    return text;
}

TEST(E2ETmux, AnEightRowPaneShowsSevenRowsPagesByThemAndFollowsResizes) {
    if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    tmux_server t;
    ASSERT_EQ(t.run("new-session -d -s e -x 80 -y 25 -c " + t.dir), 0);
    ASSERT_EQ(t.run("split-window -t e -v -l 8 -c " + t.dir + " '" + PLISSED_BIN + " f.txt'"), 0);
    ASSERT_EQ(t.size(), "8x80\n");
    ASSERT_TRUE(t.wait_for(pane(1, 7, "PLISSED 1.0, the folding editor. Press ? for help."), 0, 0));

    t.run("send-keys -t e.1 J");  // a page of seven lines
    ASSERT_TRUE(t.wait_for(pane(8, 7, status(8, 1)), 0, 0));
    t.run("send-keys -t e.1 6j");  // keys typed ahead of a command are dropped
    ASSERT_TRUE(t.wait_for(pane(8, 7, status(14, 1)), 6, 0));
    t.run("send-keys -t e.1 3l");
    ASSERT_TRUE(t.wait_for(pane(8, 7, status(14, 4)), 6, 3));

    t.run("resize-pane -t e.1 -y 12");  // taller: nothing needs to scroll
    ASSERT_TRUE(t.wait_for(pane(8, 11, status(14, 4)), 6, 3));
    t.run("resize-pane -t e.1 -y 4");  // shorter: the cursor's line stays shown
    ASSERT_TRUE(t.wait_for(pane(12, 3, status(14, 4)), 2, 3));
    t.run("resize-pane -t e.1 -y 9");
    ASSERT_TRUE(t.wait_for(pane(12, 8, status(14, 4)), 2, 3));

    t.run("send-keys -t e.1 b");  // a menu waits across resizes
    ASSERT_TRUE(t.wait_for(pane(12, 8, MENU), 8, 5));
    t.run("resize-window -t e -x 50 -y 20");  // narrower, the pane as tmux lays it out
    std::string size = t.size();
    int height = atoi(size.c_str());
    ASSERT_EQ(size, std::to_string(height) + "x50\n");
    ASSERT_GE(height, 4);
    ASSERT_TRUE(t.wait_for(pane(12, height - 1, MENU.substr(0, 50)), height - 1, 5));

    t.run("resize-pane -t e.1 -y 2");  // too small to draw on
    ASSERT_TRUE(t.wait_for({"Terminal too small", ""}, 0, 18));
    t.run("resize-pane -t e.1 -y 6");
    ASSERT_TRUE(t.wait_for(pane(12, 5, MENU.substr(0, 50)), 5, 5));
    t.run("send-keys -t e.1 Escape");
    ASSERT_TRUE(t.wait_for(pane(12, 5, status(14, 4)), 2, 3));

    // Typing in insert mode across a resize.
    const std::string insert_msg =
        std::string("Insert mode (^p-toggle auto indent). <ESC> when done.").substr(0, 50);
    t.run("send-keys -t e.1 i");
    ASSERT_TRUE(t.wait_for(pane(12, 5, insert_msg), 2, 3));
    t.run("send-keys -t e.1 ab");
    std::vector<std::string> typed = pane(12, 5, insert_msg);
    typed[2] = "linabe 14";
    ASSERT_TRUE(t.wait_for(typed, 2, 5));
    t.run("resize-pane -t e.1 -y 8");
    typed = pane(12, 7, insert_msg);
    typed[2] = "linabe 14";
    ASSERT_TRUE(t.wait_for(typed, 2, 5));
    t.run("send-keys -t e.1 c Escape");
    typed[2] = "linabce 14";
    typed[7] = status(14, 7, '*');
    ASSERT_TRUE(t.wait_for(typed, 2, 6));
}

}  // namespace
