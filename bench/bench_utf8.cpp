// Hand-run benchmark of text in UTF-8, under LANG=C.UTF-8, each program in a
// 25x80 pseudo-terminal:
//   U1  2,000 x j over a 100,000-line file whose lines are about half CJK
//       (two cells each) and half accented Latin, plissed beside vim
//   U2  2,000 x l over the same file, in runs of 25 along a line (each run
//       followed, untimed, by ^ and j to the next line's start)
//   U3  opening a 1,000,000-line file of that kind against files of the
//       same shape in ASCII: the same characters a line, each one byte, and
//       the same bytes a line; plissed alone
// For U1 and U2: the time and terminal bytes per key, median and worst of the
// runs, and the ratios plissed/vim. For U3: wall and CPU time, median and
// worst, and the ratio UTF-8/ASCII. See bench/README.md.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace {

using namespace bench;

const std::vector<std::pair<std::string, std::string>> UTF8_LOCALE = {{"LANG", "C.UTF-8"},
                                                                      {"LC_ALL", "C.UTF-8"}};

// Accented Latin and CJK, a character each.
const std::vector<std::string> LATIN = {
    "c",      "a", "f", "\u00e9", "n",      "a",      "\u00ef", "v", "e",      "r",
    "\u00e9", "s", "u", "m",      "\u00e9", "d",      "\u00e9", "j", "\u00e0", "\u00fc",
    "b",      "e", "r", "\u00df", "\u00f1", "\u00e7", "\u00f4", "l", "\u00ea", "t"};
const std::vector<std::string> CJK = {"\u65e5", "\u672c", "\u8a9e", "\u306e", "\u6587", "\u5b57",
                                      "\u5217", "\u3092", "\u8868", "\u793a", "\u3059", "\u308b",
                                      "\u6f22", "\u4eee", "\u540d", "\u4ea4", "\u3058", "\u308a",
                                      "\u7ae0", "\ud55c", "\uae00", "\u4e2d", "\u6587", "\u5b57"};
constexpr int GROUPS = 4;        // a line: four groups of ten characters,
constexpr int GROUP_CHARS = 10;  // the first 3 to 9 Latin, the rest CJK

// How a line's characters are written: in UTF-8, or in ASCII with a letter
// for each character (the same characters a line) or for each byte (the
// same bytes a line).
enum shape { UTF8, ASCII_CHARS, ASCII_BYTES };

// Line n: 40 characters in 52 to 68 cells, the mix shifting from line to
// line so that a column falls now on a wide character's first cell, now on
// its second.
std::string mixed_line(int n, shape form) {
    std::string out;
    for (int g = 0; g < GROUPS; ++g) {
        int latin = 3 + (n + 2 * g) % 7;
        for (int i = 0; i < GROUP_CHARS; ++i) {
            size_t k = static_cast<size_t>(n * 7 + g * GROUP_CHARS + i);
            const std::string& c = i < latin ? LATIN[k % LATIN.size()] : CJK[k % CJK.size()];
            char letter = static_cast<char>((i < latin ? 'a' : 'A') + k % 26);
            if (form == UTF8)
                out += c;
            else
                out.append(form == ASCII_CHARS ? 1 : c.size(), letter);
        }
    }
    return out;
}

std::string mixed_file(int lines, shape form) {
    std::string out = std::string(FIRST_MARK) + "\n";
    for (int n = 1; n < lines - 1; ++n) out += mixed_line(n, form) + "\n";
    return out + LAST_MARK + "\n";
}

struct editor {
    const char* name;
    std::vector<std::string> argv;
    std::string quit;
};

session start(const editor& ed, const fs::path& file) {
    std::vector<std::string> args = ed.argv;
    args.push_back(file.string());
    return start_program(args, UTF8_LOCALE);
}

outcome open_and_quit(const editor& ed, const fs::path& file) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) send(s, ed.quit);
    return finish(s, ok);
}

// One run of presses: the time of a key's answer (from the key sent to the
// answer's last byte) and its bytes, the mean over the keys.
struct key_run {
    bool ok = true;
    double seconds_per_key = 0;
    double bytes_per_key = 0;
    double cpu_s = 0;  // the program's, the whole run
};

// Sends key and waits for its answer; its bytes, -1 when none came. The
// time to the answer's last byte is added to *seconds.
long long press(session& s, const std::string& key, double* seconds = nullptr) {
    auto t0 = clock_type::now();
    send(s, key);
    long long n = settle(s);
    if (seconds) *seconds += seconds_between(t0, s.last_io);
    return n;
}

// What the timed presses of a run came to.
struct pressed {
    double seconds;
    long long bytes;
    int presses;
};

