// Failing memory: a fixed edit script runs again and again with the n-th
// request for a line, fold, mark or relation record failing, n = 1, 2, 3, ...
// until the script no longer reaches the failing request. The script starts
// the editor on two files whose side files bring folds and relations, and then
// types, splits, folds, marks, relates, deletes, yanks, moves a block and
// saves. In every run the records stay sound after every key, the step that
// met the failure shows an out-of-memory message, and it loses no line that
// was there before it, nor any line it made other than the one being made.
//
// The suite runs the script once. By hand, over more steps:
//   PLISSED_MEMORY_ROUNDS=5 build-test/unit_tests --gtest_filter='FailingMemory.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disk.h"
#include "harness.h"
#include "marks.h"
#include "misc.h"
#include "modify.h"
#include "plissed.h"
#include "records.h"
#include "relate.h"

namespace {
namespace fs = std::filesystem;

const char LINE_MSG[] = "Error alloc'ing memory for a line.";
const char SNAP_MSG[] = "not enough memory to add snap";
const char RELATE_MSG[] = "not enough memory to add relation";
const char GROW_MSG[] = "out of memory";  // a line could not grow
constexpr char ESC[] = "\x1b";
constexpr char HOME[] = "\x1b[H";

const char PROG[] =
    "int square(int n)\n"
    "    int m = n;\n"
    "    return m * m;\n"
    "int cube(int n)\n"
    "    return n * square(n);\n"
    "int main(void)\n"
    "    printf(\"%d\\n\", cube(3));\n"
    "    return 0;\n"
    "end\n";
const char NOTES[] = "square and cube\nsee main\nlast note\n";

// One command with all the keys it reads, and the out-of-memory messages it
// may show.
struct step {
    const char* what;
    std::vector<std::string> keys;
    std::vector<const char*> messages;
};

std::vector<std::string> chars(const std::string& s) {
    std::vector<std::string> out;
    for (char c : s) out.emplace_back(1, c);
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The edit steps, run on buffer 1 (prog.c) after start-up.
const std::vector<step> edit_steps = {
    {"typing", chars(" i// sq ") + std::vector<std::string>{ESC}, {GROW_MSG}},
    {"Enter",
     chars("Ax = 1;\ry = 2;") + std::vector<std::string>{ESC} + chars("^llli\r") +
         std::vector<std::string>{ESC},
     {LINE_MSG, GROW_MSG}},
    {"fold", {HOME, "f"}, {SNAP_MSG}},
    {"block fold", chars("g4\rbsjbebf"), {SNAP_MSG}},
    {"mark", chars("msa"), {SNAP_MSG}},
    {"line relation", chars("g2\rRslg5\rRs"), {RELATE_MSG}},
    {"D", chars("g2\rD"), {LINE_MSG, SNAP_MSG}},
    {"y", chars("g4\r$y"), {GROW_MSG}},
    {"block move", chars("g1\r^bsj$beg4\r$bmc"), {LINE_MSG, GROW_MSG, SNAP_MSG}},
    {"save", chars(":w\rn"), {}},
};

using line_count = std::map<std::string, int>;

// Every line of every buffer, the trash can's too, hidden lines included.
line_count all_lines() {
    line_count out;
    for (const buf_rec* b = buf_head; b; b = b->next)
        for (const std::string& l : text_order(b)) ++out[l];
    return out;
}

// The lines of a that b lacks.
line_count missing(const line_count& a, const line_count& b) {
    line_count out;
    for (const auto& [text, n] : a) {
        auto it = b.find(text);
        int left = n - (it == b.end() ? 0 : it->second);
        if (left > 0) out[text] = left;
    }
    return out;
}

int total(const line_count& c) {
    int n = 0;
    for (const auto& [text, k] : c) n += k;
    return n;
}

std::string listed(const line_count& c) {
    std::string out;
    for (const auto& [text, n] : c) out += "\n  " + std::to_string(n) + " x [" + text + "]";
    return out;
}

// What one run saw: the record requests and the lines after each step (step
// 0 is start-up), and the message lines shown during each.
struct run_log {
    std::vector<int> requests;
    std::vector<line_count> lines;
    std::vector<std::vector<std::string>> messages;
};

class FailingMemory : public InScratchDir {
   protected:
    std::map<std::string, std::string> fixture;  // path below dir -> bytes
    std::vector<step> steps;

    void SetUp() override {
        InScratchDir::SetUp();
        fs::create_directory("foldinfo");
        spill("prog.c", PROG);
        spill("notes.txt", NOTES);
        make_side_files();
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) fixture[fs::relative(e.path(), dir).string()] = slurp_file(e.path());
        int rounds =
            std::getenv("PLISSED_MEMORY_ROUNDS") ? std::atoi(std::getenv("PLISSED_MEMORY_ROUNDS")) : 1;
        for (int r = 0; r < std::max(1, rounds); ++r)
            steps.insert(steps.end(), edit_steps.begin(), edit_steps.end());
    }

    // The start-up step: the editor reads both files, as from its command line.
    void start_editor(int fail_at) {
        harness_start(25, 80);
        modi.fail_record_at = fail_at;
        command_line({"prog.c", "notes.txt"});
        answer_notices(true);
        run_fn(ws_init);
    }

    // A fold on cube, a word relation on square and a line relation from
    // main to "see main" in notes.txt, saved with both files.
    void make_side_files() {
        start_editor(0);
        keys(" g4\rf");  // start-up leaves the last file read current
        keys("g1\rRsw");
        keys("g5\rRsl ");
        keys("g2\rRs");
        keys(":s\r\r");
        run();
        ASSERT_TRUE(fs::exists("foldinfo/prog.fc") && fs::exists("foldinfo/notes.ftxt"));
    }

    void restore_fixture() {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        fs::create_directory("foldinfo");
        for (const auto& [path, bytes] : fixture) {
            fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
            spill(path, bytes);
        }
    }

    // The script with request fail_at failing (0: none).
    run_log run_script(int fail_at) {
        restore_fixture();
        run_log log;
        auto note = [&](size_t from) {
            log.requests.push_back(modi.record_requests);
            log.lines.push_back(all_lines());
            const std::vector<std::string>& seen = message_lines();
            log.messages.emplace_back(seen.begin() + static_cast<long>(std::min(from, seen.size())),
                                      seen.end());
        };
        start_editor(fail_at);
        note(0);
        // The command that met the failure is closed at the next wait for a
        // key, so the step ends with it and no later key acts on a changed
        // state.
        if (fail_at > 0)
            cut_script_when([fail_at] { return modi.record_requests >= fail_at; }, "\x1b\x1b\x1b");
        for (const step& s : steps) {
            size_t from = message_lines().size();
            for (const std::string& k : s.keys) key(k);
            run();
            note(from);
        }
        return log;
    }
};

}  // namespace

