// Behaviour cases as data: every directory under tests/cases is one case, a
// starting text, the keys typed and what the screen and/or the saved file
// must then hold, run as Cases/ScreenCase.Runs/<directory> over the screen
// harness, the record invariants checked after every key. The format is in
// tests/cases/README; a case that does not follow it fails, saying why.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "disk.h"
#include "harness.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "terminal.h"

namespace {
namespace fs = std::filesystem;

const fs::path CASES_DIR = PLISSED_CASES_DIR;
// This is itself a valid test name, so gtest accepts it and the case can fail with its own
// message.
const char NO_CASES[] = "no_cases_found";

// ---- the keys notation ----

std::string ctrl_key(char letter) { return std::string(1, static_cast<char>(letter - 'a' + 1)); }

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char may hold for bytes above
    // 0x7f, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What a terminal sends for each named key, by its name in lower case.
const std::map<std::string, std::string> KEY_NAMES = {
    {"esc", "\x1b"},     {"enter", "\r"},    {"tab", "\t"},       {"bs", "\b"},        {"space", " "},
    {"lt", "<"},         {"up", "\x1b[A"},   {"down", "\x1b[B"},  {"right", "\x1b[C"}, {"left", "\x1b[D"},
    {"home", "\x1b[H"},  {"end", "\x1b[F"},  {"pgup", "\x1b[5~"}, {"pgdn", "\x1b[6~"}, {"ins", "\x1b[2~"},
    {"del", "\x1b[3~"},  {"f1", "\x1bOP"},   {"f2", "\x1bOQ"},    {"f3", "\x1bOR"},    {"f4", "\x1bOS"},
    {"f5", "\x1b[15~"},  {"f6", "\x1b[17~"}, {"f7", "\x1b[18~"},  {"f8", "\x1b[19~"},  {"f9", "\x1b[20~"},
    {"f10", "\x1b[21~"},
};

// The bytes a terminal sends for the key named between < and >; empty for a
// name that is not in the notation.
std::string named_key(const std::string& name) {
    std::string n = lower(name);
    // The name is in lower case by now, so <C-f> and <C-F> both give byte 6, from 'f' - 'a' + 1. A
    // name such as <C-1> fails the letter test, is not in the table either and comes back empty.
    if (n.size() == 3 && n.compare(0, 2, "c-") == 0 && n[2] >= 'a' && n[2] <= 'z') return ctrl_key(n[2]);
    auto it = KEY_NAMES.find(n);
    return it == KEY_NAMES.end() ? std::string() : it->second;
}

// When fault is set, keys holds just what was read before it and must not be used.
struct parsed_keys {
    std::vector<std::string> keys;  // each one key's bytes
    std::string fault;              // why the text is not in the notation
};

// Each character is one key, <name> one named key; line ends only divide.
parsed_keys parse_keys(const std::string& text) {
    parsed_keys out;
    for (size_t i = 0; i < text.size(); ++i) {
        // As an unsigned value, a byte from 0x80 up passes the control character test and becomes
        // a key. A character of several UTF-8 bytes is therefore several keys.
        unsigned char c = static_cast<unsigned char>(text[i]);
        // This must come before the control character test, which would otherwise refuse the line
        // end as a byte below 0x20.
        if (c == '\n') continue;
        if (c < 0x20 || c == 0x7f) {
            out.fault = "a control character at byte " + std::to_string(i) + ": write it as a <name>";
            return out;
        }
        if (c != '<') {
            out.keys.emplace_back(1, static_cast<char>(c));
            continue;
        }
        size_t end = text.find('>', i);
        // Without a closing > the name is empty, which is no known key, so an unclosed < ends in
        // the same fault as a wrong name.
        std::string name = end == std::string::npos ? "" : text.substr(i + 1, end - i - 1);
        std::string bytes = named_key(name);
        if (bytes.empty()) {
            out.fault = "no key <" + name + "> at byte " + std::to_string(i) + " (a < alone is <lt>)";
            return out;
        }
        // The whole sequence goes in as one entry, so an arrow key counts as one key when the run
        // compares keys typed with keys read.
        out.keys.push_back(bytes);
        // This leaves i on the >, and the loop's own step passes it. In "<lt>x" the > is at 3, so
        // reading goes on at 4 with x.
        i = end;
    }
    // Text that is empty or holds nothing but line ends gets here without a fault, and a case that
    // types nothing is refused.
    if (out.keys.empty()) out.fault = "no keys";
    return out;
}

// ---- the case directory ----

struct case_settings {
    // The size applies when the case has no size setting, so its screen file then needs 25 rows.
    int rows = 25, cols = 80;
    // Left unset, the cursor stays where the editor starts with it, and an unset cursor below is
    // not checked.
    std::optional<std::pair<int, int>> at;      // starting line and column
    std::optional<std::pair<int, int>> cursor;  // expected row and column
    std::string file;                           // in is this file, read as the editor reads it
    std::vector<std::pair<std::string, std::string>> env;
};

// A case as read from its directory. An unset screen or out means that there is no such file,
// which differs from an empty one: the first is not checked, the second is an expectation.
struct screen_case {
    fs::path dir;
    std::string in;
    std::vector<std::string> keys;
    std::optional<std::vector<std::string>> screen;
    std::optional<std::string> out;
    case_settings settings;
    std::string fault;  // the first thing found wrong with the directory
};

// The line end is dropped and a final one adds no extra line, so "x\n~\n" gives two lines. Blank
// lines in between are kept, and empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Takes exactly two numbers: "3 20" passes, while "3" and "3 20 x" fail. On failure out may be
// partly written, so callers pass a scratch pair.
bool two_numbers(std::istringstream& in, std::pair<int, int>& out) {
    std::string rest;
    return static_cast<bool>(in >> out.first >> out.second) && !(in >> rest);
}

// One setting line; the fault, or empty.
std::string apply_setting(const std::string& line, case_settings& s) {
    std::istringstream in(line);
    // The first word picks the setting and the rest of the stream is left for that branch to read.
    // A setting is stored once its own checks have passed, apart from file, whose name is read
    // straight into place.
    std::string name, value;
    in >> name;
    std::pair<int, int> pair;
    if (name == "size") {
        // A screen below 3 rows or 20 columns is refused here, before the harness is started with
        // it.
        if (!two_numbers(in, pair) || pair.first < 3 || pair.second < 20)
            return "size wants rows and columns";
        s.rows = pair.first;
        s.cols = pair.second;
    } else if (name == "at" || name == "cursor") {
        if (!two_numbers(in, pair)) return name + " wants a line and a column";
        (name == "at" ? s.at : s.cursor) = pair;
    } else if (name == "file") {
        // The second read has to fail: a further word means the name had a blank in it or the line
        // holds something else.
        if (!(in >> s.file) || (in >> value)) return "file wants one name";
        if (s.file.find('/') != std::string::npos) return "file names a file of the case's own directory";
    } else if (name == "env") {
        size_t eq;
        // The split is at the first =, so A=b=c sets A to "b=c" and A= sets it to nothing. An = in
        // first place leaves no name and is refused.
        if (!(in >> value) || (eq = value.find('=')) == std::string::npos || eq == 0)
            return "env wants NAME=VALUE";
        s.env.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
        return "no setting \"" + name + "\"";
    }
    return {};
}

std::string read_settings(const std::string& text, case_settings& s) {
    int n = 0;
    for (const std::string& line : split_lines(text)) {
        // Blank lines and notes are counted too, so the number in a fault is the line's number in
        // the file.
        ++n;
        // A note needs its # in the first column. After a blank, # is read as the name of a
        // setting and refused.
        if (line.find_first_not_of(' ') == std::string::npos || line[0] == '#') continue;
        std::string fault = apply_setting(line, s);
        if (!fault.empty()) return "settings line " + std::to_string(n) + ": " + fault;
    }
    return {};
}

std::string check_screen_file(const std::vector<std::string>& rows, int want_rows) {
    // A short file is refused rather than padded, which also lets the report index the shown rows
    // by the expected ones.
    if (static_cast<int>(rows.size()) != want_rows)
        return "screen has " + std::to_string(rows.size()) + " rows, the screen " + std::to_string(want_rows);
    for (size_t r = 0; r < rows.size(); ++r)
        if (!rows[r].empty() && rows[r].back() == ' ')
            return "screen row " + std::to_string(r) + " ends in a blank: rows are compared without them";
    return {};
}

const char* const CASE_FILES[] = {"in", "keys", "screen", "out", "settings"};

std::string check_case_files(const fs::path& dir) {
    // Unknown names are looked for before missing ones, so a misspelt file is named: with
    // screen.txt the fault is "unknown file screen.txt", not "nothing to check".
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (std::find(std::begin(CASE_FILES), std::end(CASE_FILES), name) == std::end(CASE_FILES))
            return "unknown file " + name + " (a case holds in, keys, screen, out and settings)";
        // Catches a directory that carries one of the permitted names, before anything tries to
        // read it.
        if (!e.is_regular_file()) return name + " is not a file";
    }
    for (const char* needed : {"in", "keys"})
        if (!fs::exists(dir / needed)) return std::string("no ") + needed;
    // One of the two is enough. With neither, a case would pass whatever its keys did to the text.
    if (!fs::exists(dir / "screen") && !fs::exists(dir / "out"))
        return "neither screen nor out: nothing to check";
    return {};
}

