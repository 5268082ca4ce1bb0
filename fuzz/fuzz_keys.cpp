// The key decoder over any byte stream: every key it gives is a key code of
// the editor (1 to 255), and no bytes make it hang or read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "misc.h"
#include "port_fuzz.h"
#include "terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_editing_state();
    fuzz_port_feed(data, size, 0);
    try {
        while (!fuzz_port_used_up() || key_waiting()) {
            int key = read_key();
            if (key < 1 || key > 255) std::abort();
        }
    } catch (const fuzz_input_end&) {
    }
    return 0;
}
