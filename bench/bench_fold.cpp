// Hand-run benchmark of folding: the built editor in a 25x80 pseudo-terminal,
// keys sent one at a time, each timed from the write of the key to the last
// byte of the editor's answer.
//   F1  f on the head of a function whose body is 1,000,000 lines, then f again
//   F2  Ctrl-F twice on a 200,010-line file holding 20,001 folds three deep
//   F3  j through two screenfuls of fold lines
// Targets: F1 and F3 under 0.1 s a key, F2 under 0.5 s a key. The folds of F2
// are made by f presses, which takes a minute or two and is not timed.
//   cmake -S . -B build-fbench -DCMAKE_BUILD_TYPE=Release -DPLISSED_BENCH=ON
//   cmake --build build-fbench && build-fbench/bench_fold
// BENCH_KEEP keeps the generated files in /tmp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

constexpr int QUIET_MS = 30;  // an answer is over after this much silence
constexpr double ANSWER_TIMEOUT_S = 120;

struct editor_session : session {
    std::string seen;  // output of the last answer
};

// A function head, its opening brace, a body of body_lines and the closing brace.
std::string long_function(int body_lines) {
    std::string out = "static int big(void)\n{\n";
    out.reserve(static_cast<size_t>(body_lines) * 40);
    for (int n = 0; n < body_lines; ++n) out += "    total += step(" + std::to_string(n) + ");\n";
    out += "}\nint after;\n";
    return out;
}

// Groups of 30 lines: f on the line at indent 4 hides the 26 below it, f on
// the one at indent 2 then hides that fold, f on the one at indent 0 hides
// both and the group's last line.
constexpr int GROUP_LINES = 30;
std::string nested_groups(int groups) {
    std::string out;
    for (int g = 0; g < groups; ++g) {
        out += "outer " + std::to_string(g) + "\n  middle\n    inner\n";
        for (int k = 0; k < GROUP_LINES - 4; ++k) out += "      body " + std::to_string(k) + "\n";
        out += "  end\n";
    }
    return out;
}

editor_session start(const fs::path& file) { return {start_program({PLISSED_BIN, file.string()}), {}}; }

// Reads one burst of output; false on a quiet timeout or a closed terminal.
bool read_some(editor_session& s, int timeout_ms) {
    std::string got;
    if (pump(s, timeout_ms, &got) <= 0) return false;
    s.seen += got;
    return true;
}

// Waits for the answer to what was sent at t0; the time to its last byte, or
// a negative time when nothing came. The editor writes its whole answer before
// it blocks for the next key, so the answer ends with the command.
double answer(editor_session& s, clock_type::time_point t0, int quiet_ms) {
    s.seen.clear();
    auto deadline = t0 + std::chrono::duration_cast<clock_type::duration>(
                             std::chrono::duration<double>(ANSWER_TIMEOUT_S));
    while (!read_some(s, 100))
        if (clock_type::now() > deadline) return -1;
    auto last = clock_type::now();
    while (read_some(s, quiet_ms)) last = clock_type::now();
    return seconds_between(t0, last);
}

double press(editor_session& s, const std::string& key, int quiet_ms = QUIET_MS) {
    auto t0 = clock_type::now();
    send(s, key);
    return answer(s, t0, quiet_ms);
}

// Setting-up keys: only waits until the command is over.
bool step(editor_session& s, const std::string& key) { return press(s, key, 2) >= 0; }

void quit(editor_session& s) {
    press(s, "Q", 100);
    if (s.seen.find("Still want to exit") != std::string::npos) press(s, "y", 100);
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
            close(s.fd);
            return;
        }
        read_some(s, 100);
    }
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    close(s.fd);
}

bool seen(const editor_session& s, const char* text) { return s.seen.find(text) != std::string::npos; }

struct verdict {
    int missed = 0;
    void row(const char* what, double t, double limit, bool ok = true) {
        bool met = ok && t >= 0 && t < limit;
        if (!met) ++missed;
        std::printf("%-48s %9.4f s   < %.2f  %s\n", what, t, limit,
                    met  ? "met"
                    : ok ? "MISSED"
                         : "WRONG ANSWER");
    }
};

void bench_long_function(const fs::path& dir, verdict& v) {
    fs::path file = dir / "long.c";
    write_file(file, long_function(1000000));
    editor_session s = start(file);
    auto t0 = clock_type::now();
    double opened = answer(s, t0, 300);
    std::printf("%-48s %9.4f s   (not a target)\n", "F1 open the 1,000,002-line file", opened);
    double fold = press(s, "f");
    v.row("F1 f: fold the 1,000,001-line body", fold, 0.1, seen(s, "int after;"));
    double unfold = press(s, "f");
    v.row("F1 f again: open it", unfold, 0.1, seen(s, "total += step(0);"));
    quit(s);
}

editor_session nested_folds(const fs::path& dir, int groups) {
    fs::path file = dir / "nested.c";
    write_file(file, nested_groups(groups));
    editor_session s = start(file);
    answer(s, clock_type::now(), 300);
    auto t0 = clock_type::now();
    bool ok = step(s, "j") && step(s, "j");
    for (int g = 0; g < groups && ok; ++g) {
        for (const char* k : {"f", "k", "f", "k", "f"}) ok = ok && step(s, k);
        if (g + 1 < groups) ok = ok && step(s, "3j");
    }
    // Home: a first screen of 24 fold lines and nothing they hide.
    ok = ok && step(s, "\x1b[H") && seen(s, "outer 23") && !seen(s, "middle");
    std::printf("%-48s %9.4f s   (not a target)%s\n", "F2 make the folds with f (set-up)", seconds_since(t0),
                ok ? "" : "  SET-UP FAILED");
    return s;
}

void bench_toggle_and_scroll(const fs::path& dir, verdict& v) {
    const int groups = 6667;  // 200,010 lines, 20,001 folds
    editor_session s = nested_folds(dir, groups);
    double open_all = press(s, "\x06");
    v.row("F2 Ctrl-F: open all 20,001 folds", open_all, 0.5, seen(s, "All folds temporarily removed"));
    double restore = press(s, "\x06");
    v.row("F2 Ctrl-F again: rebuild them", restore, 0.5, seen(s, "All folds restored") && seen(s, "outer 1"));
    std::vector<double> times;
    for (int i = 0; i < 48; ++i) times.push_back(press(s, "j"));
    double worst = *std::max_element(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    bool ok = std::none_of(times.begin(), times.end(), [](double t) { return t < 0; });
    v.row("F3 j over fold lines, worst of 48", worst, 0.1, ok);
    std::printf("%-48s %9.4f s\n", "F3 j over fold lines, mean", sum / times.size());
    quit(s);
}

}  // namespace

int main() {
    fs::path dir = scratch_dir("bench-fold");
    verdict v;
    bench_long_function(dir, v);
    bench_toggle_and_scroll(dir, v);
    if (std::getenv("BENCH_KEEP"))
        std::printf("files kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    std::printf("%s\n", v.missed ? "some targets missed" : "all targets met");
    return v.missed ? 1 : 0;
}
