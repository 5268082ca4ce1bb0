// Hand-run benchmark of searching and marks: plissed and vim side by side,
// each in a 25x80 pseudo-terminal, on one 1,000,000-line C-like file.
//   S3   '/' and a word found only on the last line, typed from the first line,
//        until the match shows (vim: '/word' Enter)
//   S3b  ^N on the word under the cursor, next found 500,000 lines down
//        (vim: '*')
//   M1   going to a mark 900,000 lines down after lines were inserted above it,
//        so the mark's line must be looked for (vim: "'a" after inserting lines)
//   R    a full redraw ('u', vim ^L): the fixed cost of showing a new window
// Each is the time from sending the keys to the needle showing on the
// terminal; the file is opened once per run and the keys before the timed
// ones are answered first. See bench/README.md.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int LINES = 1000000;
constexpr int MID_LINE = 500000;   // the word's next occurrence (0-based)
constexpr int MARK_LINE = 900000;  // the marked line (0-based)
constexpr double STEP_TIMEOUT_S = 120;

const std::string FIRST_MARK = "/*bench_first_line*/";
const std::string MID_MARK = "/*bench_mid_line*/";
const std::string MARK_MARK = "/*bench_mark_line*/";
const std::string LAST_MARK = "/*bench_last_line*/";
const std::string WORD = "needle_word_xyz";

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

constexpr const char* STATEMENTS[] = {
    "int value = compute_next(state, index) + offset;",
    "if (value > limit) {",
    "buffer[index] = (char)(value & 0xff);",
    "for (i = 0; i < count; i++) {",
    "total += table[i] * weight;  /* running sum */",
    "return result;",
    "}",
    "state->flags |= FLAG_DIRTY;",
    "printf(\"%d items\\n\", count);",
    "while (node != NULL && node->key != key)",
};

// Functions of 40 lines with indented bodies; the word on the first line and
// again on MID_LINE, and the needles on their lines.
std::string c_like_file() {
    std::string out;
    out.reserve(static_cast<size_t>(LINES) * 62);
    unsigned seed = 12345;
    out += WORD + " " + FIRST_MARK + "\n";
    for (int n = 1; n < LINES - 1; ++n) {
        seed = seed * 1103515245u + 12345u;
        unsigned r = seed >> 8;
        if (n == MID_LINE) {
            out += "    " + WORD + " " + MID_MARK + "\n";
            continue;
        }
        if (n == MARK_LINE) {
            out += "    " + MARK_MARK + "\n";
            continue;
        }
        if (n % 40 == 1) {
            out += "static int function_" + std::to_string(n) + "(struct state *state, int index)\n";
            continue;
        }
        if (n % 40 == 2 || n % 40 == 0) {
            out += n % 40 == 2 ? "{\n" : "}\n";
            continue;
        }
        out.append(1 + r % 4, '\t');
        out += STATEMENTS[(r >> 8) % 10];
        out += "  /* line " + std::to_string(n) + " */\n";
    }
    out += LAST_MARK + "\n";
    return out;
}

// How a program starts and leaves.
struct editor {
    const char* name;
    std::vector<std::string> argv;
    std::string quit;
};

// A program's keys for one scenario: answered one by one first, then timed.
struct keys_for {
    std::vector<std::string> setup;
    std::string timed;
};

struct session {
    pid_t pid = -1;
    int fd = -1;
    std::string tail;  // the end of the output, for needles split across reads
};

// Reads what is there within timeout_ms; bytes read, 0 when quiet, -1 when closed.
long pump(session& s, int timeout_ms, std::string* got) {
    struct pollfd p = {s.fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) return 0;
    if (r <= 0) return r == 0 ? 0 : -1;
    char buf[65536];
    ssize_t n = read(s.fd, buf, sizeof buf);
    if (n <= 0) return -1;
    if (got) got->assign(buf, static_cast<size_t>(n));
    return n;
}

bool wait_for(session& s, const std::string& needle) {
    auto t0 = clock_type::now();
    std::string got;
    while (seconds_since(t0) < STEP_TIMEOUT_S) {
        long n = pump(s, 100, &got);
        if (n < 0) return false;
        if (n == 0) continue;
        s.tail += got;
        if (s.tail.find(needle) != std::string::npos) {
            s.tail.clear();
            return true;
        }
        if (s.tail.size() > needle.size()) s.tail.erase(0, s.tail.size() - needle.size());
    }
    return false;
}

