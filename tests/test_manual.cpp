// The manual page names every key of the two command tables, so a key added
// to a table cannot be left out of it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "plissed.h"
#include "terminal.h"

namespace {

// The name a key has in the manual's item lines.
std::string key_name(int key) {
    switch (key) {
        case 13:
            return "Enter";
        case K_ESC:
            return "Escape";
        case ' ':
            return "Space";
        case '\\':
            return "\\e";
        case '-':
            return "\\-";
        case K_HOME:
            return "Home";
        case K_END:
            return "End";
        case K_PGUP:
            return "PgUp";
        case K_PGDN:
            return "PgDn";
        case K_UP:
            return "Up";
        case K_DOWN:
            return "Down";
        case K_LEFT:
            return "Left";
        case K_RIGHT:
            return "Right";
        case K_INS:
            return "Ins";
        case K_DEL:
            return "Del";
    }
    if (key >= 1 && key <= 26) return std::string("Ctrl-") + char('A' + key - 1);
    return std::string(1, char(key));
}

// The names of the keys the manual describes: each item is ".TP" followed by
// ".B" and the key names separated by ", ".
std::set<std::string> described_keys() {
    std::ifstream page(PLISSED_SOURCE_DIR "/doc/plissed.1");
    std::set<std::string> names;
    std::string line;
    bool item = false;
    while (std::getline(page, line)) {
        if (item && line.rfind(".B ", 0) == 0) {
            std::stringstream list(line.substr(3));
            std::string name;
            while (std::getline(list, name, ',')) names.insert(name.substr(name.find_first_not_of(' ')));
        }
        item = line == ".TP";
    }
    return names;
}

}  // namespace

TEST(Manual, DescribesEveryCommandKey) {
    std::set<std::string> names = described_keys();
    ASSERT_GT(names.size(), 40u);
    for (int key : command_keys())
        EXPECT_TRUE(names.count(key_name(key))) << "key " << key << " (" << key_name(key) << ")";
}
