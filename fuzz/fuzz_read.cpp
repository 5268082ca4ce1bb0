// The text reader over any file: the records stay sound, every byte other
// than blanks, tabs, carriage returns and line feeds reaches the text, in
// order, and the buffer written back unchanged is the file, byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_io.h"
#include "misc.h"
#include "plissed.h"
#include "port_fuzz.h"
#include "records.h"
#include "scratch_dir.h"
#include "snap.h"
#include "terminal.h"

namespace {

bool is_layout(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string without_layout(const char* s, size_t n) {
    std::string kept;
    for (size_t i = 0; i < n; ++i)
        if (!is_layout(static_cast<unsigned char>(s[i]))) kept += s[i];
    return kept;
}

// The text of every line in text order, hidden lines included.
std::string buffer_text(const buf_rec* buf) {
    std::string all;
    for (const line_rec* l = buf->first_line; l;) {
        all += without_layout(l->text(), static_cast<size_t>(l->len));
        const snap_rec* s = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        l = s ? s->first_hidden : l->next;
    }
    return all;
}

std::string case_path() { return fuzz_scratch_dir("read") + "/case"; }

// The buffer as a save writes it, through the rescue copy's safe write.
std::string written_back(buf_rec* buf) {
    buf->text_changed = 1;
    std::vector<rescue_note> notes = rescue_changed_buffers();
    if (notes.size() != 1 || notes[0].copy.empty()) std::abort();
    std::string bytes;
    int fd = open(notes[0].copy.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
    close(fd);
    unlink(notes[0].copy.c_str());
    return bytes;
}

bool write_case(const uint8_t* data, size_t size) {
    int fd = open(case_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_case(data, size)) return 0;
    reset_editing_state();
    fuzz_port_feed(nullptr, 0, ' ');
    g_term();
    commandline(0, nullptr);
    st.filename.push_back(get_file_index(case_path().c_str()));
    st.read_mode.push_back(1);
    st.line_number.push_back(0);
    file_cnt = 1;
    ws_init();
    if (!check_records().empty()) std::abort();
    if (!on_buf || on_buf == trash) std::abort();
    if (buffer_text(on_buf) != without_layout(reinterpret_cast<const char*>(data), size)) std::abort();
    if (written_back(on_buf) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    reset_editing_state();
    return 0;
}
