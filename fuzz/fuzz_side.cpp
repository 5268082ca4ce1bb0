// Any side file beside a 30-line text file: the reader restores what it takes
// without breaking the records, and a side file it accepts describes folds
// inside its lines and relations whose slots name a file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_io.h"
#include "misc.h"
#include "plissed.h"
#include "port_fuzz.h"
#include "records.h"
#include "scratch_dir.h"
#include "terminal.h"

namespace {

// A scratch directory of our own, made current for each input: the reader
// looks for side files in foldinfo/ below it.
bool enter_scratch_dir() {
    const std::string& dir = fuzz_scratch_dir("side");
    if (chdir(dir.c_str()) != 0) return false;
    mkdir("foldinfo", 0700);
    std::ofstream text("t.txt", std::ios::binary);
    for (int i = 0; i < 30; ++i) text << "line " << i << "\n";
    return true;
}

void check_parsed(const std::string& bytes) {
    side_file s;
    if (!parse_side_file(bytes, s)) return;
    for (size_t i = 0; i < s.sline.size(); ++i)
        if (s.sline[i] < 0 || s.ssize[i] < 1 || s.sline[i] + s.ssize[i] >= s.line_count) std::abort();
    for (const auto& l : s.links)
        if (l.slot < 0 || static_cast<size_t>(l.slot) >= s.names.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string home = std::filesystem::current_path().string();
    if (!enter_scratch_dir()) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    check_parsed(bytes);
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
