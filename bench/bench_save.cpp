// Hand-run benchmark of saving: plissed and vim side by side, each in a 25x80
// pseudo-terminal whose output is read and thrown away.
//   S4  open a 1,000,000-line C-like file, write it, quit
//   P1  open a 200,000-line file whose side file holds 20,000 folds nested
//       three deep, until the first screen
//   P2  save all with 20 changed buffers of 50,000 lines each
// Beside them, floors: the same bytes written and fsync'd by this program,
// the fsync timed on its own. See bench/README.md.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

// The time from a key sent to the answer that shows the work is done, and the
// whole run.
struct timing {
    bool ok = true;
    double step_s = 0;  // the measured step
    double wall_s = 0;  // the whole process
    long max_rss_kb = 0;
};

timing timed_run(const std::vector<std::string>& argv, auto drive, const std::string& quit) {
    session s = start_program(argv);
    timing t;
    t.ok = drive(s, t.step_s);
    if (t.ok) send(s, quit);
    outcome o = finish(s, t.ok);
    t.ok = o.ok;
    t.wall_s = o.wall_s;
    t.max_rss_kb = o.max_rss_kb;
    return t;
}

// Waits for text and then for count more erasures of a line: plissed clears
// its message line once the write it announced is done.
bool wait_for_then_clears(session& s, const std::string& text, int count) {
    std::string seen;
    auto t0 = clock_type::now();
    std::string got;
    size_t from = std::string::npos;
    while (seconds_since(t0) < STEP_TIMEOUT_S) {
        long n = pump(s, 100, &got);
        if (n < 0) return false;
        if (n == 0) continue;
        seen += got;
        if (from == std::string::npos) {
            size_t at = seen.find(text);
            if (at == std::string::npos) continue;
            from = at + text.size();
        }
        int clears = 0;
        for (size_t at = seen.find("\x1b[K", from); at != std::string::npos; at = seen.find("\x1b[K", at + 1))
            ++clears;
        if (clears >= count) return true;
    }
    return false;
}

double since(clock_type::time_point t) { return seconds_since(t); }

// S4, plissed: ':' 'w', yes to the unchanged buffer, its own name.
bool plissed_write(session& s, double& step) {
    if (!wait_for(s, FIRST_MARK)) return false;
    send(s, ":");
    if (!wait_for(s, "what-?")) return false;
    send(s, "w");
    if (!wait_for(s, "write anyway")) return false;
    send(s, "y");
    if (!wait_for(s, "or write [")) return false;
    auto t0 = clock_type::now();
    send(s, "\r");
    bool ok = wait_for_then_clears(s, "Writing.", 2);
    step = since(t0);
    return ok;
}

bool vim_write(session& s, double& step) {
    if (!wait_for(s, FIRST_MARK)) return false;
    auto t0 = clock_type::now();
    send(s, ":w\r");
    bool ok = wait_for(s, "written");
    step = since(t0);
    return ok;
}

// P1: from the start to the first screen. vim's fold text drops the
// comment marks around the first line's mark.
bool first_screen(session& s, double& step) {
    bool ok = wait_for(s, "bench_first_line");
    step = seconds_since(s.start);
    return ok;
}

// P2, plissed: every buffer gets one inserted line, then save all, each
// buffer under its own name.
bool plissed_save_all(session& s, double& step, int buffers) {
    if (!wait_for(s, FIRST_MARK)) return false;
    for (int i = 0; i < buffers; ++i) {
        send(s, ":");
        if (!wait_for(s, "what-?")) return false;
        send(s, "i");
        if (!wait_for(s, "Really wish")) return false;
        send(s, "y");
        if (!wait_for(s, "Buf-File to insert:")) return false;
        send(s, "ins.txt\r");
        if (!wait_for(s, "inserted line")) return false;
        send(s, " ");
        if (!wait_for(s, "LINE:")) return false;
    }
    send(s, ":");
    if (!wait_for(s, "what-?")) return false;
    auto t0 = clock_type::now();
    send(s, "s");
    for (int i = 1; i <= buffers; ++i) {
        if (!wait_for(s, "Buf #" + std::to_string(i) + ", <ESC> or write [")) return false;
        send(s, "\r");
    }
    bool ok = wait_for_then_clears(s, "Writing.", 2);
    step = since(t0);
    return ok;
}

