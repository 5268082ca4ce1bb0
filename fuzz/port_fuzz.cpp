// The fuzzing port: output is dropped, input bytes come from the case being
// run. When the case is used up, a wait with a time limit finds nothing and a
// wait for ever ends the case (or, when the case allows it, is answered with
// a key so that notices and questions go by).
#include "port_fuzz.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstddef>

#include "port.h"

namespace {

struct fuzz_port {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    int answer = 0;  // key given for every wait after the case, 0 for none
};
fuzz_port fp;

}  // namespace

void fuzz_port_feed(const unsigned char* data, size_t size, int answer) {
    fp = fuzz_port{data, size, 0, answer};
}

bool fuzz_port_used_up() { return fp.at >= fp.size; }

bool port_open() { return true; }

void port_write(const char*, size_t) {}

void port_write_std(int, const char*, size_t) {}

int port_read(int timeout_ms) {
    if (fp.at < fp.size) return fp.data[fp.at++];
    if (timeout_ms >= 0) return -1;
    if (fp.answer) return fp.answer;
    throw fuzz_input_end{};
}

void port_size(int* rows, int* cols) {
    *rows = 25;
    *cols = 80;
}

void port_raw(int) {}

int port_ending() { return 0; }

void port_command_signals(int) {}

void port_stop() {}

void port_child_terminal() {}

bool port_holds_terminal() { return false; }
void port_give_terminal(pid_t) {}
void port_take_terminal() {}

int port_wait_child(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0)
        if (errno != EINTR) return -1;
    return 1;
}
