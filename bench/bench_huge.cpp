// Hand-run benchmark of huge files: plissed and vim side by side, each in a
// 25x80 pseudo-terminal, in one run.
//   H1  open a 5,000,000-line C-like file, wait for the first screen, quit
//   H2  open a file of one 50 MB line, wait for the first screen, quit
// For each: whole-process wall time and peak memory (wait4's ru_maxrss), and
// the ratios plissed/vim. See bench/README.md.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

constexpr int LINES = 5000000;
constexpr size_t LONG_LINE_BYTES = 50000000;

struct editor {
    std::vector<std::string> argv;
    std::string quit;
};

outcome open_and_quit(const editor& ed, const fs::path& file) {
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    session s = start_program(args);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) send(s, ed.quit);
    return finish(s, ok);
}

std::string one_long_line() {
    std::string line = FIRST_MARK;
    line.reserve(LONG_LINE_BYTES + 1);
    while (line.size() < LONG_LINE_BYTES) line += " int value = compute_next(state, index) + offset;";
    line.resize(LONG_LINE_BYTES);
    line += '\n';
    return line;
}

void print_row(const std::string& what, double p, double v, const char* unit, bool ok) {
    std::printf("%-36s %10.3f %-2s %10.3f %-2s %7.2f%s\n", what.c_str(), p, unit, v, unit, v > 0 ? p / v : 0,
                ok ? "" : "   a run failed or timed out");
}

void print_case(const char* name, const outcome& p, const outcome& v) {
    bool ok = p.ok && v.ok;
    print_row(std::string(name) + " wall time", p.wall_s, v.wall_s, "s", ok);
    print_row(std::string(name) + " peak memory", p.max_rss_kb / 1024.0, v.max_rss_kb / 1024.0, "MB", ok);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const editor plissed = {{PLISSED_BIN}, "Q"};
    const editor vim = {{vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"}, ":q!\r"};

    fs::path dir = scratch_dir("bench-huge");
    fs::path many = dir / "many.c";
    fs::path wide = dir / "wide.txt";
    write_file(many, c_like_file(LINES));
    write_file(wide, one_long_line());

    std::printf("plissed: %s\nvim:     %s\n", PLISSED_BIN, vim_path);
    std::printf("H1 file: %d lines, %.1f MB; H2 file: one line of %.1f MB; median of %d runs\n\n", LINES,
                fs::file_size(many) / 1e6, fs::file_size(wide) / 1e6, reps);
    std::printf("%-36s %13s %13s %7s\n", "", "plissed", "vim", "ratio");

    outcome p1 = median_of(reps, [&] { return open_and_quit(plissed, many); });
    outcome v1 = median_of(reps, [&] { return open_and_quit(vim, many); });
    print_case("H1 5M lines open, quit", p1, v1);

    outcome p2 = median_of(reps, [&] { return open_and_quit(plissed, wide); });
    outcome v2 = median_of(reps, [&] { return open_and_quit(vim, wide); });
    print_case("H2 50 MB line open, quit", p2, v2);

    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