// Everything the checks need; the first fault found ends the reading.
screen_case read_case(const fs::path& dir) {
    screen_case c;
    c.dir = dir;
    // This comes before the files are listed, because the directory iterator throws for a path it
    // can't open.
    if (!fs::is_directory(dir)) {
        c.fault = "no such case directory";
        return c;
    }
    c.fault = check_case_files(dir);
    if (!c.fault.empty()) return c;
    // The settings are read before the other files because the checks below depend on them: the
    // row count for screen, and the file name for in and out.
    if (fs::exists(dir / "settings")) c.fault = read_settings(slurp_file(dir / "settings"), c.settings);
    if (!c.fault.empty()) return c;
    c.in = slurp_file(dir / "in");
    // Without a file setting the lines go straight into a buffer and skip the editor's reading, so
    // text that depends on how the editor reads tabs or carriage returns has to come in as a file.
    if (c.settings.file.empty() && c.in.find_first_of("\t\r") != std::string::npos) {
        c.fault = "in holds a tab or a carriage return: name a file for the editor to read it";
        return c;
    }
    parsed_keys k = parse_keys(slurp_file(dir / "keys"));
    if (!k.fault.empty()) {
        c.fault = "keys: " + k.fault;
        return c;
    }
    c.keys = k.keys;
    if (fs::exists(dir / "screen")) {
        c.screen = split_lines(slurp_file(dir / "screen"));
        // The rows are checked against the size from the settings, or against 25 if there is none.
        c.fault = check_screen_file(*c.screen, c.settings.rows);
    }
    if (fs::exists(dir / "out")) {
        c.out = slurp_file(dir / "out");
        if (c.settings.file.empty()) c.fault = "out wants a file setting: the file the keys save";
    }
    return c;
}

