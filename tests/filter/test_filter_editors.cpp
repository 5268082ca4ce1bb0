// The built editor's filter step against other editors and signals: two
// editors filtering large blocks at nearly the same moment each get their
// own lines back, and an editor told to end while a filter is under way (or
// while its failure is shown) leaves no scratch file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../disk.h"
#include "ending_checks.h"
#include "pty_driver.h"

namespace {
namespace fs = std::filesystem;

// A heading line, then n lines of the tag in falling order; and the text
// once the lines under the heading are sorted.
struct block_text {
    std::string text, sorted;
};

block_text numbered_lines(char tag, int n) {
    std::vector<std::string> lines;
    for (int i = n; i > 0; --i) {
        char line[32];
        std::snprintf(line, sizeof line, "%c%07d line\n", tag, i);
        lines.push_back(line);
    }
    block_text t;
    t.text = "heading\n";
    for (const std::string& l : lines) t.text += l;
    std::sort(lines.begin(), lines.end());
    t.sorted = "heading\n";
    for (const std::string& l : lines) t.sorted += l;
    return t;
}

// Keys one at a time, each once the editor is ready for it (keys typed
// ahead of a command are dropped).
bool type_when(pty_session& s, const std::string& key, const std::string& shown) {
    pty_type(s, key);
    return shown.empty() || pty_wait_text(s, shown, 60000);
}

// The editor on f.txt with the block marked from line 2 to the last.
bool mark_all_but_the_heading(pty_session& s, const block_text& t, int lines) {
    if (!pty_start(s, {"+2", "f.txt"}, 25, 80, {{"f.txt", t.text}})) return false;
    if (!pty_wait_text(s, "Press ? for help.", 60000)) return false;
    pty_type(s, "b");
    pty_pump(s, 50);
    pty_type(s, "s");
    pty_pump(s, 50);
    if (!type_when(s, "g", "Which line number")) return false;
    pty_type(s, std::to_string(lines + 1) + "\r");
    pty_pump(s, 200);
    pty_type(s, "b");
    pty_pump(s, 50);
    pty_type(s, "e");
    pty_pump(s, 50);
    return type_when(s, "x", "test: 0-sort");
}

// Pumps both editors until pred holds for each, or the time is up.
template <typename F>
bool pump_both_until(pty_session& a, pty_session& b, int timeout_ms, F pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!(pred(a) && pred(b))) {
        if (std::chrono::steady_clock::now() > end) return false;
        pty_pump(a, 10);
        pty_pump(b, 10);
    }
    return true;
}

bool save(pty_session& s) {
    return type_when(s, ":", "what-?") && type_when(s, "w", "or write [") && type_when(s, "\r", "");
}

// 300,000 lines each, 20 runs: PLISSED_FILTER_LINES and PLISSED_FILTER_RUNS
// (the suite runs fewer and smaller, to stay quick).
TEST(FilterEditors, TwoEditorsFilteringAtOnceEachGetTheirOwnLines) {
    const int lines = env_number("PLISSED_FILTER_LINES", 30000);
    const int runs = env_number("PLISSED_FILTER_RUNS", 4);
    setenv("PL_NOTABS", "1", 1);
    const block_text a_text = numbered_lines('a', lines), b_text = numbered_lines('b', lines);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        pty_session a, b;
        ASSERT_TRUE(mark_all_but_the_heading(a, a_text, lines));
        ASSERT_TRUE(mark_all_but_the_heading(b, b_text, lines));
        pty_type(a, "0");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pty_type(b, "0");
        // Done when the cursor is back on the heading, the line before the block.
        ASSERT_TRUE(pump_both_until(a, b, 120000, [](pty_session& s) {
            return pty_cursor_row(s) == 0 && pty_cursor_col(s) == 0 && pty_row(s, 0) == "heading";
        })) << "first: " << pty_row(a, 0) << " | " << pty_row(a, 24) << "; second: " << pty_row(b, 0) << " | "
            << pty_row(b, 24);
        ASSERT_TRUE(save(a));
        ASSERT_TRUE(save(b));
        ASSERT_TRUE(pump_both_until(a, b, 60000, [&](pty_session& s) {
            return slurp_file(s.dir + "/f.txt") != (&s == &a ? a_text.text : b_text.text);
        }));
        pty_pump(a, 200);
        pty_pump(b, 200);
        EXPECT_TRUE(slurp_file(a.dir + "/f.txt") == a_text.sorted) << "the first editor's lines are not its own";
        EXPECT_TRUE(slurp_file(b.dir + "/f.txt") == b_text.sorted) << "the second editor's lines are not its own";
    }
    unsetenv("PL_NOTABS");
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A copy of the editor in a directory of its own (bin), beside a sortit that
// notes the scratch files it is given in names, writes its result and then
// runs script.
void editor_beside_filter(const fs::path& bin, const fs::path& names, const std::string& script) {
    fs::create_directory(bin);
    fs::copy_file(PLISSED_BIN, bin / "plissed");
    std::ofstream(bin / "sortit") << "#!/bin/sh\necho \"$PLISSED_IN\" > " << names << "\necho \"$PLISSED_OUT\" >> "
                                  << names << "\nsort \"$PLISSED_IN\" > \"$PLISSED_OUT\"\n"
                                  << script << "\n";
    fs::permissions(bin / "sortit", fs::perms::owner_all);
}