bool vim_save_all(session& s, double& step) {
    if (!wait_for(s, FIRST_MARK)) return false;
    send(s, ":set hidden | silent bufdo call append(1, 'inserted line')\r");
    send(s, ":echo 'CHAN' . 'GED'\r");  // the typed line must not hold the answer
    if (!wait_for(s, "CHANGED")) return false;
    auto t0 = clock_type::now();
    send(s, ":silent wa | echo 'ALL' . 'SAVED'\r");
    bool ok = wait_for(s, "ALLSAVED");
    step = since(t0);
    return ok;
}

// Seconds to write bytes to a new file and to fsync it, by this program.
struct floor_times {
    double write_s = 0;
    double fsync_s = 0;
};

floor_times floor_write(const fs::path& path, const std::string& bytes, int files) {
    floor_times f;
    for (int i = 0; i < files; ++i) {
        fs::path p = path.string() + std::to_string(i);
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        auto t0 = clock_type::now();
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 1 << 20));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        f.write_s += seconds_since(t0);
        auto t1 = clock_type::now();
        fsync(fd);
        f.fsync_s += seconds_since(t1);
        close(fd);
        fs::remove(p);
    }
    return f;
}

template <class F>
timing median(int reps, F run) {
    std::vector<timing> all;
    for (int i = 0; i < reps; ++i) all.push_back(run());
    std::sort(all.begin(), all.end(), [](const timing& a, const timing& b) { return a.step_s < b.step_s; });
    timing mid = all[all.size() / 2];
    for (const timing& t : all) mid.ok = mid.ok && t.ok;
    return mid;
}

// The side file of P1: groups of 30 lines, each an outer fold holding a
// middle one holding an inner one, 6,666 groups; two flat folds at the end
// make 20,000. Written in text form (the numbers pass 16 bits).
std::string nested_side_file(int lines) {
    std::vector<std::pair<int, int>> folds;
    int groups = 6666;
    for (int g = 0; g < groups; ++g) {
        int b = g * 30;
        folds.push_back({b, 9});       // b+1 (the middle fold) and b+21..b+28
        folds.push_back({b + 1, 11});  // b+2 (the inner fold) and b+11..b+20
        folds.push_back({b + 2, 8});   // b+3..b+10
    }
    folds.push_back({groups * 30 + 1, 2});
    folds.push_back({groups * 30 + 5, 2});
    std::string out =
        "**DO_NOT_EDIT**\r\n" + std::to_string(lines) + "\r\n" + std::to_string(folds.size()) + "\r\n";
    for (auto [line, size] : folds) out += std::to_string(line) + "\r\n";
    for (auto [line, size] : folds) out += std::to_string(size) + "\r\n";
    out += "0\r\n0\r\n0\r\n";
    return out;
}

// The same folds for vim, made with :fold from the innermost out.
std::string nested_vim_folds() {
    std::string out = "set foldmethod=manual\n";
    for (int g = 0; g < 6666; ++g) {
        int b = g * 30 + 1;  // vim counts from 1
        out += std::to_string(b + 2) + "," + std::to_string(b + 10) + "fold\n";
        out += std::to_string(b + 1) + "," + std::to_string(b + 20) + "fold\n";
        out += std::to_string(b) + "," + std::to_string(b + 28) + "fold\n";
    }
    out += std::to_string(6666 * 30 + 2) + "," + std::to_string(6666 * 30 + 4) + "fold\n";
    out += std::to_string(6666 * 30 + 6) + "," + std::to_string(6666 * 30 + 8) + "fold\n";
    out += "normal! gg\n";
    return out;
}

