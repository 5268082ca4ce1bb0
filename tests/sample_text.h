// The texts the random tests start from: a small C program and a page of
// notes with words, indented runs and error lines to relate.
#pragma once
#include <string>
#include <vector>

inline const std::vector<std::string> sample_program = {
    "#include <stdio.h>",
    "",
    "static int square(int n)",
    "{",
    "    if (n < 0) {",
    "        n = -n;",
    "    }",
    "    return n * n;",
    "}",
    "",
    "int main(void)",
    "{",
    "    /* call { square } */",
    "    printf(\"%d\\n\", square(3));",
    "        return 0;",
    "}",
    "notes.txt alpha beta alpha",
};

inline const std::vector<std::string> sample_notes = {
    "alpha beta gamma",
    "    beta delta",
    "        gamma",
    "    epsilon alpha",
    "main.c\", line 3: error",
    "one.c:5: warning",
    "",
    "zeta",
};