TEST(FilterEditors, AnEditorToldToEndLeavesNoScratchFile) {
    const struct {
        const char* what;
        const char* script;  // after the result is written
        const char* shown;   // then the editor is sent SIGTERM
    } cases[] = {
        {"while the filter runs", "sleep 1", ""},
        {"while its failure is shown", "exit 1", "The filter failed"},
    };
    char tmpl[] = "/tmp/filter-editors-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "bin");
        fs::remove(dir / "names");
        editor_beside_filter(dir / "bin", dir / "names", c.script);
        pty_session e;
        e.program = (dir / "bin/plissed").string();
        ASSERT_TRUE(pty_start(e, {"f.txt"}, 25, 80, {{"f.txt", "top\nc\nb\na\n"}}));
        ASSERT_TRUE(pty_wait_text(e, "Press ? for help."));
        for (char k : std::string("jbsjjbex")) {
            pty_type(e, std::string(1, k));
            pty_pump(e, 60);
        }
        ASSERT_TRUE(pty_wait_text(e, "test: 0-sort"));
        pty_type(e, "0");
        auto named = [&] { return slurp_file(dir / "names").find('\n') != slurp_file(dir / "names").rfind('\n'); };
        for (int waited = 0; waited < 5000 && !named(); waited += 10) pty_pump(e, 10);
        ASSERT_TRUE(named());
        if (*c.shown) {
            ASSERT_TRUE(pty_wait_text(e, c.shown));
        }
        kill(e.pid, SIGTERM);
        ASSERT_TRUE(pty_wait_exit(e, 10000));
        std::istringstream names(slurp_file(dir / "names"));
        for (std::string path; std::getline(names, path);) {
            SCOPED_TRACE(path);
            EXPECT_FALSE(path.empty());
            EXPECT_FALSE(exists(path));
        }
    }
    fs::remove_all(dir);
}

// Edited just before a filter that takes 20 s, the editor is killed (the
// edits come back from the journal) or told to end: then it ends well within
// the filter's time, the filter ends too, and the edits are in the rescue copy.
TEST(FilterEditors, AnEditorEndedWhileTheFilterRunsEndsAtOnceAndKeepsItsEdits) {
    char tmpl[] = "/tmp/filter-editors-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    for (int sig : {SIGKILL, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        scratch_state_dirs dirs;
        const std::string secs = marked_seconds(20);
        fs::remove_all(dir / "bin");
        editor_beside_filter(dir / "bin", dir / "names", "sleep " + secs);
        pty_session e;
        e.program = (dir / "bin/plissed").string();
        ASSERT_TRUE(pty_start(e, {"f.txt"}, 25, 80, {{"f.txt", "top\nc\nb\na\n"}}));
        ASSERT_TRUE(pty_wait_text(e, "Press ? for help."));
        pty_type(e, "iAAA");
        ASSERT_TRUE(pty_wait_text(e, "AAAtop"));
        pty_type(e, "\x1b");
        pty_pump(e, 100);
        pty_type(e, "iBBB");
        ASSERT_TRUE(pty_wait_text(e, "BBB"));
        pty_type(e, "\x1b");
        pty_pump(e, 100);
        for (char k : std::string("jbsjjbex")) {
            pty_type(e, std::string(1, k));
            pty_pump(e, 60);
        }
        ASSERT_TRUE(pty_wait_text(e, "test: 0-sort"));
        pty_type(e, "0");
        ASSERT_TRUE(wait_for_processes(e, "sleep", secs, true));

        long ms = ms_to_end(e, e.pid, sig);
        if (sig != SIGKILL) {
            EXPECT_TRUE(wait_for_processes(e, "sleep", secs, false, 3000)) << "the filter goes on";
        }
        end_processes("sleep", secs);
        ASSERT_GE(ms, 0) << "the editor did not end";
        ASSERT_TRUE(WIFSIGNALED(e.status));
        EXPECT_EQ(WTERMSIG(e.status), sig);
        if (sig == SIGKILL) {
            pty_session again;
            ASSERT_TRUE(recover_file(again, e.dir + "/f.txt"));
            EXPECT_NE(pty_row(again, 0).find("AAA"), std::string::npos) << pty_row(again, 0);
            EXPECT_NE(pty_row(again, 0).find("BBB"), std::string::npos) << pty_row(again, 0);
            continue;
        }
        std::printf("[ measured ] %s during a filter: the editor ended %ld ms after the signal\n", strsignal(sig), ms);
        EXPECT_LT(ms, 2000) << "the filter's 20 s were waited for";
        std::string copy = rescue_copy_named(e, "f.txt");
        ASSERT_FALSE(copy.empty());
        std::string rescued = slurp_file(copy);
        EXPECT_NE(rescued.find("AAA"), std::string::npos) << rescued;
        EXPECT_NE(rescued.find("BBB"), std::string::npos) << rescued;
        EXPECT_NE(rescued.find("\nc\nb\na\n"), std::string::npos) << "the block stays as it was: " << rescued;
    }
    fs::remove_all(dir);
}

}  // namespace