bool valid_test_name(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
}

// Every case directory by name; a marker when there is none, so that an
// empty or missing folder fails instead of running nothing.
std::vector<std::string> case_names() {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing folder gives an empty loop instead of an exception, and the
    // marker below then makes the run fail.
    for (const auto& e : fs::directory_iterator(CASES_DIR, ec))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so sorting keeps the order of the tests the
    // same from run to run.
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back(NO_CASES);
    return names;
}

// A name gtest takes: anything but letters, digits and _ becomes _ (the
// case then fails for its name).
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    // This changes a copy. The parameter keeps the real name, so a directory a-b is listed as a_b
    // and the test still sees a-b and refuses it.
    std::string n = info.param;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// ---- the report ----

// Bytes shown so that tabs, carriage returns and the line ends can be seen.
std::string visible(const std::string& bytes) {
    // A line end is shown as \n and also breaks the line, so two texts that differ just in their
    // final line end look different.
    std::string out;
    for (char ch : bytes) {
        if (ch == '\t')
            out += "\\t";
        else if (ch == '\r')
            out += "\\r";
        else if (ch == '\n')
            out += "\\n\n";
        else
            out += ch;
    }
    return out;
}

// got needs at least as many rows as want. check_screen builds it to the same length.
std::string screen_report(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    std::ostringstream r;
    r << "the screen differs (- expected, + shown):\n";
    for (size_t i = 0; i < want.size(); ++i) {
        // Numbers below 10 get a blank in front, so that rows 3 and 12 line up.
        std::string num = (i < 10 ? " " : "") + std::to_string(i) + " |";
        if (want[i] == got[i]) {
            r << "   " << num << want[i] << "\n";
            continue;
        }
        r << " - " << num << want[i] << "\n";
        r << " + " << num << got[i] << "\n";
    }
    return r.str();
}

// ---- the run ----

class ScreenCase : public InScratchDir, public ::testing::WithParamInterface<std::string> {
   protected:
    // What each variable held before the case set it, in the order of setting. An unset value
    // means the variable did not exist and has to be removed again, not set to an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;

