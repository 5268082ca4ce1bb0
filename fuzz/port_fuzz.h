// The fuzzing port's controls.
#pragma once
#include <cstddef>

// Thrown when the editor waits for ever for input the case does not have.
struct fuzz_input_end {};

// The bytes the next reads deliver; answer, when not 0, is the key every
// further wait for ever gets.
void fuzz_port_feed(const unsigned char* data, size_t size, int answer);
bool fuzz_port_used_up();
