// Hand-run benchmark of editing: plissed and vim side by side, each in a 25x80
// pseudo-terminal, keys sent one at a time, each timed from the write of the
// key to the last byte of the editor's answer.
//   E1  i on the last line, 2,000 characters typed one key at a time, Escape
//   E2  1,000 line deletions one key at a time at the middle of the file
//       (plissed D, vim dd)
//   F1  the first change to a file read a while ago: i, then two characters
//       typed; the first starts the crash journal, the second waits for its
//       first write (plissed flushes it in the key wait)
// Both run on a 1,000,000-line file and again on a 10,000-line one (F1 also
// on a 5,000,000-line one): a key's cost must not grow with the file. Each scenario runs `runs` times (default
// 3) and the run with the median mean is shown. Printed per editor: mean and
// median time per key and terminal bytes per key, then the ratios plissed/vim.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPLISSED_BENCH=ON
//   cmake --build build-bench -j8 && build-bench/bench_edit [runs [scenarios]]
// scenarios picks some, as "F1" or "E1,E2"; all run by default.
// BENCH_VIM names another vim, BENCH_PLISSED another plissed (a script that
// runs it under perf, say); BENCH_KEEP keeps the generated files in /tmp.
// BENCH_VIM_SWAP runs vim with its swap file (no -n), beside plissed with its
// crash journal; the journal's bytes per typed character are printed too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

constexpr int QUIET_MS = 3;  // an answer is over after this much silence
constexpr int TYPED = 2000;
constexpr int DELETED = 1000;

// How a program is driven through the two scenarios.
struct editor {
    const char* name;
    std::vector<std::string> argv;
    std::string to_last_line;  // then LAST_MARK shows
    std::string delete_line;   // one line deletion, written at once
    std::string quit;          // leaves without saving, answering what it asks
    bool asks_line_number;     // the middle is reached through a typed answer
    bool journals = false;     // keeps a crash journal, in the state directory
};

// Per-key figures of one scenario.
struct figures {
    bool ok = true;
    double mean_us = 0;
    double median_us = 0;
    double bytes_per_key = 0;
    double journal_per_key = 0;  // bytes of the crash journal per key typed
};

// The state directory the editor is given, beside the files measured, so
// its journals are found and never land in the user's own.
fs::path state_home(const fs::path& file) { return file.parent_path() / "state"; }

// A file's journal there: named from its absolute path, / as %.
fs::path journal_of(const fs::path& file) {
    std::string name = fs::absolute(file).string();
    for (char& c : name)
        if (c == '/') c = '%';
    return state_home(file) / "plissed" / (name + ".plj");
}

session start(const editor& ed, const fs::path& file) {
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    return start_program(args, {{"XDG_STATE_HOME", state_home(file).string()}});
}

// Reads until the program has been quiet for a while.
void drain(session& s) {
    while (pump(s, 50, nullptr) > 0) {
    }
}

// Sends keys and waits for the answer: some output, then QUIET_MS of silence.
// The time from the write to the answer's last byte, or -1 when none came.
double press(session& s, const std::string& keys) {
    long long before = s.bytes;
    auto t0 = clock_type::now();
    send(s, keys);
    while (s.bytes == before) {
        if (pump(s, 100, nullptr) < 0 || seconds_since(t0) > 5) return -1;
    }
    auto last = clock_type::now();
    while (pump(s, QUIET_MS, nullptr) > 0) last = clock_type::now();
    return std::chrono::duration<double>(last - t0).count();
}

// Times each of keys, one press each; ok is cleared when an answer failed.
figures time_keys(session& s, const std::vector<std::string>& keys, bool& ok) {
    figures f;
    std::vector<double> times;
    long long before = s.bytes;
    for (const std::string& k : keys) {
        double t = press(s, k);
        if (t < 0) {
            ok = false;
            break;
        }
        times.push_back(t * 1e6);
    }
    if (times.empty()) return f;
    double sum = 0;
    for (double t : times) sum += t;
    f.mean_us = sum / times.size();
    std::sort(times.begin(), times.end());
    f.median_us = times[times.size() / 2];
    f.bytes_per_key = static_cast<double>(s.bytes - before) / times.size();
    return f;
}

