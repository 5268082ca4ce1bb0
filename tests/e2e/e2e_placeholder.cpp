/*
 * A single check that holds by itself and starts no editor.
 */
#include <gtest/gtest.h>
TEST(E2EPlaceholder, Builds) { EXPECT_EQ(2, 2); }
