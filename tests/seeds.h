// Seeded random tests: a fixed list of seeds in the suite, or by hand the one
// seed PLISSED_SEED names, each run for the keys an environment variable asks.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "misc.h"

inline int env_number(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// run_seed(seed, keys) for each seed, the editing state reset between them;
// keys_var names the variable of the key count (3000 by default).
template <typename F>
void for_each_seed(const char* keys_var, std::initializer_list<unsigned> seeds, F run_seed) {
    int keys = env_number(keys_var, 3000);
    if (std::getenv("PLISSED_SEED")) {
        run_seed(static_cast<unsigned>(env_number("PLISSED_SEED", 1)), keys);
        return;
    }
    for (unsigned seed : seeds) {
        run_seed(seed, keys);
        if (::testing::Test::HasFailure()) return;
        reset_editing_state();
    }
}