// Ends a run: the program told to quit when all went well, and the figures
// per key beside its CPU time.
key_run ended(session& s, const editor& ed, bool ok, const pressed& p) {
    if (ok) send(s, ed.quit);
    outcome o = finish(s, ok);
    key_run r;
    r.ok = o.ok;
    r.seconds_per_key = p.seconds / p.presses;
    r.bytes_per_key = static_cast<double>(p.bytes) / p.presses;
    r.cpu_s = o.cpu_s;
    return r;
}

// U1: j presses from the first line, the cursor first taken (untimed) to
// the line's eighth character.
key_run step_down(const editor& ed, const fs::path& file, int presses) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) settle(s);
    for (int i = 0; ok && i < 8; ++i) ok = press(s, i == 0 ? "j" : "l") >= 0;
    long long bytes = 0;
    double seconds = 0;
    for (int i = 0; ok && i < presses; ++i) {
        long long n = press(s, "j", &seconds);
        ok = n >= 0;
        bytes += n;
    }
    return ended(s, ed, ok, {seconds, bytes, presses});
}

// U2: l presses in runs along the lines; only the l presses are timed.
key_run step_right(const editor& ed, const fs::path& file, int presses, int per_line) {
    session s = start(ed, file);
    bool ok = wait_for(s, FIRST_MARK);
    if (ok) settle(s);
    long long bytes = 0;
    double seconds = 0;
    for (int done = 0; ok && done < presses;) {
        ok = (done == 0 || press(s, "^") >= 0) && press(s, "j") >= 0;
        for (int i = 0; ok && i < per_line && done < presses; ++i, ++done) {
            long long n = press(s, "l", &seconds);
            ok = n >= 0;
            bytes += n;
        }
    }
    return ended(s, ed, ok, {seconds, bytes, presses});
}

// The median and the worst of a figure over the runs.
struct median_worst {
    double median = 0, worst = 0;
};

median_worst of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

struct key_spread {
    bool ok = true;
    median_worst time, bytes, cpu;
};

// The keys' CPU time is the run's less open_cpu, the median of runs that
// open the file and quit.
template <class F>
key_spread key_spread_of(int reps, F run, double open_cpu, int presses) {
    key_spread k;
    std::vector<double> time, bytes, cpu;
    for (int i = 0; i < reps; ++i) {
        key_run r = run();
        k.ok = k.ok && r.ok;
        time.push_back(r.seconds_per_key * 1000);
        bytes.push_back(r.bytes_per_key);
        cpu.push_back((r.cpu_s - open_cpu) / presses * 1e6);
    }
    k.time = of(time);
    k.bytes = of(bytes);
    k.cpu = of(cpu);
    return k;
}

// A target below 0: the ratio is shown for what it tells, against none.
const char* verdict(bool ok, double ratio, double target) {
    if (target < 0) return ok ? "" : "a run failed or timed out";
    return !ok ? "a run failed or timed out" : ratio <= target ? "met" : "MISSED";
}

void print_pair(const std::string& what, const median_worst& p, const median_worst& v, const char* unit,
                double target, bool ok) {
    double ratio = v.median > 0 ? p.median / v.median : 0;
    std::string limit = target < 0 ? "(none)" : "<= " + std::to_string(target).substr(0, 4);
    std::printf("%-30s %9.3f %-2s %9.3f %-2s %9.3f %-2s %9.3f %-2s %6.2f   %s %s\n", what.c_str(), p.median,
                unit, p.worst, unit, v.median, unit, v.worst, unit, ratio, limit.c_str(),
                verdict(ok, ratio, target));
}

// A scenario's rows: plissed beside vim as it is started elsewhere, beside
// vim showing its ruler (the cursor's column, as plissed's status line
// does), and plissed on UTF-8 beside plissed on the ASCII file of the same
// characters.
void print_keys(const char* name, const key_spread& p, const key_spread& v, const key_spread& vr,
                const key_spread& pa) {
    std::string n = name;
    print_pair(n + " time per key", p.time, v.time, "ms", 1.0, p.ok && v.ok);
    print_pair(n + " bytes per key", p.bytes, v.bytes, "B", 1.0, p.ok && v.ok);
    print_pair(n + " CPU per key", p.cpu, v.cpu, "us", 1.0, p.ok && v.ok);
    print_pair(n + " time, vim +ruler", p.time, vr.time, "ms", 1.0, p.ok && vr.ok);
    print_pair(n + " bytes, vim +ruler", p.bytes, vr.bytes, "B", 1.0, p.ok && vr.ok);
    print_pair(n + " time, UTF-8/ASCII", p.time, pa.time, "ms", 1.1, p.ok && pa.ok);
    // The UTF-8 text takes more bytes to send than its ASCII shape.
    print_pair(n + " bytes, UTF-8/ASCII", p.bytes, pa.bytes, "B", -1, p.ok && pa.ok);
    print_pair(n + " CPU per key, UTF-8/ASCII", p.cpu, pa.cpu, "us", 1.1, p.ok && pa.ok);
}