void row(const char* what, const timing& p, const timing& v, double target) {
    double ratio = v.step_s > 0 ? p.step_s / v.step_s : 0;
    bool ok = p.ok && v.ok;
    std::string verdict = !ok               ? "a run failed or timed out"
                          : target <= 0     ? ""
                          : ratio <= target ? "met"
                                            : "MISSED";
    std::printf("%-34s %9.3f s %9.3f s %7.2f   %s%s\n", what, p.step_s, v.step_s, ratio,
                target > 0 ? ("<= " + std::to_string(target).substr(0, 4) + " ").c_str() : "",
                verdict.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const std::vector<std::string> plissed = {plissed_path};
    const std::vector<std::string> vim = {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"};

    fs::path dir = scratch_dir("bench-save");
    fs::current_path(dir);  // side files and the workspace land here
    fs::create_directory("foldinfo");
    const std::string big_text = c_like_file(1000000);
    write_file("big.c", big_text);
    write_file("p1.c", c_like_file(200000));
    write_file("foldinfo/p1.fc", nested_side_file(200000));
    write_file("p1_plain.c", c_like_file(200000));
    write_file("p1_folds.vim", nested_vim_folds());
    const std::string part_text = c_like_file(50000);
    std::vector<std::string> parts;
    for (int i = 1; i <= 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.c", i);
        parts.push_back(name);
        write_file(name, part_text);
    }
    write_file("ins.txt", "inserted line\n");

    std::printf("plissed: %s\nvim:     %s\n", plissed_path, vim_path);
    std::printf(
        "S4 file: 1000000 lines, %.1f MB; P2: 20 files of 50000 lines, %.1f MB each; median of %d runs\n\n",
        big_text.size() / 1e6, part_text.size() / 1e6, reps);

    floor_times f4 = floor_write(dir / "floor", big_text, 1);
    floor_times f2 = floor_write(dir / "floor", part_text, 20);
    std::printf("floor S4 (these bytes, write + fsync): write %.3f s, fsync %.3f s\n", f4.write_s,
                f4.fsync_s);
    std::printf("floor P2 (20 files, write + fsync):    write %.3f s, fsync %.3f s\n\n", f2.write_s,
                f2.fsync_s);

    std::printf("%-34s %11s %11s %7s   %s\n", "", "plissed", "vim", "ratio", "target");
    timing p4 = median(reps, [&] {
        std::vector<std::string> a = plissed;
        a.push_back("big.c");
        return timed_run(a, plissed_write, "Q");
    });
    timing v4 = median(reps, [&] {
        std::vector<std::string> a = vim;
        a.push_back("big.c");
        return timed_run(a, vim_write, ":q!\r");
    });
    row("S4 the write (key to done)", p4, v4, 0.4);
    timing w4p = p4, w4v = v4;
    w4p.step_s = p4.wall_s;
    w4v.step_s = v4.wall_s;
    row("S4 open, write, quit (process)", w4p, w4v, 0.4);

    timing p1 = median(reps, [&] { return timed_run({plissed_path, "p1.c"}, first_screen, "Q"); });
    timing p1plain = median(reps, [&] {
        return timed_run({plissed_path, "p1_plain.c"}, first_screen, "Q");
    });
    timing v1 = median(reps, [&] {
        std::vector<std::string> a = vim;
        a.insert(a.end(), {"-S", "p1_folds.vim", "p1.c"});
        return timed_run(a, first_screen, ":q!\r");
    });
    row("P1 first screen, 20000 folds", p1, v1, 0);
    std::printf("%-34s %9.3f s   (target under 0.5 s: %s)\n", "P1 plissed, absolute", p1.step_s,
                p1.ok && p1.step_s < 0.5 ? "met" : "MISSED");
    std::printf("%-34s %9.3f s\n\n", "P1 plissed, same file, no side file", p1plain.step_s);

    timing p2 = median(reps, [&] {
        std::vector<std::string> a = plissed;
        a.insert(a.end(), parts.begin(), parts.end());
        return timed_run(a, [](session& s, double& step) { return plissed_save_all(s, step, 20); }, "Q");
    });
    timing v2 = median(reps, [&] {
        std::vector<std::string> a = vim;
        a.insert(a.end(), parts.begin(), parts.end());
        return timed_run(a, vim_save_all, ":qa!\r");
    });
    row("P2 save all, 20 x 50000 lines", p2, v2, 0);

    fs::current_path("/");
    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
