// Steps the compile-and-fix tests share: the environment a build runs in,
// and fixing a wrong name where the cursor stands.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pty_driver.h"

// No optimize question on writing; compilers' messages in plain ASCII. For
// the editor a test starts, and only while it runs.
struct build_environment {
    build_environment() {
        setenv("PL_NOTABS", "1", 1);
        setenv("LC_ALL", "C", 1);
    }
    ~build_environment() {
        unsetenv("PL_NOTABS");
        unsetenv("LC_ALL");
    }
};

// The cursor stands on the wrong name: replaced there, then the file written.
inline void replace_and_write(pty_session& s, const std::string& wrong, const std::string& right) {
    pty_type(s, "S" + wrong + "\r" + right + "\r\r");
    ASSERT_TRUE(pty_wait_text(s, "replaced 1 occurances"));
    pty_type(s, ":w");
    ASSERT_TRUE(pty_wait_text(s, "<ESC> or write ["));
    pty_type(s, "\r");
}
