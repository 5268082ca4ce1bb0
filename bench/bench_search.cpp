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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

constexpr int LINES = 1000000;
constexpr int MID_LINE = 500000;   // the word's next occurrence (0-based)
constexpr int MARK_LINE = 900000;  // the marked line (0-based)

const std::string MID_MARK = "/*bench_mid_line*/";
const std::string MARK_MARK = "/*bench_mark_line*/";
const std::string WORD = "needle_word_xyz";

// Functions of 40 lines with indented bodies; the word on the first line and
// again on MID_LINE, and the needles on their lines.
std::string search_file() {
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
        if (function_frame(n, out)) continue;
        out.append(1 + r % 4, '\t');
        out += STATEMENTS[(r >> 8) % 10];
        out += "  /* line " + std::to_string(n) + " */\n";
    }
    out += std::string(LAST_MARK) + "\n";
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

session start(const editor& ed, const fs::path& file) {
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    return start_program(args);
}

// M1's run ends with its inserted lines unsaved, so the kill that ends it
// leaves plissed's crash journal; the next run would be asked about that
// first and take its keys as the answer. Each run starts without one.
void forget_journals() {
    if (const char* state = std::getenv("XDG_STATE_HOME")) fs::remove_all(fs::path(state) / "plissed");
}

// One run: open, answer the setup keys, then time keys until needle shows.
// Negative when a step failed or timed out.
double timed(const editor& ed, const fs::path& file, const keys_for& k, const std::string& needle) {
    forget_journals();
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) drain(s, 300);
    for (const std::string& key : k.setup) {
        if (!ok) break;
        send(s, key);
        drain(s, 200);
    }
    double t = -1;
    if (ok) {
        auto t0 = clock_type::now();
        send(s, k.timed);
        if (wait_for(s, needle)) t = seconds_since(t0);
    }
    quit_and_kill(s, ed.quit);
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
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const editor plissed = {"plissed", {plissed_path}, "Q"};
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

    fs::path dir = scratch_dir("bench-search");
    fs::path big = dir / "big.c";
    write_file(big, search_file());

    std::printf("plissed: %s\nvim:     %s\n", plissed_path, vim_path);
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
