// Hand-run benchmark of the crash journal beside vim's swap file, each in a
// 25x80 pseudo-terminal:
//   J1  20 characters typed into a line of 5,000,000 bytes, one key every
//       0.55 s: journal bytes per typed character, and time per key
//   J2  200 characters typed on the last line of a 10,000-line file, one key
//       every 20 ms: the same
//   J3  a substitute over 2,000,000 lines, then 10 times undo and redo: the
//       journal's size at the end
// Each runs `runs` times (default 3); the median and worst are printed.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPLISSED_BENCH=ON
//   cmake --build build-bench -j8 && build-bench/bench_journal [runs]
// BENCH_VIM names another vim, BENCH_PLISSED another plissed (an older
// build, to compare the time per key).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

// How a program is driven.
struct editor {
    const char* name;
    std::vector<std::string> argv;
    std::string to_last_line, insert, substitute, undo, redo, quit;
};

struct figures {
    bool ok = true;
    double per_char = 0;  // journal (swap file) bytes per typed character
    double size = 0;      // journal (swap file) bytes at the end
    double key_median_us = 0, key_worst_us = 0;
};

// Reads until the program has been quiet for quiet_ms, at most timeout_s.
void quiet(session& s, int quiet_ms, double timeout_s = 300) {
    auto t0 = clock_type::now();
    while (pump(s, quiet_ms, nullptr) > 0 && seconds_since(t0) < timeout_s) {
    }
}

// The bytes of the journals or swap files under dir, wherever they are.
double side_bytes(const fs::path& dir) {
    double n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && (name.ends_with(".plj") || name.ends_with(".swp"))) n += e.file_size();
    }
    return n;
}

// The time from a key's write to its answer's last byte, in microseconds.
double press_us(session& s, const std::string& k) {
    long long before = s.bytes;
    auto t0 = clock_type::now();
    send(s, k);
    while (s.bytes == before && seconds_since(t0) < 5) pump(s, 100, nullptr);
    auto last = clock_type::now();
    while (pump(s, 3, nullptr) > 0) last = clock_type::now();
    return std::chrono::duration<double, std::micro>(last - t0).count();
}

session start_in(const editor& ed, const fs::path& dir, const fs::path& file) {
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    return start_program(args, {{"XDG_STATE_HOME", (dir / "state").string()}, {"HOME", dir.string()}});
}

// J1, J2: typed characters, pause_ms apart, after one typed and journaled.
figures typing(const editor& ed, const fs::path& dir, const fs::path& file, int count, int pause_ms, bool last_line) {
    figures f;
    session s = start_in(ed, dir, file);
    f.ok = wait_for(s, FIRST_MARK);
    quiet(s, 200);
    if (last_line) send(s, ed.to_last_line);
    quiet(s, 200);
    send(s, ed.insert + "a");
    quiet(s, 1500);
    double before = side_bytes(dir);
    std::vector<double> times;
    for (int i = 0; i < count && f.ok; ++i) {
        times.push_back(press_us(s, std::string(1, static_cast<char>('a' + i % 26))));
        pump(s, pause_ms, nullptr);
    }
    quiet(s, 1500);
    f.per_char = (side_bytes(dir) - before) / count;
    std::sort(times.begin(), times.end());
    if (!times.empty()) f.key_median_us = times[times.size() / 2], f.key_worst_us = times.back();
    send(s, "\x1b");
    quiet(s, 200);
    send(s, ed.quit);
    f.ok = finish(s, f.ok).ok && f.ok;
    return f;
}

// J3: the substitute, then 10 times undo and redo, each waited for.
figures undoing(const editor& ed, const fs::path& dir, const fs::path& file) {
    figures f;
    session s = start_in(ed, dir, file);
    f.ok = wait_for(s, FIRST_MARK);
    quiet(s, 500);
    send(s, ed.substitute);
    quiet(s, 1500);
    for (int i = 0; i < 10; ++i) {
        send(s, ed.undo);
        quiet(s, 1500);
        send(s, ed.redo);
        quiet(s, 1500);
    }
    quiet(s, 2000);
    f.size = side_bytes(dir);
    send(s, ed.quit);
    f.ok = finish(s, f.ok).ok && f.ok;
    return f;
}

template <class F>
std::vector<figures> runs_of(int reps, const fs::path& dir, F run) {
    std::vector<figures> all;
    for (int i = 0; i < reps; ++i) {
        fs::remove_all(dir / "state");
        all.push_back(run());
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".plj" || e.path().extension() == ".swp") fs::remove(e.path());
    }
    return all;
}

void print(const char* what, const editor& ed, std::vector<figures> all, double figures::*value, const char* unit) {
    std::sort(all.begin(), all.end(), [&](const figures& a, const figures& b) { return a.*value < b.*value; });
    bool ok = std::all_of(all.begin(), all.end(), [](const figures& f) { return f.ok; });
    std::printf("%-34s %-8s median %12.1f worst %12.1f %s%s\n", what, ed.name, all[all.size() / 2].*value,
                all.back().*value, unit, ok ? "" : "  (a run failed)");
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    const editor plissed = {"plissed", {plissed_path}, "\x1b[F", "i", "Sa\rbb\rAy", "U", "\x19", "Qy"};
    const editor vim = {"vim", {vim_path, "-u", "NONE", "-N", "-i", "NONE"}, "G", "i", ":%s/a/bb/\r", "u", "\x12",
                        "\x1b:q!\r"};
    fs::path dir = scratch_dir("bench-journal");
    write_file(dir / "long.txt", std::string(FIRST_MARK) + std::string(5'000'000, 'x') + "\n");
    write_file(dir / "small.c", c_like_file(10000));
    std::string many = std::string(FIRST_MARK) + "\n";
    for (int i = 0; i < 2'000'000; ++i) many += "a line of text\n";
    write_file(dir / "many.txt", many);

    std::printf("plissed: %s\nvim:     %s (swap file on)\n%d runs\n\n", plissed_path, vim_path, reps);
    for (const editor* ed : {&plissed, &vim}) {
        auto j1 = runs_of(reps, dir, [&] { return typing(*ed, dir, dir / "long.txt", 20, 550, false); });
        print("J1 5,000,000-byte line", *ed, j1, &figures::per_char, "bytes/char");
        print("J1 5,000,000-byte line", *ed, j1, &figures::key_median_us, "us/key (median key)");
        print("J1 5,000,000-byte line", *ed, j1, &figures::key_worst_us, "us/key (worst key)");
        auto j2 = runs_of(reps, dir, [&] { return typing(*ed, dir, dir / "small.c", 200, 20, true); });
        print("J2 ordinary lines", *ed, j2, &figures::per_char, "bytes/char");
        print("J2 ordinary lines", *ed, j2, &figures::key_median_us, "us/key (median key)");
        print("J2 ordinary lines", *ed, j2, &figures::key_worst_us, "us/key (worst key)");
        auto j3 = runs_of(reps, dir, [&] { return undoing(*ed, dir, dir / "many.txt"); });
        print("J3 10 x undo/redo, 2,000,000 lines", *ed, j3, &figures::size, "bytes");
    }
    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
