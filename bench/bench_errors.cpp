// Hand-run benchmark of the jump to a compiler's error line: plissed and vim
// side by side, each in a 25x80 pseudo-terminal.
//   J1  a 1,000,000-line file with 20,000 folds; an error file names its line
//       900,046, below 18,000 folds. plissed: the error file captured with
//       !<cat and E; vim: :cfile and :cc (its folds made by :fold first).
// The time runs from the first timed key to the line showing on the terminal.
// See bench/README.md.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

constexpr int LINES = 1000000;
constexpr int FOLD_EVERY = 50;  // a fold line every 50 lines...
constexpr int FOLD_SIZE = 40;   // ...hiding the 40 below it: 20,000 folds
constexpr int ERROR_LINE = 900045;  // 0-based; visible, just below a fold
const std::string NEEDLE = "/*bench_error_line*/";

std::string big_file() {
    std::string out;
    out.reserve(static_cast<size_t>(LINES) * 30);
    for (int n = 0; n < LINES; ++n) {
        if (n == 0) out += std::string(FIRST_MARK) + "\n";
        else if (n == ERROR_LINE) out += "    " + NEEDLE + "\n";
        else if (n % FOLD_EVERY == 0) out += "int function_" + std::to_string(n) + "(void)\n";
        else out += "    statement(" + std::to_string(n) + ");\n";
    }
    return out;
}

std::string side_file() {
    int folds = LINES / FOLD_EVERY;
    std::string out = "**DO_NOT_EDIT**\r\n" + std::to_string(LINES) + "\r\n" + std::to_string(folds) + "\r\n";
    for (int f = 0; f < folds; ++f) out += std::to_string(f * FOLD_EVERY) + "\r\n";
    for (int f = 0; f < folds; ++f) out += std::to_string(FOLD_SIZE) + "\r\n";
    out += "0\r\n0\r\n0\r\n";
    return out;
}

std::string vim_folds() {
    std::string out = "set foldmethod=manual\n";
    for (int f = 0; f < LINES / FOLD_EVERY; ++f) {
        int first = f * FOLD_EVERY + 1;  // vim counts from 1, the fold line included
        out += std::to_string(first) + "," + std::to_string(first + FOLD_SIZE) + "fold\n";
    }
    out += "normal! gg\n";
    return out;
}

struct steps {
    std::vector<std::string> args;
    std::string quit;
    std::vector<std::pair<std::string, std::string>> timed;  // keys, then what shows when they are done
};

// Seconds from the first timed key to the last needle, or -1.
double timed(const steps& st) {
    session s = start_program(st.args);
    // vim's fold text drops the comment marks around the first line's needle.
    bool ok = wait_for(s, "bench_first_line");
    if (!ok) std::fprintf(stderr, "%s: no first screen\n", st.args[0].c_str());
    if (ok) drain(s, 300);
    auto t0 = clock_type::now();
    for (const auto& [keys, shows] : st.timed) {
        if (!ok) break;
        send(s, keys);
        ok = wait_for(s, shows);
        if (!ok) std::fprintf(stderr, "%s: no \"%s\" after the keys\n", st.args[0].c_str(), shows.c_str());
    }
    double t = ok ? seconds_since(t0) : -1;
    quit_and_kill(s, st.quit);
    return t;
}

double median(int reps, const steps& st) {
    std::vector<double> all;
    for (int i = 0; i < reps; ++i) {
        double t = timed(st);
        if (t < 0) return -1;
        all.push_back(t);
    }
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";

    fs::path dir = scratch_dir("bench-errors");
    fs::create_directory(dir / "foldinfo");
    write_file(dir / "big.c", big_file());
    write_file(dir / "foldinfo" / "big.fc", side_file());
    write_file(dir / "folds.vim", vim_folds());
    std::string error = "big.c:" + std::to_string(ERROR_LINE + 1) + ":5: error: bench";
    write_file(dir / "errs.txt", error + "\n");
    if (chdir(dir.c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }

    const steps plissed = {{PLISSED_BIN, "big.c"}, "Q", {{"!<cat errs.txt\r", "R(2)"}, {"E", NEEDLE}}};
    const steps plissed_e = {{PLISSED_BIN, "big.c"}, "Q", {{"!<cat errs.txt\r", "R(2)"}}};
    const steps vim = {{vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE", "-S", "folds.vim", "big.c"},
                       "\x1b:q!\r",
                       {{":cfile errs.txt\r:cc\r", NEEDLE}}};

    std::printf("plissed: %s\nvim:     %s\n", PLISSED_BIN, vim_path);
    std::printf("file: %d lines, %d folds; error line %d; median of %d runs\n\n", LINES, LINES / FOLD_EVERY,
                ERROR_LINE + 1, reps);
    double p = median(reps, plissed);
    double capture = median(reps, plissed_e);
    double v = median(reps, vim);
    if (p < 0 || v < 0 || capture < 0) {
        std::printf("a run failed or timed out\n");
    } else {
        std::printf("%-40s %9.2f ms\n", "plissed: !<cat errs.txt (capture only)", capture * 1e3);
        std::printf("%-40s %9.2f ms\n", "plissed: !<cat errs.txt, then E", p * 1e3);
        std::printf("%-40s %9.2f ms\n", "vim: :cfile errs.txt, :cc", v * 1e3);
        std::printf("%-40s %9.2f ms\n", "plissed E alone (difference)", (p - capture) * 1e3);
        std::printf("ratio plissed/vim %.2f; target: under 100 ms: %s\n", p / v, p < 0.1 ? "met" : "MISSED");
    }
    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
