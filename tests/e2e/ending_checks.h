// What the tests of an editor ended during a long wait look at: a home and a
// state directory of the test's own, the processes of a command (by a
// marker argument) and their end, how long the editor took to end, the
// rescue copy its farewell names, and the journal a new editor recovers.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../disk.h"
#include "pty_driver.h"

// HOME and XDG_STATE_HOME at fresh scratch directories while it lives, for
// the editors a test starts; the old values come back after.
class scratch_state_dirs {
    std::string dir_, old_home_, old_state_;
    bool had_state_ = false;

   public:
    scratch_state_dirs() {
        char tmpl[] = "/tmp/plissed-waits-XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/home");
        std::filesystem::create_directories(dir_ + "/state");
        const char* home = getenv("HOME");
        const char* state = getenv("XDG_STATE_HOME");
        old_home_ = home ? home : "";
        had_state_ = state != nullptr;
        old_state_ = state ? state : "";
        setenv("HOME", (dir_ + "/home").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    }
    ~scratch_state_dirs() {
        setenv("HOME", old_home_.c_str(), 1);
        if (had_state_)
            setenv("XDG_STATE_HOME", old_state_.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    scratch_state_dirs(const scratch_state_dirs&) = delete;
    scratch_state_dirs& operator=(const scratch_state_dirs&) = delete;
};

// A number for "sleep" that no other test's command has: its processes are
// found by it.
inline std::string marked_seconds(int whole) {
    static int made = 0;
    return std::to_string(whole) + "." + std::to_string(getpid()) + std::to_string(++made);
}

// The live processes whose command line is program with the one argument
// arg (a zombie has ended).
inline std::vector<pid_t> processes_running(const std::string& program, const std::string& arg) {
    std::vector<pid_t> found;
    const std::string wanted = program + '\0' + arg + '\0';
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::string base = std::string("/proc/") + e->d_name;
        if (slurp_file(base + "/cmdline") != wanted) continue;
        std::string stat = slurp_file(base + "/stat");
        size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
        found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// Pumps the session until the processes are there (want) or gone (!want).
inline bool wait_for_processes(pty_session& s, const std::string& program, const std::string& arg, bool want,
                               int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (processes_running(program, arg).empty() != want) return true;
        if (s.exited)
            usleep(10000);
        else
            pty_pump(s, 10);
    }
    return false;
}

// Ends whatever of the command is still running, so no test leaves it behind.
inline void end_processes(const std::string& program, const std::string& arg) {
    for (pid_t pid : processes_running(program, arg)) kill(pid, SIGKILL);
}

// Sends sig to the editor; the milliseconds until it had ended, -1 when it
// did not end within timeout_ms.
inline long ms_to_end(pty_session& s, pid_t editor, int sig, int timeout_ms = 30000) {
    auto start = std::chrono::steady_clock::now();
    kill(editor, sig);
    if (!pty_wait_exit(s, timeout_ms)) return -1;
    auto took = std::chrono::steady_clock::now() - start;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

// The rescue copy the farewell names for name ("Unsaved text of NAME kept in
// COPY"), as a path from the test; empty when it names none.
inline std::string rescue_copy_named(const pty_session& s, const std::string& name) {
    const std::string lead = "Unsaved text of " + name + " kept in ";
    size_t at = s.output.find(lead);
    if (at == std::string::npos) return "";
    at += lead.size();
    std::string copy = s.output.substr(at, s.output.find_first_of("\r\n", at) - at);
    return copy.empty() || copy[0] == '/' ? copy : s.dir + "/" + copy;
}

// Pumps until one of the texts shows; its index, or -1.
inline int wait_for_one_of(pty_session& s, const std::vector<std::string>& texts, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        for (int r = 0; r < s.rows; ++r)
            for (size_t i = 0; i < texts.size(); ++i)
                if (pty_row(s, r).find(texts[i]) != std::string::npos) return static_cast<int>(i);
        pty_pump(s, 10);
    }
    return -1;
}

// A new editor on path, the file of an editor that ended without saving,
// takes the recovery offered (a rescue copy's notice passed by); false when
// no journal is offered.
inline bool recover_file(pty_session& again, const std::string& path) {
    if (!pty_start(again, {path}, 25, 160)) return false;
    const std::vector<std::string> asked = {"A newer rescue copy exists", "Recover [Y]?",
                                            "Press ? for help."};
    int shown = wait_for_one_of(again, asked, 20000);
    if (shown == 0) {
        pty_type(again, " ");
        pty_pump(again, 100);
        shown = wait_for_one_of(again, {asked[1], asked[2]}, 20000) + 1;
    }
    if (shown != 1) return false;
    pty_type(again, "y");
    if (wait_for_one_of(again, {"Recovered "}, 20000) != 0) return false;
    pty_type(again, " ");
    pty_pump(again, 200);
    return true;
}