TEST_F(FailingMemory, EveryFailingRequestLosesNothingAndSaysSo) {
    run_log base = run_script(0);
    const int requests = base.requests.back();
    ASSERT_GT(requests, 20);
    int failures = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("request " + std::to_string(n) + " failing");
        run_log log = run_script(n);
        if (log.requests.back() < n) break;
        ++failures;
        size_t s = 0;
        while (log.requests[s] < n) ++s;
        SCOPED_TRACE(std::string("in step ") + (s == 0 ? "start-up" : steps[s - 1].what));
        // Start-up has nothing before it: every line it reads is being made.
        line_count before = s == 0 ? line_count{} : base.lines[s - 1];
        const line_count& after = base.lines[s];
        const line_count& got = log.lines[s];
        line_count made = missing(after, before);
        EXPECT_LE(total(missing(before, got)), 1) << "lines lost:" << listed(missing(before, got));
        EXPECT_EQ(missing(missing(after, got), made), line_count{}) << "lines not made";
        EXPECT_LE(total(missing(missing(got, after), before)), 1) << "lines from nowhere";
        std::vector<const char*> may_say =
            s == 0 ? std::vector<const char*>{LINE_MSG, SNAP_MSG, RELATE_MSG} : steps[s - 1].messages;
        bool said = false;
        for (const std::string& m : log.messages[s])
            for (const char* text : may_say) said = said || m.find(text) != std::string::npos;
        EXPECT_TRUE(said) << "no out-of-memory message";
    }
    EXPECT_EQ(failures, requests);
    RecordProperty("failing_requests", failures);
}