// Waits until the program has been quiet for quiet_ms.
void settle(session& s, int quiet_ms) {
    auto t0 = clock_type::now();
    while (pump(s, quiet_ms, nullptr) > 0 && seconds_since(t0) < STEP_TIMEOUT_S) {
    }
    s.tail.clear();
}

void send(session& s, const std::string& keys) {
    if (write(s.fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::perror("write to pty");
}

session start(const editor& ed, const fs::path& file) {
    session s;
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    s.pid = forkpty(&s.fd, nullptr, nullptr, &ws);
    if (s.pid < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (s.pid == 0) {
        setenv("TERM", "xterm", 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return s;
}

void finish(session& s, const editor& ed) {
    send(s, ed.quit);
    auto t0 = clock_type::now();
    while (pump(s, 100, nullptr) >= 0 && seconds_since(t0) < 10) {
    }
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    close(s.fd);
}

// One run: open, answer the setup keys, then time keys until needle shows.
// Negative when a step failed or timed out.
double timed(const editor& ed, const fs::path& file, const keys_for& k, const std::string& needle) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) settle(s, 300);
    for (const std::string& key : k.setup) {
        if (!ok) break;
        send(s, key);
        settle(s, 200);
    }
    double t = -1;
    if (ok) {
        auto t0 = clock_type::now();
        send(s, k.timed);
        if (wait_for(s, needle)) t = seconds_since(t0);
    }
    finish(s, ed);
    return t;
}

double median(int reps, const editor& ed, const fs::path& file, const keys_for& k,
              const std::string& needle) {
    std::vector<double> all;
    for (int i = 0; i < reps; ++i) {
        double t = timed(ed, file, k, needle);
        if (t < 0) return -1;
        all.push_back(t);
    }
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
}

void print_row(const char* what, double p, double v, double target) {
    if (p < 0 || v < 0) {
        std::printf("%-44s a run failed or timed out\n", what);
        return;
    }
    double ratio = v > 0 ? p / v : 0;
    std::printf("%-44s %9.2f ms %9.2f ms %7.2f", what, p * 1e3, v * 1e3, ratio);
    if (target > 0) std::printf("   <= %.2f %s", target, ratio <= target ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const editor plissed = {"plissed", {PLISSED_BIN}, "Q"};
    const editor vim = {"vim", {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"}, "\x1b:q!\r"};
    std::string mark_line = std::to_string(MARK_LINE + 1);
    std::string forty_lines_above = "I";
    for (int i = 0; i < 40; ++i) forty_lines_above += i ? "\rinserted line" : "inserted line";
    forty_lines_above += "\x1b";

    struct scenario {
        const char* what;
        keys_for p, v;
        std::string needle;
        double target;  // 0: none set
    };
    const scenario scenarios[] = {
        {"S3  / word on the last line", {{}, "/bench_last_line"}, {{}, "/bench_last_line\r"}, LAST_MARK, 0.4},
        {"S3b ^N, next 500,000 lines down", {{}, "\x0e"}, {{}, "*"}, MID_MARK, 0},
        // 40 lines typed in above the mark move it, so its line must be
        // walked to.
        {"M1  mark 900,000 lines down, 40 lines inserted above",
         {{"g", mark_line + "\r", "msa", "\x1b[H", forty_lines_above}, "mga"},
         {{":" + mark_line + "\r", "ma", "gg", "40Oinserted line\x1b"}, "'a"},
         MARK_MARK,
         0},
        {"R   full redraw of the first screen", {{}, "u"}, {{}, "\x0c"}, FIRST_MARK, 0},
    };

    char tmpl[] = "/tmp/bench-search-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path dir = tmpl;
    fs::path big = dir / "big.c";
    {
        std::string text = c_like_file();
        FILE* f = std::fopen(big.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
            std::perror(big.c_str());
            return 1;
        }
    }

    std::printf("plissed: %s\nvim:     %s\n", PLISSED_BIN, vim_path);
    std::printf("file: %d lines, %.1f MB; median of %d runs; time from the keys to the needle\n\n", LINES,
                fs::file_size(big) / 1e6, reps);
    std::printf("%-44s %12s %12s %7s   %s\n", "", "plissed", "vim", "ratio", "target");

    for (const scenario& sc : scenarios) {
        double p = median(reps, plissed, big, sc.p, sc.needle);
        double v = median(reps, vim, big, sc.v, sc.needle);
        print_row(sc.what, p, v, sc.target);
    }

    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfile kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
