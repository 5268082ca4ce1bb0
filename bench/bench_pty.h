// What the hand-run benchmarks share: programs driven in a pseudo-terminal
// whose output is read and counted, and a generated C-like text.
#pragma once
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

inline constexpr const char* FIRST_MARK = "/*bench_first_line*/";
inline constexpr const char* LAST_MARK = "/*bench_last_line*/";
inline constexpr double STEP_TIMEOUT_S = 120;

// One program running in a pseudo-terminal.
struct session {
    pid_t pid = -1;
    int fd = -1;
    clock_type::time_point start;
    long long bytes = 0;             // everything the program wrote to the terminal
    std::string tail;                // the end of the output, for needles split across reads
    clock_type::time_point last_io;  // when the last byte came
};

inline double seconds_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

inline double seconds_since(clock_type::time_point t) { return seconds_between(t, clock_type::now()); }

inline constexpr const char* STATEMENTS[] = {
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

// Line n of a C-like text made of 40-line functions, when it is a function's
// head or one of its braces; false for a body line.
inline bool function_frame(int n, std::string& out) {
    if (n % 40 == 1) {
        out += "static int function_" + std::to_string(n) + "(struct state *state, int index)\n";
        return true;
    }
    if (n % 40 != 2 && n % 40 != 0) return false;
    out += n % 40 == 2 ? "{\n" : "}\n";
    return true;
}

// A deterministic C-like text: functions with nested blocks, indented by tabs,
// by spaces, and by tabs followed by spaces.
inline std::string c_like_file(int lines) {
    std::string out;
    out.reserve(static_cast<size_t>(lines) * 62);
    unsigned seed = 12345;
    out += FIRST_MARK;
    out += '\n';
    for (int n = 1; n < lines - 1; ++n) {
        seed = seed * 1103515245u + 12345u;
        unsigned r = seed >> 8;
        if (function_frame(n, out)) continue;
        int depth = 1 + static_cast<int>(r % 4);
        switch ((r >> 4) % 3) {
            case 0:
                out.append(depth, '\t');
                break;
            case 1:
                out.append(depth * 4, ' ');
                break;
            default:
                out.append(depth / 2 + 1, '\t');
                out.append(4, ' ');
                break;
        }
        out += STATEMENTS[(r >> 8) % 10];
        out += "  /* line " + std::to_string(n);
        out += (r >> 12) % 3 == 0 ? ": keep in step with the table above */" : " */";
        out += '\n';
    }
    out += LAST_MARK;
    out += '\n';
    return out;
}

// A fresh directory under /tmp for the generated files. The programs
// started from now on keep their state (plissed's crash journals) in it too,
// so a run that is cut short leaves nothing in the user's state directory.
inline fs::path scratch_dir(const char* name) {
    std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    setenv("XDG_STATE_HOME", (tmpl + "/state").c_str(), 1);
    return tmpl;
}

inline void write_file(const fs::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Starts args[0] with the rest as its arguments in a 25x80 pseudo-terminal,
// with TERM=xterm and the given variables set.
inline session start_program(const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    session s;
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    s.start = clock_type::now();
    s.pid = forkpty(&s.fd, nullptr, nullptr, &ws);
    if (s.pid < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (s.pid == 0) {
        setenv("TERM", "xterm", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return s;
}

// Reads what is there within timeout_ms; the byte count, 0 on a quiet
// timeout, -1 when the terminal has closed.
inline long pump(session& s, int timeout_ms, std::string* got) {
    struct pollfd p = {s.fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) return 0;
    if (r <= 0) return r == 0 ? 0 : -1;
    char buf[65536];
    ssize_t n = read(s.fd, buf, sizeof buf);
    if (n <= 0) return -1;
    s.bytes += n;
    s.last_io = clock_type::now();
    if (got) got->assign(buf, static_cast<size_t>(n));
    return n;
}

// Reads until the output shows needle; false on timeout or end of output.
inline bool wait_for(session& s, const std::string& needle) {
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

inline void send(session& s, const std::string& keys) {
    if (write(s.fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::perror("write to pty");
}

// Reads until the program has been quiet for quiet_ms.
inline void drain(session& s, int quiet_ms) {
    auto t0 = clock_type::now();
    while (pump(s, quiet_ms, nullptr) > 0 && seconds_since(t0) < STEP_TIMEOUT_S) {
    }
    s.tail.clear();
}

// Waits for the answer to a key: some output within timeout_s, then quiet_ms
// without any. The bytes of the answer, or -1 when none came.
inline long long settle(session& s, int quiet_ms = 1, double timeout_s = 5) {
    long long before = s.bytes;
    auto t0 = clock_type::now();
    while (s.bytes == before) {
        if (pump(s, 100, nullptr) < 0 || seconds_since(t0) > timeout_s) return -1;
    }
    drain(s, quiet_ms);
    return s.bytes - before;
}

// Sends the keys that quit, gives the program a while to leave, then kills it.
inline void quit_and_kill(session& s, const std::string& quit_keys) {
    send(s, quit_keys);
    auto t0 = clock_type::now();
    while (pump(s, 100, nullptr) >= 0 && seconds_since(t0) < 10) {
    }
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    close(s.fd);
}

struct outcome {
    bool ok = true;
    double wall_s = 0;
    double cpu_s = 0;  // user and system time of the program
    long max_rss_kb = 0;
    double bytes_per_key = 0;
};

// Drains the output to its end and reaps the program.
inline outcome finish(session& s, bool ok) {
    outcome o;
    o.ok = ok;
    if (!ok) kill(s.pid, SIGKILL);
    auto t0 = clock_type::now();
    while (pump(s, 100, nullptr) >= 0 && seconds_since(t0) < STEP_TIMEOUT_S) {
    }
    int status = 0;
    struct rusage ru = {};
    if (wait4(s.pid, &status, 0, &ru) < 0) std::perror("wait4");
    o.wall_s = seconds_since(s.start);
    o.max_rss_kb = ru.ru_maxrss;
    o.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    close(s.fd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.ok = false;
    return o;
}

// The run of median wall time among reps runs; peak memory is the largest
// seen, and a failed run fails the lot.
template <class F>
outcome median_of(int reps, F run) {
    std::vector<outcome> all;
    for (int i = 0; i < reps; ++i) all.push_back(run());
    std::sort(all.begin(), all.end(), [](const outcome& a, const outcome& b) { return a.wall_s < b.wall_s; });
    outcome mid = all[all.size() / 2];
    for (const auto& o : all) {
        mid.ok = mid.ok && o.ok;
        mid.max_rss_kb = std::max(mid.max_rss_kb, o.max_rss_kb);
    }
    return mid;
}

// The median and the worst of reps runs, of wall and CPU time apart: a
// stall that one run in four meets hides in a median.
struct spread {
    bool ok = true;
    double wall_median = 0, wall_worst = 0;
    double cpu_median = 0, cpu_worst = 0;
    long max_rss_kb = 0;
};

template <class F>
spread spread_of(int reps, F run) {
    std::vector<double> wall, cpu;
    spread s;
    for (int i = 0; i < reps; ++i) {
        outcome o = run();
        s.ok = s.ok && o.ok;
        s.max_rss_kb = std::max(s.max_rss_kb, o.max_rss_kb);
        wall.push_back(o.wall_s);
        cpu.push_back(o.cpu_s);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    s.wall_median = wall[wall.size() / 2];
    s.wall_worst = wall.back();
    s.cpu_median = cpu[cpu.size() / 2];
    s.cpu_worst = cpu.back();
    return s;
}

}  // namespace bench
