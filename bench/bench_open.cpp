// Hand-run benchmark of opening files: plissed and vim side by side, each in a
// 25x80 pseudo-terminal whose output is read and thrown away.
//   S1  open a 1,000,000-line C-like file, wait for the first screen, quit
//   S2  the same, then End, wait for the last line, quit
//   S6  open a 100,000-line file, press j 2,000 times one at a time, quit
//   S7  open a file of 5,000,000 short lines, wait for the first screen, quit
// For each: whole-process wall time and peak memory (wait4's ru_maxrss), for
// S1 also its CPU time and for S1 and S7 the worst run beside the median, and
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

#include "bench_pty.h"

namespace {

using namespace bench;

// What a program needs to be driven: how it starts, leaves and goes to the end.
struct editor {
    const char* name;
    std::vector<std::string> argv;
    std::string quit;
    std::string end_key;
};

session start(const editor& ed, const fs::path& file) {
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    return start_program(args);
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

// Short lines as a list or a log holds them, every other one indented.
std::string short_lines_file(int lines) {
    std::string out;
    out.reserve(static_cast<size_t>(lines) * 14);
    out += FIRST_MARK;
    out += '\n';
    for (int n = 1; n < lines - 1; ++n) {
        if (n % 2) out += "    ";
        out += "entry ";
        out += std::to_string(n);
        out += '\n';
    }
    out += LAST_MARK;
    out += '\n';
    return out;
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

void print_row(const char* what, double p, double v, const char* unit, double target, bool ok) {
    double ratio = v > 0 ? p / v : 0;
    const char* verdict = !ok ? "a run failed or timed out" : ratio <= target ? "met" : "MISSED";
    std::printf("%-32s %10.3f %-2s %10.3f %-2s %7.2f   <= %.2f %s\n", what, p, unit, v, unit, ratio, target,
                verdict);
}

// A time's median and worst: the median against vim's, and how far the
// worst run strays from the median, for both.
void print_spread(const char* name, double p_med, double p_worst, double v_med, double v_worst, double target,
                  bool ok) {
    std::string m = std::string(name) + " median";
    std::string w = std::string(name) + " worst/median";
    print_row(m.c_str(), p_med, v_med, "s", target, ok);
    double p_stray = p_med > 0 ? p_worst / p_med : 0;
    double v_stray = v_med > 0 ? v_worst / v_med : 0;
    const char* verdict = !ok ? "a run failed or timed out" : p_stray <= 1.5 ? "met" : "MISSED";
    std::printf("%-32s %10.3f    %10.3f    %7s   plissed's <= 1.50 %s\n", w.c_str(), p_stray, v_stray, "",
                verdict);
    std::printf("%-32s %10.3f s  %10.3f s\n", (std::string(name) + " worst").c_str(), p_worst, v_worst);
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
    // A second argument names the scenarios to run, as "S1,S7"; all by default.
    std::string only = argc > 2 ? std::string(",") + argv[2] + "," : "";
    auto wanted = [&](const char* name) {
        return only.empty() || only.find(std::string(",") + name + ",") != std::string::npos;
    };
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    const editor plissed = {"plissed", {plissed_path}, "Q", "\x1b[F"};
    const editor vim = {"vim", {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"}, ":q!\r", "G"};

    fs::path dir = scratch_dir("bench-open");
    fs::path big = dir / "big.c";
    fs::path small = dir / "small.c";
    fs::path shorts = dir / "short.txt";
    write_file(big, c_like_file(1000000));
    write_file(small, c_like_file(100000));
    write_file(shorts, short_lines_file(5000000));
    floor_cat(big);  // warm the page cache
    floor_cat(shorts);

    std::printf("plissed: %s\nvim:     %s\n", plissed_path, vim_path);
    std::printf(
        "S1/S2 file: 1000000 lines, %.1f MB; S6 file: 100000 lines; S7 file: 5000000 lines, %.1f MB\n",
        fs::file_size(big) / 1e6, fs::file_size(shorts) / 1e6);
    std::printf("median of %d runs\n", reps);
    std::printf("floor (cat big file > /dev/null): %.3f s\n\n", floor_cat(big));
    std::printf("%-32s %13s %13s %7s   %s\n", "", "plissed", "vim", "ratio", "target");

    if (wanted("S1")) {
        spread p1 = spread_of(reps, [&] { return open_and_quit(plissed, big, false); });
        spread v1 = spread_of(reps, [&] { return open_and_quit(vim, big, false); });
        bool ok1 = p1.ok && v1.ok;
        print_row("S1 open, quit wall time", p1.wall_median, v1.wall_median, "s", 0.4, ok1);
        print_spread("S1 CPU", p1.cpu_median, p1.cpu_worst, v1.cpu_median, v1.cpu_worst, 0.25, ok1);
        print_row("S1 peak memory", p1.max_rss_kb / 1024.0, v1.max_rss_kb / 1024.0, "MB", 1.0, ok1);
    }
    if (wanted("S7")) {
        spread p7 = spread_of(reps, [&] { return open_and_quit(plissed, shorts, false); });
        spread v7 = spread_of(reps, [&] { return open_and_quit(vim, shorts, false); });
        bool ok7 = p7.ok && v7.ok;
        print_spread("S7 5M short lines wall", p7.wall_median, p7.wall_worst, v7.wall_median, v7.wall_worst,
                     0.4, ok7);
        print_row("S7 peak memory", p7.max_rss_kb / 1024.0, v7.max_rss_kb / 1024.0, "MB", 1.0, ok7);
    }
    if (wanted("S2")) {
        outcome p2 = median_of(reps, [&] { return open_and_quit(plissed, big, true); });
        outcome v2 = median_of(reps, [&] { return open_and_quit(vim, big, true); });
        print_time_and_memory("S2 open, End, quit", p2, v2, 0.4);
    }
    if (wanted("S6")) {
        constexpr int presses = 2000;
        outcome p6 = median_of(reps, [&] { return step_down(plissed, small, presses); });
        outcome v6 = median_of(reps, [&] { return step_down(vim, small, presses); });
        std::printf("%-32s %10.3f %-2s %10.3f %-2s %7.2f\n", "S6 2000 x j wall time", p6.wall_s, "s",
                    v6.wall_s, "s", v6.wall_s > 0 ? p6.wall_s / v6.wall_s : 0);
        print_row("S6 bytes per key", p6.bytes_per_key, v6.bytes_per_key, "B", 1.0, p6.ok && v6.ok);
        std::printf("%-32s %10.1f %-2s %10.1f %-2s\n", "S6 peak memory", p6.max_rss_kb / 1024.0, "MB",
                    v6.max_rss_kb / 1024.0, "MB");
    }

    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