void print_open(const char* what, const spread& u, const spread& a, double u_med, double u_worst,
                double a_med, double a_worst) {
    bool ok = u.ok && a.ok;
    double ratio = a_med > 0 ? u_med / a_med : 0;
    std::printf("%-30s %9.3f s  %9.3f s  %9.3f s  %9.3f s  %6.2f   <= 1.10 %s\n", what, u_med, u_worst, a_med,
                a_worst, ratio, verdict(ok, ratio, 1.10));
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* vim_path = std::getenv("BENCH_VIM") ? std::getenv("BENCH_VIM") : "/usr/bin/vim";
    const char* plissed_path = std::getenv("BENCH_PLISSED") ? std::getenv("BENCH_PLISSED") : PLISSED_BIN;
    const editor plissed = {"plissed", {plissed_path}, "Q"};
    const editor vim = {"vim", {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE"}, ":q!\r"};
    const editor vim_ruler = {
        "vim", {vim_path, "-u", "NONE", "-N", "-n", "-i", "NONE", "-c", "set ruler"}, ":q!\r"};

    fs::path dir = scratch_dir("bench-utf8");
    fs::path small = dir / "mixed-100k.txt";
    fs::path small_ascii = dir / "ascii-chars-100k.txt";
    fs::path big = dir / "mixed-1m.txt";
    fs::path big_chars = dir / "ascii-chars-1m.txt";
    fs::path big_bytes = dir / "ascii-bytes-1m.txt";
    write_file(small, mixed_file(100000, UTF8));
    write_file(small_ascii, mixed_file(100000, ASCII_CHARS));
    write_file(big, mixed_file(1000000, UTF8));
    write_file(big_chars, mixed_file(1000000, ASCII_CHARS));
    write_file(big_bytes, mixed_file(1000000, ASCII_BYTES));

    std::printf("plissed: %s\nvim:     %s\nLANG=C.UTF-8, median and worst of %d runs\n", plissed_path,
                vim_path, reps);
    std::printf(
        "U1/U2 file: 100000 lines, %.1f MB; U3 files: 1000000 lines, %.1f MB UTF-8, ASCII %.1f MB (same "
        "characters) and %.1f MB (same bytes)\n\n",
        fs::file_size(small) / 1e6, fs::file_size(big) / 1e6, fs::file_size(big_chars) / 1e6,
        fs::file_size(big_bytes) / 1e6);
    std::printf("%-30s %12s %12s %12s %12s %6s   %s\n", "", "plissed", "worst", "vim", "worst", "ratio",
                "target");

    constexpr int presses = 2000;
    auto open_cpu = [&](const editor& ed, const fs::path& f) {
        return spread_of(reps, [&] { return open_and_quit(ed, f); }).cpu_median;
    };
    auto down = [&](const editor& ed, const fs::path& f) {
        double base = open_cpu(ed, f);
        return key_spread_of(
            reps, [&] { return step_down(ed, f, presses); }, base, presses);
    };
    print_keys("U1 j", down(plissed, small), down(vim, small), down(vim_ruler, small),
               down(plissed, small_ascii));
    auto right = [&](const editor& ed, const fs::path& f) {
        double base = open_cpu(ed, f);
        return key_spread_of(
            reps, [&] { return step_right(ed, f, presses, 25); }, base, presses);
    };
    print_keys("U2 l", right(plissed, small), right(vim, small), right(vim_ruler, small),
               right(plissed, small_ascii));

    std::printf("\n%-30s %12s %12s %12s %12s %6s   %s\n", "plissed alone", "UTF-8", "worst", "ASCII", "worst",
                "ratio", "target");
    for (const fs::path& f : {big, big_chars, big_bytes}) open_and_quit(plissed, f);  // into the page cache
    spread u = spread_of(reps, [&] { return open_and_quit(plissed, big); });
    spread c = spread_of(reps, [&] { return open_and_quit(plissed, big_chars); });
    spread b = spread_of(reps, [&] { return open_and_quit(plissed, big_bytes); });
    print_open("U3 wall, vs same characters", u, c, u.wall_median, u.wall_worst, c.wall_median, c.wall_worst);
    print_open("U3 CPU, vs same characters", u, c, u.cpu_median, u.cpu_worst, c.cpu_median, c.cpu_worst);
    print_open("U3 wall, vs same bytes", u, b, u.wall_median, u.wall_worst, b.wall_median, b.wall_worst);
    print_open("U3 CPU, vs same bytes", u, b, u.cpu_median, u.cpu_worst, b.cpu_median, b.cpu_worst);

    if (std::getenv("BENCH_KEEP"))
        std::printf("\nfiles kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}