// E1: i on the last line, TYPED characters, Escape.
figures typing(const editor& ed, const fs::path& file) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) {
        drain(s);
        send(s, ed.to_last_line);
        ok = wait_for(s, LAST_MARK);
        drain(s);
        ok = ok && press(s, "i") >= 0;
    }
    std::vector<std::string> keys;
    for (int i = 0; i < TYPED; ++i) keys.emplace_back(1, static_cast<char>('a' + i % 26));
    figures f = ok ? time_keys(s, keys, ok) : figures{};
    if (ok) ok = press(s, "\x1b") >= 0;
    if (ok && ed.journals) {
        pump(s, 1500, nullptr);  // the journal is written within a second
        std::error_code err;
        auto size = fs::file_size(journal_of(file), err);
        f.journal_per_key = err ? -1 : static_cast<double>(size) / TYPED;
    }
    if (ok) send(s, ed.quit);
    f.ok = finish(s, ok).ok;
    return f;
}

// E2: to the middle line, then DELETED line deletions.
figures deleting(const editor& ed, const fs::path& file, int lines) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    drain(s);
    std::string middle = std::to_string(lines / 2);
    if (ok && ed.asks_line_number) ok = press(s, "g") >= 0 && press(s, middle + "\r") >= 0;
    if (ok && !ed.asks_line_number) ok = press(s, middle + "G") >= 0;
    std::vector<std::string> keys(DELETED, ed.delete_line);
    figures f = ok ? time_keys(s, keys, ok) : figures{};
    if (ok) send(s, ed.quit);
    f.ok = finish(s, ok).ok;
    return f;
}

// F1's figures of one run: the first and second typed key, in microseconds.
struct first_keys {
    bool ok = true;
    double first_us = 0;
    double second_us = 0;
};

// F1: i, then two characters, each timed.
first_keys first_change(const editor& ed, const fs::path& file) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    drain(s);
    ok = ok && press(s, "i") >= 0;
    double first = ok ? press(s, "x") : -1;
    double second = first >= 0 ? press(s, "y") : -1;
    ok = ok && first >= 0 && second >= 0 && press(s, "\x1b") >= 0;
    if (ok) send(s, ed.quit);
    ok = finish(s, ok).ok;
    return {ok, first * 1e6, second * 1e6};
}

// The median and the worst of reps runs of F1, for the first key and the second.
struct first_spread {
    bool ok = true;
    double first_median = 0, first_worst = 0, second_median = 0, second_worst = 0;
};

template <class F>
first_spread spread_first(int reps, F run) {
    std::vector<double> firsts, seconds;
    first_spread out;
    for (int i = 0; i < reps; ++i) {
        first_keys k = run();
        out.ok = out.ok && k.ok;
        firsts.push_back(k.first_us);
        seconds.push_back(k.second_us);
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(seconds.begin(), seconds.end());
    out.first_median = firsts[firsts.size() / 2];
    out.first_worst = firsts.back();
    out.second_median = seconds[seconds.size() / 2];
    out.second_worst = seconds.back();
    return out;
}

void print_first(const char* what, const first_spread& p, const first_spread& v) {
    bool ok = p.ok && v.ok;
    const char* verdict = !ok ? "a run failed" : std::max(p.first_worst, p.second_worst) <= 5000 ? "met" : "MISSED";
    std::printf("%-24s %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f  %s\n", what, p.first_median, p.first_worst,
                p.second_median, p.second_worst, v.first_median, v.first_worst, v.second_median, v.second_worst,
                verdict);
}

// A file as one read a while after it was written: the editor trusts what
// it read of it.
void age(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1)); }

// The run with the median mean of reps runs; a failed run fails the result.
template <class F>
figures repeat(int reps, F run) {
    std::vector<figures> all;
    for (int i = 0; i < reps; ++i) all.push_back(run());
    std::sort(all.begin(), all.end(),
              [](const figures& a, const figures& b) { return a.mean_us < b.mean_us; });
    figures mid = all[all.size() / 2];
    for (const figures& f : all) mid.ok = mid.ok && f.ok;
    return mid;
}

