// Hand-run benchmark of the buffer-wide commands: plissed and vim side by
// side, each in a 25x80 pseudo-terminal, on a 1,000,000-line file whose even
// lines hold the word "word".
//   G1    delete every line holding the word      (- d; vim :g/word/d)
//   G2    delete every line not holding it         (- v; vim :v/word/d)
//   SUB1  replace the word by a longer one, all    (S ... A; vim :%s/word/longer/g)
//   B1    move a 500,000-line stream region to the end of the buffer
//         (b s, g, b e, End, b m c; vim :1,500000m$)
// Each time runs from the keys that start the command to the screen that
// shows it done; the median of the runs is printed with the ratio
// plissed/vim (target 0.4 each) and the worst runs. See bench/README.md.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

constexpr int LINES = 1000000;

// Line 1 is the marker; after it even lines hold the word, odd lines not.
std::string word_file() {
    std::string out = std::string(FIRST_MARK) + "\n";
    for (int k = 2; k <= LINES; ++k)
        out += (k % 2 == 0 ? "    wordy " : "    other ") + std::to_string(k) + " stuff on this line\n";
    return out;
}

// Waits for the answer to a key, however long the command runs.
bool answered(session& s, int quiet_ms = 50) { return settle(s, quiet_ms, STEP_TIMEOUT_S) >= 0; }

// One timed command: prepare readies the editor, then keys are sent and the
// time runs until done() says the screen shows the result; -1 on failure.
struct scenario {
    std::function<bool(session&)> prepare;
    std::string keys;
    std::function<bool(session&)> done;
};

double time_once(const std::vector<std::string>& argv, const scenario& sc, const std::string& quit) {
    session s = start_program(argv);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) drain(s, 200);
    if (ok && sc.prepare) ok = sc.prepare(s);
    auto t0 = clock_type::now();
    if (ok) send(s, sc.keys);
    ok = ok && sc.done(s);
    double t = ok ? seconds_between(t0, s.last_io) : -1;
    quit_and_kill(s, quit);
    return t;
}

// The median and the worst of reps runs; both -1 when a run failed.
struct times {
    double median = -1, worst = -1;
};

times median(const std::vector<std::string>& argv, const scenario& sc, const std::string& quit, int reps) {
    std::vector<double> all;
    for (int i = 0; i < reps; ++i) {
        double t = time_once(argv, sc, quit);
        if (t < 0) return {};
        all.push_back(t);
    }
    std::sort(all.begin(), all.end());
    return {all[all.size() / 2], all.back()};
}

std::function<bool(session&)> shows(const std::string& needle) {
    return [needle](session& s) { return wait_for(s, needle); };
}

// Keys one at a time, each answered before the next (plissed drops keys
// typed while a command runs).
std::function<bool(session&)> typed(std::vector<std::string> steps) {
    return [steps](session& s) {
        for (const std::string& k : steps) {
            send(s, k);
            if (!answered(s)) return false;
        }
        return true;
    };
}

// The medians, their ratio against the target, and the worst runs.
void print_row(const char* what, times p, times v, double target) {
    if (p.median < 0 || v.median < 0) {
        std::printf("%-44s a run failed or timed out\n", what);
        return;
    }
    double ratio = v.median > 0 ? p.median / v.median : 0;
    const char* verdict = ratio <= target ? "met" : "MISSED";
    std::printf("%-44s %9.3f s %9.3f s %7.2f   ratio <= %.2f %s   worst %.3f s / %.3f s\n", what, p.median,
                v.median, ratio, target, verdict, p.worst, v.worst);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";

    fs::path dir = scratch_dir("bench-block");
    fs::path file = dir / "words.txt";
    write_file(file, word_file());
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    const std::vector<std::string> plissed = {plissed_path, file.string()};
    const std::vector<std::string> vim = {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE", file.string()};
    const std::string plissed_quit = "Qy";
    const std::string vim_quit = ":q!\r";

    // After G1 the 24 rows end with "other 47", after G2 with "wordy 48"; neither
    // shows before. vim redraws only what differs, so the needle is the number.
    // vim is sent to the top first, as plissed goes there itself.
    const scenario g1_p = {nullptr, "-dword\ryn", shows("47 stuff")};
    const scenario g1_v = {nullptr, ":g/word/d\rgg", shows("47 stuff")};
    const scenario g2_p = {nullptr, "-vword\ryn", shows("48 stuff")};
    const scenario g2_v = {nullptr, ":v/word/d\rgg", shows("48 stuff")};
    const scenario s1_p = {nullptr, "Sword\rlonger\rA", shows("occurances")};
    const scenario s1_v = {nullptr, ":%s/word/longer/g\r", shows("substitutions")};
    // B1: Start on line 1, End at column 0 of line 500,001, the cursor on the
    // last line; the time runs from the destination key to the redrawn screen.
    const scenario b1_p = {typed({"bs", "g", "500001\r", "be", "\x1b[F", "bm"}), "c",
                           [](session& s) { return answered(s, 200); }};
    const scenario b1_v = {nullptr, ":1,500000m$\r", shows("lines moved")};

    std::printf("plissed: %s\nvim:     %s\n", plissed_path, vim_path);
    std::printf("file: %d lines, %.1f MB, the word on every even line; median of %d runs\n\n", LINES,
                fs::file_size(file) / 1e6, reps);
    std::printf("%-44s %11s %11s %7s   %s\n", "", "plissed", "vim", "ratio", "target");

    // BENCH_ONLY=B1 (or a list, as G1,SUB1) runs some of them.
    const char* only = std::getenv("BENCH_ONLY");
    auto wanted = [&](const std::string& name) { return !only || ("," + std::string(only) + ",").find("," + name + ",") != std::string::npos; };
    if (wanted("G1"))
        print_row("G1 delete lines holding the word", median(plissed, g1_p, plissed_quit, reps),
                  median(vim, g1_v, vim_quit, reps), 0.4);
    if (wanted("G2"))
        print_row("G2 delete lines not holding it (Vdelete)", median(plissed, g2_p, plissed_quit, reps),
                  median(vim, g2_v, vim_quit, reps), 0.4);
    if (wanted("SUB1"))
        print_row("SUB1 substitute all by a longer word", median(plissed, s1_p, plissed_quit, reps),
                  median(vim, s1_v, vim_quit, reps), 0.4);
    if (wanted("B1"))
        print_row("B1 move 500,000 lines to the end", median(plissed, b1_p, plissed_quit, reps),
                  median(vim, b1_v, vim_quit, reps), 0.4);

    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfile kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
