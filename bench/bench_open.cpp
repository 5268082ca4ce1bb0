// Hand-run benchmark of opening files: plissed and vim side by side, each in a
// 25x80 pseudo-terminal whose output is read and thrown away.
//   S1  open a 1,000,000-line C-like file, wait for the first screen, quit
//   S2  the same, then End, wait for the last line, quit
//   S6  open a 100,000-line file, press j 2,000 times one at a time, quit
// For each: whole-process wall time and peak memory (wait4's ru_maxrss), and
// for S6 the bytes written to the terminal per key; then the ratios
// plissed/vim against the targets. See bench/README.md.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr const char* FIRST_MARK = "/*bench_first_line*/";
constexpr const char* LAST_MARK = "/*bench_last_line*/";
constexpr double STEP_TIMEOUT_S = 120;

// What a program needs to be driven: how it starts, leaves and goes to the end.
struct editor {
    const char* name;
    std::vector<std::string> argv;
    std::string quit;
    std::string end_key;
};

// One program running in a pseudo-terminal.
struct session {
    pid_t pid = -1;
    int fd = -1;
    clock_type::time_point start;
    long long bytes = 0;  // everything the program wrote to the terminal
    std::string tail;     // the end of the output, for needles split across reads
};

struct outcome {
    bool ok = true;
    double wall_s = 0;
    long max_rss_kb = 0;
    double bytes_per_key = 0;
};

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