void print_pair(const char* what, const figures& p, const figures& v) {
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const char* verdict = !(p.ok && v.ok) ? "a run failed" : p.mean_us < v.mean_us ? "met" : "MISSED";
    std::printf("%-24s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %8.1f %8.1f  %s\n", what, p.mean_us, p.median_us,
                v.mean_us, v.median_us, ratio(p.mean_us, v.mean_us), ratio(p.median_us, v.median_us),
                p.bytes_per_key, v.bytes_per_key, verdict);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string picked = argc > 2 ? std::string(",") + argv[2] + "," : ",E1,E2,F1,";
    auto wanted = [&](const char* name) { return picked.find(std::string(",") + name + ",") != std::string::npos; };
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    const editor plissed = {"plissed", {plissed_path}, "\x1b[F", "D", "Qy", true, true};
    editor vim = {"vim", {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"}, "G", "dd", "\x1b:q!\r", false};
    // BENCH_VIM_SWAP: vim keeps its swap file, as plissed keeps its journal.
    bool swap = std::getenv("BENCH_VIM_SWAP") != nullptr;
    if (swap) vim.argv.erase(std::find(vim.argv.begin(), vim.argv.end(), "-n"));

    fs::path dir = scratch_dir("bench-edit");
    struct sized {
        const char* name;
        int lines;
        fs::path file;
    };
    const sized files[] = {{"1,000,000 lines", 1000000, dir / "big.c"},
                           {"10,000 lines", 10000, dir / "small.c"}};
    for (const sized& f : files) write_file(f.file, c_like_file(f.lines));

    std::printf("plissed: %s\nvim:     %s%s\n", plissed_path, vim_path, swap ? " (swap file on)" : "");
    std::printf("time per key in microseconds, from the key's write to the answer's last byte; ");
    std::printf("median of %d runs\n\n", reps);
    if (wanted("E1") || wanted("E2"))
        std::printf("%-24s %9s %9s %9s %9s %7s %7s %8s %8s\n", "", "pl mean", "pl med", "vim mean", "vim med",
                    "mean", "median", "pl B/key", "vim B/k");
    for (const sized& f : files) {
        std::string e1 = std::string("E1 type, ") + f.name;
        std::string e2 = std::string("E2 delete, ") + f.name;
        if (wanted("E1")) {
            figures p1 = repeat(reps, [&] { return typing(plissed, f.file); });
            figures v1 = repeat(reps, [&] { return typing(vim, f.file); });
            print_pair(e1.c_str(), p1, v1);
            std::printf("%-24s journal %.1f bytes per typed character\n", "", p1.journal_per_key);
        }
        if (wanted("E2")) {
            figures p2 = repeat(reps, [&] { return deleting(plissed, f.file, f.lines); });
            figures v2 = repeat(reps, [&] { return deleting(vim, f.file, f.lines); });
            print_pair(e2.c_str(), p2, v2);
        }
    }

    if (wanted("F1")) {
        std::printf("\nF1 the first change: the first and second typed key, median and worst of %d runs (target: "
                    "plissed's worst <= 5000)\n",
                    reps);
        std::printf("%-24s %9s %9s %9s %9s %9s %9s %9s %9s\n", "", "pl 1 med", "pl 1 max", "pl 2 med", "pl 2 max",
                    "vim 1 med", "vim 1 max", "vim 2 med", "vim 2 max");
        fs::path huge = dir / "huge.c";
        write_file(huge, c_like_file(5000000));
        const sized firsts[] = {files[1], files[0], {"5,000,000 lines", 5000000, huge}};
        for (const sized& f : firsts) {
            age(f.file);
            std::string f1 = std::string("F1 first key, ") + f.name;
            first_spread p = spread_first(reps, [&] { return first_change(plissed, f.file); });
            first_spread v = spread_first(reps, [&] { return first_change(vim, f.file); });
            print_first(f1.c_str(), p, v);
        }
    }

    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
