// Any workspace file read by -c at start-up: the records stay sound, and a
// workspace the reader accepts has its current buffer among its buffers.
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

bool enter_scratch_dir() {
    const std::string& dir = fuzz_scratch_dir("workspace");
    if (chdir(dir.c_str()) != 0) return false;
    std::ofstream("a.txt") << "a\n  b\nc\n";
    std::ofstream("b c.txt") << "x\n";
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string home = std::filesystem::current_path().string();
    if (!enter_scratch_dir()) return 0;
    std::ofstream("plissed.cfg", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    workspace ws;
    if (read_workspace(ws) == 1 &&
        (ws.current < 0 || ws.current >= ws.count || ws.entries.size() != static_cast<size_t>(ws.count - 1)))
        std::abort();
    reset_editing_state();
    fuzz_port_feed(nullptr, 0, '\r');  // no to every question, no name
    g_term();
    commandline(0, nullptr);
    config_flag = 1;
    ws_init();
    if (!check_records().empty()) std::abort();
    reset_editing_state();
    return chdir(home.c_str());  // libFuzzer keeps its corpus where it started
}