// A deterministic C-like text: functions with nested blocks, indented by tabs,
// by spaces, and by tabs followed by spaces.
std::string c_like_file(int lines) {
    std::string out;
    out.reserve(static_cast<size_t>(lines) * 62);
    unsigned seed = 12345;
    out += FIRST_MARK;
    out += '\n';
    for (int n = 1; n < lines - 1; ++n) {
        seed = seed * 1103515245u + 12345u;
        unsigned r = seed >> 8;
        if (n % 40 == 1) {
            out += "static int function_" + std::to_string(n) + "(struct state *state, int index)\n";
            continue;
        }
        if (n % 40 == 2 || n % 40 == 0) {
            out += n % 40 == 2 ? "{\n" : "}\n";
            continue;
        }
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

void write_file(const fs::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

session start(const editor& ed, const fs::path& file) {
    session s;
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    s.start = clock_type::now();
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

// Reads what is there within timeout_ms; the byte count, 0 on a quiet
// timeout, -1 when the terminal has closed.
long pump(session& s, int timeout_ms, std::string* got) {
    struct pollfd p = {s.fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) return 0;
    if (r <= 0) return r == 0 ? 0 : -1;
    char buf[65536];
    ssize_t n = read(s.fd, buf, sizeof buf);
    if (n <= 0) return -1;
    s.bytes += n;
    if (got) got->assign(buf, static_cast<size_t>(n));
    return n;
}

// Reads until the output shows needle; false on timeout or end of output.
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

void send(session& s, const std::string& keys) {
    if (write(s.fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::perror("write to pty");
}

// Waits for the answer to a key: some output, then a quiet millisecond.
// The bytes of the answer, or -1 when none came.
long long settle(session& s) {
    long long before = s.bytes;
    auto t0 = clock_type::now();
    while (s.bytes == before) {
        if (pump(s, 100, nullptr) < 0 || seconds_since(t0) > 5) return -1;
    }
    for (;;) {
        long n = pump(s, 1, nullptr);
        if (n <= 0) break;
    }
    return s.bytes - before;
}

// Drains the output to its end and reaps the program.
outcome finish(session& s, bool ok) {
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
    close(s.fd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.ok = false;
    return o;
}

outcome open_and_quit(const editor& ed, const fs::path& file, bool go_to_end) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok && go_to_end) {
        send(s, ed.end_key);
        ok = wait_for(s, LAST_MARK);
    }
    if (ok) send(s, ed.quit);
    return finish(s, ok);
}

outcome step_down(const editor& ed, const fs::path& file, int presses) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) settle(s);
    long long key_bytes = 0;
    for (int i = 0; ok && i < presses; ++i) {
        send(s, "j");
        long long n = settle(s);
        ok = n >= 0;
        key_bytes += n;
    }
    if (ok) send(s, ed.quit);
    outcome o = finish(s, ok);
    o.bytes_per_key = static_cast<double>(key_bytes) / presses;
    return o;
}

double floor_cat(const fs::path& file) {
    auto t0 = clock_type::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds_since(t0);
}

// The median of reps runs; peak memory is the largest seen.
template <class F>
outcome repeat(int reps, F run) {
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

void print_row(const char* what, double p, double v, const char* unit, double target, bool ok) {
    double ratio = v > 0 ? p / v : 0;
    const char* verdict = !ok ? "a run failed or timed out" : ratio <= target ? "met" : "MISSED";
    std::printf("%-32s %10.3f %-2s %10.3f %-2s %7.2f   <= %.2f %s\n", what, p, unit, v, unit, ratio, target,
                verdict);
}

void print_time_and_memory(const char* name, const outcome& p, const outcome& v, double target) {
    bool ok = p.ok && v.ok;
    std::string t = std::string(name) + " wall time";
    std::string m = std::string(name) + " peak memory";
    print_row(t.c_str(), p.wall_s, v.wall_s, "s", target, ok);
    print_row(m.c_str(), p.max_rss_kb / 1024.0, v.max_rss_kb / 1024.0, "MB", 1.0, ok);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const editor plissed = {"plissed", {PLISSED_BIN}, "Q", "\x1b[F"};
    const editor vim = {"vim", {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"}, ":q!\r", "G"};

    char tmpl[] = "/tmp/bench-open-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path dir = tmpl;
    fs::path big = dir / "big.c";
    fs::path small = dir / "small.c";
    write_file(big, c_like_file(1000000));
    write_file(small, c_like_file(100000));
    floor_cat(big);  // warm the page cache

    std::printf("plissed: %s\nvim:     %s\n", PLISSED_BIN, vim_path);
    std::printf("S1/S2 file: 1000000 lines, %.1f MB; S6 file: 100000 lines; median of %d runs\n",
                fs::file_size(big) / 1e6, reps);
    std::printf("floor (cat big file > /dev/null): %.3f s\n\n", floor_cat(big));
    std::printf("%-32s %13s %13s %7s   %s\n", "", "plissed", "vim", "ratio", "target");

    outcome p1 = repeat(reps, [&] { return open_and_quit(plissed, big, false); });
    outcome v1 = repeat(reps, [&] { return open_and_quit(vim, big, false); });
    print_time_and_memory("S1 open, quit", p1, v1, 0.4);

    outcome p2 = repeat(reps, [&] { return open_and_quit(plissed, big, true); });
    outcome v2 = repeat(reps, [&] { return open_and_quit(vim, big, true); });
    print_time_and_memory("S2 open, End, quit", p2, v2, 0.4);

    constexpr int presses = 2000;
    outcome p6 = repeat(reps, [&] { return step_down(plissed, small, presses); });
    outcome v6 = repeat(reps, [&] { return step_down(vim, small, presses); });
    std::printf("%-32s %10.3f %-2s %10.3f %-2s %7.2f\n", "S6 2000 x j wall time", p6.wall_s, "s", v6.wall_s,
                "s", v6.wall_s > 0 ? p6.wall_s / v6.wall_s : 0);
    print_row("S6 bytes per key", p6.bytes_per_key, v6.bytes_per_key, "B", 1.0, p6.ok && v6.ok);
    std::printf("%-32s %10.1f %-2s %10.1f %-2s\n", "S6 peak memory", p6.max_rss_kb / 1024.0, "MB",
                v6.max_rss_kb / 1024.0, "MB");

    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
