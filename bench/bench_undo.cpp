// Hand-run benchmark of undo: plissed and vim side by side on a 1,000,000-line
// file, each in a 25x80 pseudo-terminal. The change is made untimed; the undo
// is timed from the key's write to the screen showing the lines back.
//   U1  a global delete of the 500,000 lines holding "gone", then undo
//       (plissed -d gone, U; vim :g/gone/d, u)
//   U2  a substitute everywhere on all 1,000,000 lines, then undo
//       (plissed S - = A, U; vim :%s/-/=/, u)
// The targets: each undo of plissed under 0.5 s, and its peak memory over
// the change and the undo at most 1.5 of vim's. The per-key time of typing
// and D with undo recorded is bench_edit's.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPLISSED_BENCH=ON
//   cmake --build build-bench -j8 && build-bench/bench_undo [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

constexpr int LINES = 1000000;
constexpr double TARGET_S = 0.5;
constexpr double MEMORY_TARGET = 1.5;  // peak memory over vim's

// Line 0 the first mark; then odd lines "gone-n", even ones "kept-n".
std::string undo_file() {
    std::string out = std::string(FIRST_MARK) + "\n";
    out.reserve(static_cast<size_t>(LINES) * 16);
    for (int n = 1; n < LINES; ++n) out += (n % 2 ? "gone-" : "kept-") + std::to_string(n) + "\n";
    return out;
}

struct editor {
    const char* name;
    std::vector<std::string> argv;
    std::string quit;
};

// A program's keys for one scenario: the change and what shows it done, then
// the undo and what shows it undone.
struct keys_for {
    std::string change, changed;
    std::string undo, undone;
};

// One run: the undo's time (negative when a step failed or timed out) and
// the program's peak memory over the change and its undo.
struct run_rec {
    double t = -1;
    long max_rss_kb = 0;
};

run_rec timed(const editor& ed, const fs::path& file, const keys_for& k) {
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    session s = start_program(args);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) drain(s, 300);
    if (ok) {
        send(s, k.change);
        ok = wait_for(s, k.changed);
    }
    if (ok) drain(s, 300);
    run_rec out;
    if (ok) {
        auto t0 = clock_type::now();
        send(s, k.undo);
        // Quiet a while after, so what the undo leaves to its key wait (the
        // journal's entry) counts in the peak.
        if (wait_for(s, k.undone)) out.t = seconds_since(t0);
        if (out.t >= 0) drain(s, 1500);
    }
    send(s, ed.quit);
    outcome o = finish(s, out.t >= 0);
    out.max_rss_kb = o.max_rss_kb;
    return out;
}

// The median and worst undo time of reps runs, and the largest peak.
struct summary {
    double median = -1, worst = -1;
    long max_rss_kb = 0;
};

summary median(int reps, const editor& ed, const fs::path& file, const keys_for& k) {
    std::vector<double> all;
    summary out;
    for (int i = 0; i < reps; ++i) {
        run_rec r = timed(ed, file, k);
        if (r.t < 0) return {};
        all.push_back(r.t);
        out.max_rss_kb = std::max(out.max_rss_kb, r.max_rss_kb);
    }
    std::sort(all.begin(), all.end());
    out.median = all[all.size() / 2];
    out.worst = all.back();
    return out;
}

void print_row(const char* what, const summary& p, const summary& v) {
    if (p.median < 0 || v.median < 0) {
        std::printf("%-40s a run failed or timed out\n", what);
        return;
    }
    std::printf("%-40s %9.1f ms %9.1f ms %7.2f   < %.0f ms %s   worst %.1f / %.1f ms\n", what, p.median * 1e3,
                v.median * 1e3, v.median > 0 ? p.median / v.median : 0, TARGET_S * 1e3,
                p.median < TARGET_S ? "met" : "MISSED", p.worst * 1e3, v.worst * 1e3);
    double ratio = v.max_rss_kb > 0 ? static_cast<double>(p.max_rss_kb) / static_cast<double>(v.max_rss_kb) : 0;
    std::printf("%-40s %9.1f MB %9.1f MB %7.2f   <= %.1f %s\n", "    peak memory, the change and its undo",
                p.max_rss_kb / 1024.0, v.max_rss_kb / 1024.0, ratio, MEMORY_TARGET, ratio <= MEMORY_TARGET ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    const editor plissed = {"plissed", {plissed_path}, "Qy"};
    const editor vim = {"vim", {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"}, "\x1b:q!\r"};

    struct scenario {
        const char* what;
        keys_for p, v;
    };
    // After the undo plissed draws the window from the first line again, with
    // the lines that came back; vim says how many did.
    const scenario scenarios[] = {
        {"U1  undo a global delete of 500,000 lines",
         {"-dgone\ryy", "kept-44", "U", "gone-21"},
         {":g/gone/d\r", "fewer lines", "u", "more lines"}},
        {"U2  undo a substitute on 1,000,000 lines",
         {"S-\r=\rA", "replaced", "U", "gone-21"},
         {":%s/-/=/\r", "substitutions", "u", "changes"}},
    };

    fs::path dir = scratch_dir("bench-undo");
    fs::path file = dir / "undo.txt";
    write_file(file, undo_file());

    std::printf("plissed: %s\nvim:     %s\n", plissed_path, vim_path);
    std::printf("file: %d lines, %.1f MB; median of %d runs; time from the undo key to the lines back\n\n",
                LINES, fs::file_size(file) / 1e6, reps);
    std::printf("%-40s %12s %12s %7s\n", "", "plissed", "vim", "ratio");
    for (const scenario& sc : scenarios)
        print_row(sc.what, median(reps, plissed, file, sc.p), median(reps, vim, file, sc.v));
    fs::remove_all(dir);
    return 0;
}
