// Any side file beside a 30-line text file: the reader restores what it takes
// without breaking the records, and a side file it accepts describes folds
// inside its lines and relations whose slots name a file. An input starting
// with '#' edits the text file first by its next 8 bytes and, unless its side
// file has line hashes of its own, gets those of the unedited lines, so that
// its folds and relations follow their lines through the line diff.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_io.h"
#include "formats.h"
#include "line_diff.h"
#include "misc.h"
#include "plissed.h"
#include "port_fuzz.h"
#include "records.h"
#include "scratch_dir.h"
#include "terminal.h"

namespace {

constexpr int TEXT_LINES = 30;
constexpr size_t EDITS = 8;

std::vector<std::string> base_text() {
    std::vector<std::string> text;
    for (int i = 0; i < TEXT_LINES; ++i) text.push_back("line " + std::to_string(i));
    return text;
}

// Each edit byte: two bits of what (add, remove, replace, move to the top),
// the rest where.
std::vector<std::string> edited(std::vector<std::string> text, const uint8_t* edits) {
    for (size_t i = 0; i < EDITS; ++i) {
        int what = text.empty() ? 0 : edits[i] >> 6;
        auto at = text.begin() + static_cast<long>(text.empty() ? 0 : (edits[i] & 63) % text.size());
        if (what == 0) {
            text.insert(at, "new " + std::to_string(i));
            continue;
        }
        if (what == 2) {
            *at = "edit " + std::to_string(i);
            continue;
        }
        std::string moved = *at;
        text.erase(at);
        if (what == 3) text.insert(text.begin(), moved);
    }
    return text;
}

std::vector<uint32_t> hashed(const std::vector<std::string>& text) {
    std::vector<uint32_t> out;
    for (const std::string& t : text) out.push_back(line_hash(0, t.data(), static_cast<int>(t.size())));
    return out;
}

// A scratch directory of our own, made current for each input: the reader
// looks for side files in foldinfo/ below it.
bool enter_scratch_dir(const std::vector<std::string>& text) {
    const std::string& dir = fuzz_scratch_dir("side");
    if (chdir(dir.c_str()) != 0) return false;
    mkdir("foldinfo", 0700);
    std::ofstream out("t.txt", std::ios::binary | std::ios::trunc);
    for (const std::string& t : text) out << t << "\n";
    return true;
}

// Folds as a side file keeps them: in text order, each inside its lines.
void check_folds(const side_file& s) {
    for (size_t i = 0; i < s.sline.size(); ++i) {
        if (s.sline[i] < 0 || s.ssize[i] < 1 || s.sline[i] + s.ssize[i] >= s.line_count) std::abort();
        if (i > 0 && s.sline[i] <= s.sline[i - 1]) std::abort();
    }
}

// A side file accepted, and followed onto the lines now read when it has
// hashes: folds stay inside the lines, relations on them or on none.
void check_parsed(const std::string& bytes, const std::vector<std::string>& text) {
    side_file s;
    if (!parse_side_file(bytes, s)) return;
    check_folds(s);
    for (const auto& l : s.links)
        if (l.slot < 0 || static_cast<size_t>(l.slot) >= s.names.size()) std::abort();
    if (!s.hashes.empty() && s.hashes.size() != static_cast<size_t>(s.line_count)) std::abort();
    if (s.hashes.empty()) return;
    follow_lines(s, hashed(text));
    check_folds(s);
    for (const auto& w : s.words)
        if (w.lnum >= static_cast<int>(text.size())) std::abort();
    for (const auto& l : s.links)
        if (l.lnum >= static_cast<int>(text.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string home = std::filesystem::current_path().string();
    std::vector<std::string> text = base_text();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > EDITS && data[0] == '#') {
        text = edited(text, data + 1);
        bytes.erase(0, EDITS + 1);
        if (bytes.find("**LINE_HASHES**") == std::string::npos)
            bytes += line_hashes_part(hashed(base_text()));
    }
    if (!enter_scratch_dir(text)) return 0;
    check_parsed(bytes, text);
    std::ofstream("foldinfo/t.ftxt", std::ios::binary | std::ios::trunc) << bytes;
    reset_editing_state();
    fuzz_port_feed(nullptr, 0, ' ');
    g_term();
    commandline(0, nullptr);
    st.filename.push_back(get_file_index("t.txt"));
    st.read_mode.push_back(1);
    st.line_number.push_back(0);
    file_cnt = 1;
    ws_init();
    if (!check_records().empty()) std::abort();
    reset_editing_state();
    return chdir(home.c_str());  // libFuzzer keeps its corpus where it started
}
