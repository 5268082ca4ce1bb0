// The key decoder over any byte stream: every key it gives is a key code of
// the editor (1 to 255, a byte of a UTF-8 character under a UTF-8 locale, or
// a paste whose bytes are all kept), and no bytes make it hang or read out of
// bounds. The first byte of a case chooses the locale. The whole case is
// there at once, as keys typed ahead in a burst are: asking whether a key is
// waiting takes what it finds and gives the same answer when asked again.
#include <cstdint>
#include <cstdlib>

#include "misc.h"
#include "port_fuzz.h"
#include "terminal.h"

namespace {

bool is_key(int key, int utf8) {
    if (key >= 1 && key <= 255) return true;
    if (utf8 && key >= K_UTF8 && key < K_UTF8 + 256) return true;
    return key == K_PASTE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    reset_editing_state();
    term.utf8 = data[0] & 1;
    fuzz_port_feed(data + 1, size - 1, 0);
    size_t pasted = 0;
    try {
        while (!fuzz_port_used_up() || key_waiting()) {
            int key = read_key();
            if (!is_key(key, term.utf8)) std::abort();
            if (key == K_PASTE) pasted += take_paste().size();
            if (key_waiting() && !key_waiting()) std::abort();
        }
    } catch (const fuzz_input_end&) {
    }
    if (pasted > size) std::abort();
    return 0;
}
