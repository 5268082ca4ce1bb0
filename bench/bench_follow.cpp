// Hand-run benchmark of folds following their lines, in the store alone: a
// 1,000,000-line C-like file with 20,000 folds, saved with its side file, then
// read back with 1,000 scattered lines changed (added, removed or edited).
//   read      the text alone, as the editor reads it
//   number    the changed text, its side file without line hashes: placed by
//             number, as before (the folds land shifted)
//   follow    the changed text, its side file with line hashes: the line diff
//             and placing
//   same      the unchanged text with line hashes: the check that finds
//             nothing changed
//   same-old  the unchanged text, side file without line hashes
// Median and worst of the runs of each, the cost of following beside placing
// by number, and the side file's size with and without the hashes. See
// bench/README.md.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_pty.h"
#include "formats.h"
#include "records.h"
#include "relate_records.h"
#include "snap_records.h"
#include "store.h"
#include "text_io.h"

namespace {

using namespace bench;

constexpr int LINES = 1'000'000;
constexpr int FOLDS = 20'000;
constexpr int CHANGES = 1'000;
constexpr double TARGET_S = 0.2;

std::string said;  // the last notice

int note(const char* text, int) {
    said = text;
    return 0;
}

buf_rec* new_buffer(const char* name) {
    auto* b = new buf_rec{};
    b->file_index = get_file_index(name);
    b->editable = 1;
    buf_rec* last = buf_head;
    while (last && last->next) last = last->next;
    (last ? last->next : buf_head) = b;
    b->prev = last;
    ++buf_cnt;
    return b;
}

bool read_into(buf_rec* b, const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    reader r;
    r.buf = b;
    r.new_buffer = true;
    r.track_crlf = true;
    bool ok = convert_file(fd, r);
    close(fd);
    return ok;
}

// The generated text with CHANGES lines changed at scattered places.
std::string changed(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
    }
    std::mt19937 rng(25);
    for (int i = 0; i < CHANGES; ++i) {
        size_t at = 1 + rng() % (lines.size() - 2);
        switch (i % 3) {
            case 0:
                lines.insert(lines.begin() + static_cast<long>(at),
                             "    added_line_" + std::to_string(i) + "();");
                break;
            case 1:
                lines.erase(lines.begin() + static_cast<long>(at));
                break;
            default:
                lines[at] += " /* edited */";
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the side file of name.c for the generated text with its folds: the
// first FOLDS functions, each from its head to its closing brace.
void save_side_file(const fs::path& text) {
    buf_rec* b = new_buffer("name.c");
    if (!read_into(b, text)) std::exit(1);
    scnt = 0;
    for (int i = 0; i < FOLDS; ++i) push_scratch(1 + 40 * i, 39);
    resnap(b, b->last_line, nullptr, b->line_cnt);
    relate_index idx = index_relations(b);
    scnt = 0;
    int count = walk_written(whole_buffer(b), nullptr, idx);
    if (!write_side_file(b, "name.c", count, idx, false, false)) std::exit(1);
    release_buffers();
}

struct timing {
    double median = 0, worst = 0;
    int folds = 0;
    std::string said;
};

// Reads text into a fresh buffer, then (unless read_only) restores name.c's
// side file onto it; the time of the restoring alone, or of the read alone.
timing run(const fs::path& text, int reps, bool read_only) {
    std::vector<double> times;
    timing t;
    for (int i = 0; i < reps; ++i) {
        buf_rec* b = new_buffer("name.c");
        said.clear();
        auto t0 = clock_type::now();
        if (!read_into(b, text)) std::exit(1);
        auto t1 = clock_type::now();
        if (!read_only)
            restore_side_file(b, "name.c", true, b->first_line, b->last_line, nullptr, b->line_cnt);
        auto t2 = clock_type::now();
        times.push_back(read_only ? seconds_between(t0, t1) : seconds_between(t1, t2));
        t.folds = b->snap_cnt;
        t.said = said;
        release_buffers();
    }
    std::sort(times.begin(), times.end());
    t.median = times[times.size() / 2];
    t.worst = times.back();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path dir = scratch_dir("plissed-bench-follow");
    fs::current_path(dir);
    hooks.failure = note;
    std::string text = c_like_file(LINES);
    write_file("original.c", text);
    write_file("changed.c", changed(text));
    save_side_file("original.c");
    std::string side = bytes_of("name.fc");
    std::string old_side = side.substr(0, side.find("**LINE_HASHES**"));

    std::printf("%d lines, %d folds, %d changed lines; %d runs each, median (worst)\n", LINES, FOLDS, CHANGES,
                reps);
    std::printf("side file: %.2f MB with line hashes, %.2f MB without\n", side.size() / 1e6,
                old_side.size() / 1e6);
    timing read = run("changed.c", reps, true);
    std::printf("%-9s %7.3f s (%.3f)  the text alone\n", "read", read.median, read.worst);
    struct row {
        const char* name;
        const char* file;
        const std::string* side;
    };
    const row rows[] = {{"number", "changed.c", &old_side},
                        {"follow", "changed.c", &side},
                        {"same", "original.c", &side},
                        {"same-old", "original.c", &old_side}};
    timing follow, number;
    for (const row& r : rows) {
        write_file("name.fc", *r.side);
        timing t = run(r.file, reps, false);
        std::printf("%-9s %7.3f s (%.3f)  %d folds; %s\n", r.name, t.median, t.worst, t.folds,
                    t.said.empty() ? "nothing said" : t.said.c_str());
        if (std::string(r.name) == "follow") follow = t;
        if (std::string(r.name) == "number") number = t;
    }
    double cost = follow.median - number.median;
    std::printf("following costs %.3f s more than placing by number (target: under %.1f s): %s\n", cost,
                TARGET_S, follow.median < TARGET_S ? "met" : "NOT met");
    if (!std::getenv("BENCH_KEEP"))
        fs::remove_all(dir);
    else
        std::printf("files kept in %s\n", dir.c_str());
    return 0;
}