    void set_env(const case_settings& s) {
        for (const auto& [name, value] : s.env) {
            const char* old = getenv(name.c_str());
            // The old value is copied before setenv runs, because the pointer from getenv may no
            // longer be valid after the environment changes.
            saved_env.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

    void TearDown() override {
        reset_editing_state();
        // Going backwards matters when a case sets one name twice. With A=1 and then A=2, the
        // saved values are the original and "1", and the original has to be put back last.
        for (auto it = saved_env.rbegin(); it != saved_env.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        InScratchDir::TearDown();
    }

    // The editor as it starts on the case's text: buffer 1 holding its lines,
    // or the file named read into buffer 2 beside an empty buffer 1.
    void start(const screen_case& c) {
        const case_settings& s = c.settings;
        // The environment comes first: NO_COLOR is looked up for the harness on the next line, and
        // var_init takes its options from the environment after that.
        set_env(s);
        harness_start(s.rows, s.cols, getenv("NO_COLOR") != nullptr);
        var_init();  // the options the editor takes from the environment
        idle = {};   // as harness_start leaves it: no journal written behind the case
        if (s.file.empty()) {
            harness_buffer(split_lines(c.in));
        } else {
            harness_buffer({});
            // The text is written under the case's file name in the scratch directory and read
            // back by the editor, so its own handling of tabs and line ends is part of the case.
            spill(s.file, c.in);
            // The trash can and the empty buffer make the count 2, which is the number the next
            // buffer gets. A failed assertion leaves just this method, so the test asks about
            // fatal failures after calling it.
            ASSERT_TRUE(read_with(s.file, buf_cnt)) << "reading " << s.file << " wanted keys";
            on_buf->editable = 1;
        }
        if (!s.at) return;
        ASSERT_TRUE(harness_cursor(s.at->first, s.at->second))
            << "at " << s.at->first << " " << s.at->second << " is not on the first window";
    }

    void check_screen(const std::vector<std::string>& want) {
        std::vector<std::string> got;
        // The number of rows wanted was checked against the screen size when the case was read, so
        // this covers the whole screen.
        for (int r = 0; r < static_cast<int>(want.size()); ++r) got.push_back(row(r));
        // Comparing inside EXPECT_TRUE replaces gtest's print of two vectors with the row by row
        // report.
        EXPECT_TRUE(got == want) << screen_report(want, got);
    }

    void check_cursor(std::pair<int, int> want) {
        // The two can disagree: the first is where the terminal was left by the bytes written, the
        // second is what the editor holds. Both must match, row first.
        EXPECT_EQ(std::make_pair(cursor_row(), cursor_col()), want) << "the terminal's cursor (row, column)";
        EXPECT_EQ(std::make_pair(sy, sx), want) << "the window's cursor (row, column)";
    }

    void check_out(const std::string& file, const std::string& want) {
        ASSERT_TRUE(fs::exists(file)) << "the keys saved no file " << file;
        // The whole file is compared as bytes, so a missing or extra final line end counts as a
        // difference.
        std::string got = slurp_file(file);
        EXPECT_TRUE(got == want) << "the saved " << file << " differs\nexpected:\n"
                                 << visible(want) << "\nsaved:\n"
                                 << visible(got);
    }
};

TEST_P(ScreenCase, Runs) {
    // The marker is tested first, because it would pass the name check and then be reported as a
    // missing directory.
    ASSERT_NE(GetParam(), NO_CASES) << "no case directories in " << CASES_DIR;
    ASSERT_TRUE(valid_test_name(GetParam())) << "case names are letters, digits and _ only: " << GetParam();
    screen_case c = read_case(CASES_DIR / GetParam());
    ASSERT_EQ(c.fault, "") << "malformed case " << c.dir;
    start(c);
    // A fatal assertion inside start doesn't end this test by itself, and the keys must not run on
    // a half-built editor.
    if (HasFatalFailure()) return;
    // All keys are queued before the editor starts, and run then works through them.
    for (const std::string& k : c.keys) key(k);
    run();
    // Fewer keys read than typed means the editor stopped early, so the final screen would not
    // show what the rest of the keys do.
    EXPECT_EQ(keys_read(), static_cast<int>(c.keys.size())) << "keys typed before the editor stopped reading";
    EXPECT_EQ(check_records(), "");
    if (c.screen) check_screen(*c.screen);
    if (c.settings.cursor) check_cursor(*c.settings.cursor);
    if (c.out) check_out(c.settings.file, *c.out);
}

// The cases come from listing the folder as the test program runs, so a new directory becomes a
// new test with no change here.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenCase, ::testing::ValuesIn(case_names()), test_name);

// The notation itself, and that a malformed case is caught rather than run.
TEST(CaseFormat, KeysNotation) {
    // The line end between <Up> and <enter> adds no key, while the final blank is one. The names
    // mix upper and lower case on purpose, and <lt> gives the one character that can't be written
    // as itself.
    parsed_keys k = parse_keys("ab<Esc><lt>x<C-f><Up>\n<enter><F5> ");
    EXPECT_EQ(k.fault, "");
    EXPECT_EQ(k.keys, (std::vector<std::string>{"a", "b", "\x1b", "<", "x", "\x06", "\x1b[A", "\r",
                                                "\x1b[15~", " "}));
    // In turn: an unclosed <, an unknown name, control with a digit, a raw tab, and two texts that
    // hold no key.
    for (const char* bad : {"a<", "<Escape>", "<C-1>", "a\tb", "", "\n"})
        EXPECT_NE(parse_keys(bad).fault, "") << visible(bad);
}

TEST(CaseFormat, MalformedCasesAreCaught) {
    // mkdtemp writes the name it chose over the X characters, so this has to be a writable array,
    // and the path is made from it afterwards.
    char tmpl[] = "/tmp/plissed-case-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    // Fits "size 3 20", the smallest size permitted, so these cases get past the row check and
    // reach the fault they are about.
    const std::string three_rows = "x\n~\n~\n";
    // Some entries break more than one rule and depend on the order of the checks. The first has
    // no keys and also one screen row where 25 are wanted, and "no keys" wins because the files
    // are checked before any is read.
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        const char* why;  // in the fault found
    } cases[] = {
        {{{"in", "x\n"}, {"screen", "x\n"}}, "no keys"},
        {{{"keys", "j"}, {"screen", "x\n"}}, "no in"},
        {{{"in", "x\n"}, {"keys", "j"}}, "nothing to check"},
        {{{"in", "x\n"}, {"keys", "j"}, {"screen.txt", "x\n"}}, "unknown file screen.txt"},
        {{{"in", "x\n"}, {"keys", "j"}, {"screen", "x\n"}}, "screen has 1 rows, the screen 25"},
        {{{"in", "x\n"}, {"keys", "j"}, {"screen", "x \n~\n~\n"}, {"settings", "size 3 20\n"}},
         "ends in a blank"},
        {{{"in", "x\n"}, {"keys", "j"}, {"screen", three_rows}, {"settings", "rows 3\n"}},
         "no setting \"rows\""},
        {{{"in", "x\n"}, {"keys", "j"}, {"screen", three_rows}, {"settings", "size 3\n"}}, "size wants"},
        {{{"in", "x\n"}, {"keys", "j"}, {"screen", three_rows}, {"settings", "size 3 20\nat 1\n"}},
         "at wants"},
        {{{"in", "x\n"}, {"keys", "j"}, {"out", "x\n"}}, "out wants a file setting"},
        {{{"in", "\tx\n"}, {"keys", "j"}, {"screen", three_rows}, {"settings", "size 3 20\n"}},
         "holds a tab"},
        {{{"in", "x\n"}, {"keys", "<Hyper>"}, {"out", "x\n"}, {"settings", "file a\n"}}, "no key <Hyper>"},
        {{{"in", "x\n"}, {"keys", "<Esc"}, {"out", "x\n"}, {"settings", "file a\n"}}, "a < alone is <lt>"},
        {{{"in", "x\n"}, {"keys", "\n"}, {"out", "x\n"}, {"settings", "file a\n"}}, "keys: no keys"},
        {{{"in", "x\n"}, {"keys", "j"}, {"out", "x\n"}, {"settings", "file a/b\n"}}, "case's own directory"},
    };
    for (const auto& c : cases) {
        // The directory is emptied for each entry, or a file from the one before could supply what
        // this one is meant to lack.
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (const auto& [name, bytes] : c.files) spill(dir / name, bytes);
        // Just a part of the fault is compared, so the wording around it may change. The second
        // reading is for the message, and gives the same result because reading changes nothing on
        // disk.
        EXPECT_NE(read_case(dir).fault.find(c.why), std::string::npos)
            << c.why << ": " << read_case(dir).fault;
    }
    fs::remove_all(dir);
    fs::create_directory(dir);
    // A well-formed case, with a note and a blank line among its settings, has to come through
    // without a fault. Otherwise the entries above could be refused for a reason they share.
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"in", "x\n"},
                                                          {"keys", "j"},
                                                          {"screen", three_rows},
                                                          {"settings", "size 3 20\n# a note\n\nfile a\n"}})
        spill(dir / name, bytes);
    EXPECT_EQ(read_case(dir).fault, "");
    // With the directory gone, the same path checks that a missing case is reported as a fault
    // rather than thrown.
    fs::remove_all(dir);
    EXPECT_EQ(read_case(dir).fault, "no such case directory");
}

}  // namespace
