// Hand-run benchmark of work that must grow linearly, each in a 25x80
// pseudo-terminal:
//   SUB  substitute All of "a" by "aa" on one line of 2^16, 2^20 and 2^23
//        occurrences, beside vim's ":s/a/aa/g" on the same line: the time
//        from the keys to the count of replacements showing
//   WS   restoring a workspace of 1,000, 10,000 and 50,000 buffers (-c),
//        from the start to the banner showing (vim has no such thing)
// Each size's time over the smaller's, against the growth of the work, shows
// whether the cost is linear: a ratio near the work's growth is. See
// bench/README.md.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

const char* const BANNER = "Press ? for help.";

// The median of reps timed runs; negative when one failed.
template <class F>
double median_time(int reps, F run) {
    std::vector<double> all;
    for (int i = 0; i < reps; ++i) {
        double t = run();
        if (t < 0) return -1;
        all.push_back(t);
    }
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
}

// Starts args, waits for ready, then times keys until needle shows.
double time_keys(const std::vector<std::string>& args, const std::string& ready, const std::string& keys,
                 const std::string& needle, const std::string& quit) {
    session s = start_program(args);
    double t = -1;
    if (wait_for(s, ready)) {
        drain(s, 300);
        auto t0 = clock_type::now();
        send(s, keys);
        if (wait_for(s, needle)) t = seconds_since(t0);
    }
    quit_and_kill(s, quit);
    return t;
}

double plissed_substitute(const fs::path& file, int occurrences) {
    return time_keys({PLISSED_BIN, file.string()}, BANNER, "jSa\raa\rA",
                     "replaced " + std::to_string(occurrences) + " occurances", "Qy");
}

double vim_substitute(const char* vim, const fs::path& file, int occurrences) {
    return time_keys({vim, "-u", "NONE", "-N", "-n", "-i", "NONE", file.string()}, FIRST_MARK, "j:s/a/aa/g\r",
                     std::to_string(occurrences) + " substitution", "\x1b:q!\r");
}

// n files of one line each and a workspace naming them all, in dir.
void make_workspace(const fs::path& dir, int n) {
    fs::create_directories(dir);
    std::string cfg = "--config for plissed--\r\n0\r\n" + std::to_string(n + 1) + "\r\n";
    for (int i = 0; i < n; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        write_file(dir / name, "line of " + name + "\n");
        cfg += "0 1 " + name + "\r\n";
    }
    write_file(dir / "plissed.cfg", cfg);
}

double plissed_restore(const fs::path& dir) {
    fs::path here = fs::current_path();
    fs::current_path(dir);
    session s = start_program({PLISSED_BIN, "-c"});
    double t = wait_for(s, BANNER) ? seconds_since(s.start) : -1;
    quit_and_kill(s, "Qy");
    fs::current_path(here);
    return t;
}

void print_growth(const char* what, double t, double before, double work_growth) {
    if (t < 0) {
        std::printf("%-34s a run failed or timed out\n", what);
        return;
    }
    std::printf("%-34s %10.1f ms", what, t * 1e3);
    if (before > 0) std::printf("   x%-7.1f (work x%.0f)", t / before, work_growth);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    fs::path dir = scratch_dir("bench-linear");
    std::printf("plissed: %s\nvim:     %s\nmedian of %d runs\n\n", PLISSED_BIN, vim, reps);

    std::printf("substitute All, a -> aa, on one line       plissed                          vim        ratio\n");
    double p_before = -1;
    int n_before = 0;
    for (int bits : {16, 20, 23}) {
        int n = 1 << bits;
        fs::path file = dir / ("line" + std::to_string(bits) + ".txt");
        write_file(file, std::string(FIRST_MARK) + "\n" + std::string(n, 'a') + "\n");
        double p = median_time(reps, [&] { return plissed_substitute(file, n); });
        double v = median_time(reps, [&] { return vim_substitute(vim, file, n); });
        std::string what = "2^" + std::to_string(bits) + " occurrences";
        double growth = n_before ? double(n) / n_before : 0;
        print_growth(what.c_str(), p, p_before, growth);
        if (p_before <= 0) std::printf("%28s", "");
        if (v < 0)
            std::printf("   over %.0f s or failed", STEP_TIMEOUT_S);
        else
            std::printf("   %10.1f ms", v * 1e3);
        if (p > 0 && v > 0) std::printf("   %6.2f", p / v);
        std::printf("\n");
        std::fflush(stdout);
        p_before = p;
        n_before = n;
        fs::remove(file);
    }

    std::printf("\nworkspace restore (-c)                     plissed\n");
    double before = -1;
    n_before = 0;
    for (int n : {1000, 10000, 50000}) {
        fs::path ws = dir / ("ws" + std::to_string(n));
        make_workspace(ws, n);
        double t = median_time(reps, [&] { return plissed_restore(ws); });
        std::string what = std::to_string(n) + " buffers";
        print_growth(what.c_str(), t, before, n_before ? double(n) / n_before : 0);
        std::printf("\n");
        std::fflush(stdout);
        before = t;
        n_before = n;
        fs::remove_all(ws);
    }

    fs::remove_all(dir);
    return 0;
}
