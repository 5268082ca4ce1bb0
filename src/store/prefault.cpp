// The helper thread behind prefault.h. It is started at the first piece a
// read asks for and ended at the read's end, so no thread outlives a read
// and a small file starts none. It blocks every signal: they stay the main
// thread's.
#include "prefault.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

struct prefault_state {
    bool reading = false;         // a read is on
    bool failed = false;          // no helper could be started for it
    bool ending = false;          // the helper ends once its pieces are done
    const char* asked = nullptr;  // the helper was asked for the bytes up to here
    std::deque<std::pair<char*, size_t>> pieces;
    std::mutex lock;
    std::condition_variable wake;
    std::thread helper;
};
prefault_state pf;

void make_present(char* at, size_t bytes) { madvise(at, bytes, MADV_POPULATE_WRITE); }

void run_helper() {
    std::unique_lock hold(pf.lock);
    for (;;) {
        pf.wake.wait(hold, [] { return pf.ending || !pf.pieces.empty(); });
        if (pf.pieces.empty()) return;
        auto [at, bytes] = pf.pieces.front();
        pf.pieces.pop_front();
        hold.unlock();
        make_present(at, bytes);
        hold.lock();
    }
}

// Starts the helper with every signal blocked; false when the system will
// not give a thread.
bool start_helper() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    bool started = true;
    try {
        pf.helper = std::thread(run_helper);
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

bool helper_runs() {
    if (!pf.reading || pf.failed) return false;
    if (pf.helper.joinable()) return true;
    pf.failed = !start_helper();
    return !pf.failed;
}

// Pieces of bytes from at up to end the helper was not asked for yet go to
// it; false when they cannot be noted.
bool ask_helper(char* at, size_t bytes, const char* end) {
    try {
        std::lock_guard hold(pf.lock);
        for (char* p = at; p + bytes <= end; p += bytes) {
            if (p < pf.asked) continue;
            pf.pieces.emplace_back(p, bytes);
            pf.asked = p + bytes;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    pf.wake.notify_one();
    return true;
}

}  // namespace

void prefault_begin() {
    pf.reading = true;
    pf.failed = false;
    pf.asked = nullptr;
}

void prefault_end() {
    pf.reading = false;
    if (!pf.helper.joinable()) return;
    {
        std::lock_guard hold(pf.lock);
        pf.ending = true;
    }
    pf.wake.notify_one();
    pf.helper.join();
    pf.ending = false;
}

void prefault_piece(char* at, size_t bytes, const char* block_end) {
    const char* ahead = at + 2 * bytes <= block_end ? at + 2 * bytes : at + bytes;
    if (helper_runs() && ask_helper(at, bytes, ahead)) return;
    make_present(at, bytes);
}
