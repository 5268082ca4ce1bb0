// The test port and the screen-test harness: the editor's output goes into a
// libvterm screen, its keys come from a script, and every time the editor
// blocks for a key the records' invariant check runs.
#include <gtest/gtest.h>
#include <vterm.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <string>
#include "buffers.h"
#include "harness.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "port.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

struct script_item {
    std::string bytes;    // what arrives at once
    bool typeahead;       // arrives while the previous key's command runs
    std::string later;    // arrives delay_ms after bytes
    int delay_ms;
    int resize_rows = 0;  // not a key: the screen becomes resize_rows x resize_cols
    int resize_cols = 0;
};

struct script_end {};

struct test_port {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int rows = 25;
    int cols = 80;
    int bell_count = 0;
    int keys_read = 0;
    int raw = 0;
    bool has_tty = true;  // port_open finds a terminal
    std::string std_out;  // what went to standard output
    std::string std_err;  // and to standard error
    std::deque<script_item> script;
    std::deque<char> pending;   // bytes available now
    std::string later;          // bytes still on their way
    int later_delay = 0;
    std::string written;
    size_t written_at_resize = 0;  // how much of written came before the last resize
    bool answer_notices = false;
    std::vector<std::string> message_lines;
    std::function<bool()> cut;  // when it holds, the script gives way to cut_to
    std::string cut_to;
};
test_port tp;

int on_bell(void*) {
    ++tp.bell_count;
    return 1;
}

VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.bell = on_bell;
    return cb;
}();

void make_screen(int rows, int cols) {
    if (tp.vt) vterm_free(tp.vt);
    tp.vt = vterm_new(rows, cols);
    vterm_set_utf8(tp.vt, 1);
    tp.screen = vterm_obtain_screen(tp.vt);
    vterm_screen_enable_altscreen(tp.screen, 1);
    vterm_screen_set_callbacks(tp.screen, &callbacks, nullptr);
    vterm_screen_reset(tp.screen, 1);
}

void check_after_key() {
    std::string fault = check_records();
    if (!fault.empty()) ADD_FAILURE() << "after key " << tp.keys_read << ": " << fault;
}

void push(const std::string& bytes, bool typeahead, const std::string& later = "", int delay = 0);

// Notes the message line; true when it shows a notice, which then waits.
bool notice_waits() {
    std::string line = row(pbot);
    if (tp.message_lines.empty() || tp.message_lines.back() != line) tp.message_lines.push_back(line);
    const std::string hit = "[hit a key]";
    return line.size() >= hit.size() && line.compare(line.size() - hit.size(), hit.size(), hit) == 0;
}

// The editor blocks for a new key: the next script item arrives.
int next_key_byte() {
    check_after_key();
    if (tp.answer_notices && notice_waits()) return ' ';
    if (tp.cut && tp.cut()) {
        tp.cut = nullptr;
        tp.script.clear();
        for (char c : tp.cut_to) push(std::string(1, c), false);
    }
    if (tp.script.empty()) throw script_end{};
    script_item item = tp.script.front();
    tp.script.pop_front();
    if (item.resize_rows > 0) {
        tp.rows = item.resize_rows;
        tp.cols = item.resize_cols;
        vterm_set_size(tp.vt, tp.rows, tp.cols);
        tp.written_at_resize = tp.written.size();
        return PORT_RESIZED;
    }
    ++tp.keys_read;
    tp.pending.assign(item.bytes.begin(), item.bytes.end());
    tp.later = item.later;
    tp.later_delay = item.delay_ms;
    while (!tp.script.empty() && tp.script.front().typeahead) {
        for (char c : tp.script.front().bytes) tp.pending.push_back(c);
        tp.script.pop_front();
    }
    char c = tp.pending.front();
    tp.pending.pop_front();
    return static_cast<unsigned char>(c);
}

void push(const std::string& bytes, bool typeahead, const std::string& later, int delay) {
    tp.script.push_back({bytes, typeahead, later, delay});
}

// What libvterm holds in the cell under a wide character's right half.
constexpr uint32_t WIDE_RIGHT_HALF = 0xffffffff;

std::string cell_utf8(uint32_t ch) {
    std::string s;
    utf8_to(s, ch);
    return s;
}

VTermScreenCell cell(int r, int c) {
    VTermScreenCell cl{};
    vterm_screen_get_cell(tp.screen, VTermPos{r, c}, &cl);
    return cl;
}

}  // namespace

bool port_open() { return tp.has_tty; }

void port_write_std(int fd, const char* bytes, size_t n) {
    (fd == 2 ? tp.std_err : tp.std_out).append(bytes, n);
}

void port_write(const char* bytes, size_t n) {
    tp.written.append(bytes, n);
    if (tp.vt) vterm_input_write(tp.vt, bytes, n);
}

int port_read(int timeout_ms) {
    if (!tp.pending.empty()) {
        char c = tp.pending.front();
        tp.pending.pop_front();
        return static_cast<unsigned char>(c);
    }
    if (!tp.later.empty() && (timeout_ms < 0 || timeout_ms >= tp.later_delay)) {
        tp.pending.assign(tp.later.begin(), tp.later.end());
        tp.later.clear();
        return port_read(0);
    }
    if (timeout_ms >= 0) return -1;
    return next_key_byte();
}

void port_size(int* rows, int* cols) {
    *rows = tp.rows;
    *cols = tp.cols;
}

void port_raw(int on) { tp.raw = on; }

int port_ending() { return 0; }

void port_command_signals(int) {}

void port_stop() {}

namespace {

// Every test program, and every child of it (the editor, tmux and the editor
// in it), gets a scratch home and state directory, so a rescue copy or a
// journal made when a test ends the editor never lands in the user's real
// one, and none of the user's is offered to a test. The temporary directory
// (the filter's lock, tmux's socket) lies in it too, so nothing is left
// behind when it goes.
class scratch_home : public ::testing::Environment {
    std::string dir;

   public:
    void SetUp() override {
        char tmpl[] = "/tmp/plissed-home-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        std::string tmp = dir + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
[[maybe_unused]] ::testing::Environment* const home_env = ::testing::AddGlobalTestEnvironment(new scratch_home);

}  // namespace

void harness_start(int rows, int cols, bool mono_screen) {
    reset_editing_state();
    // Journals are written only where a test flushes them: a scratch
    // buffer's would land in the working directory.
    idle = {};
    tp.rows = rows;
    tp.cols = cols;
    tp.bell_count = 0;
    tp.keys_read = 0;
    tp.script.clear();
    tp.pending.clear();
    tp.later.clear();
    tp.written.clear();
    tp.written_at_resize = 0;
    tp.std_out.clear();
    tp.std_err.clear();
    tp.has_tty = true;
    tp.answer_notices = false;
    tp.message_lines.clear();
    tp.cut = nullptr;
    make_screen(rows > 0 ? rows : 25, cols > 0 ? cols : 80);  // what a terminal not saying its size has
    g_term();
    mono = mono_screen ? 1 : 0;
    term.utf8 = 0;  // whatever the locale the tests run in; UTF-8 tests turn it on
    set_raw();
    term_flush();
}

static void fill_buffer(buf_rec* buf, const std::vector<std::string>& lines) {
    line_rec* last = nullptr;
    for (const std::string& l : lines) {
        size_t indent = l.find_first_not_of(' ');
        if (indent == std::string::npos) indent = l.size();
        last = add_line(buf, last, l.data() + indent, static_cast<int>(indent),
                        static_cast<int>(l.size() - indent));
    }
}

buf_rec* harness_buffer(const std::vector<std::string>& lines) {
    buf_cnt = 0;
    on_bnum = 0;
    buf_rec* t = new_buf();
    buf_head = on_buf = trash = t;
    t->editable = 1;
    t->file_index = get_file_index("TRASH_CAN");
    goto_buf(1);
    on_buf->editable = 1;
    fill_buffer(on_buf, lines);
    on_line = on_buf->first_line;
    on_lnum = scr_top = sy = sx = left_edge = 0;
    right_edge = sc_width - 1;
    redraw_screen(0);
    term_flush();
    return on_buf;
}

buf_rec* harness_extra_buffer(const std::vector<std::string>& lines, const char* name) {
    line_rec* current = on_line;  // new_buf forgets the current line
    buf_rec* b = new_buf();
    on_line = current;
    b->editable = 1;
    b->file_index = get_file_index(name);
    fill_buffer(b, lines);
    b->saved.line = b->first_line;
    return b;
}

bool harness_cursor(int n, int col) {
    if (scr_top != 0 || left_edge != 0) return false;
    if (n < 0 || n > plen || n >= on_buf->vis_cnt || col < 0 || col >= sc_width) return false;
    on_line = on_buf->first_line;
    for (int i = 0; i < n; ++i) on_line = on_line->next;
    on_lnum = sy = n;
    sx = col;
    return true;
}

void keys(const std::string& k) {
    for (char c : k) push(std::string(1, c), false);
}

void key(const std::string& bytes) { push(bytes, false); }

void typeahead(const std::string& bytes) { push(bytes, true); }

void resize(int rows, int cols) {
    script_item item{"", false, "", 0};
    item.resize_rows = rows;
    item.resize_cols = cols;
    tp.script.push_back(item);
}

void key_split(const std::string& first, const std::string& rest, int delay_ms) {
    push(first, false, rest, delay_ms);
}

void run() {
    try {
        key_loop();
    } catch (const script_end&) {
    }
    term_flush();
}

bool run_fn(void (*fn)()) {
    try {
        fn();
    } catch (const script_end&) {
        term_flush();
        return false;
    }
    term_flush();
    return true;
}

std::string row_full(int r) {
    std::string s;
    for (int c = 0; c < tp.cols; ++c) {
        VTermScreenCell cl = cell(r, c);
        if (cl.chars[0] == WIDE_RIGHT_HALF) continue;
        s += cl.chars[0] ? cell_utf8(cl.chars[0]) : std::string(" ");
    }
    return s;
}

std::string row(int r) {
    std::string s = row_full(r);
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

cell_attr attr(int r, int c) {
    VTermScreenCell cl = cell(r, c);
    int bg = VTERM_COLOR_IS_DEFAULT_BG(&cl.bg) ? -1
             : VTERM_COLOR_IS_INDEXED(&cl.bg) ? cl.bg.indexed.idx
                                              : -2;
    return {cl.attrs.reverse != 0, bg, cl.attrs.underline != 0};
}

// Colour: folds reverse on 3, regions reverse on 6. Mono: folds underlined,
// regions reverse. A region's cells on a fold line are also underlined.
static char cell_look(const cell_attr& a) {
    if (!a.reverse && !a.underline && a.bg == -1) return '.';
    int blok_bg = mono ? -1 : 6;
    if (mono && !a.reverse && a.underline && a.bg == -1) return 'F';
    if (!mono && a.reverse && !a.underline && a.bg == 3) return 'F';
    if (a.reverse && a.bg == blok_bg) return a.underline ? 'X' : 'B';
    return '?';
}

// A wide character's right half looks as its left half: the terminal keeps
// the pen only with the character's first cell.
std::string looks(int r, int width) {
    std::string out;
    for (int c = 0; c < width; ++c)
        out += c > 0 && cell(r, c).chars[0] == WIDE_RIGHT_HALF ? out.back() : cell_look(attr(r, c));
    return out;
}

static VTermPos cursor_pos() {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(tp.vt), &pos);
    return pos;
}

const std::string& stdout_written() { return tp.std_out; }
std::string bytes_since_resize() {
    return tp.written.substr(std::min(tp.written_at_resize, tp.written.size()));
}

int cursor_row() { return cursor_pos().row; }
int cursor_col() { return cursor_pos().col; }
bool message_line_free() {
    std::string shown = row(pbot);
    return !shown.empty() && shown == status_line() && !attr(pbot, 0).reverse;
}

int bells() { return tp.bell_count; }
const std::string& bytes_written() { return tp.written; }
void bytes_reset() {
    tp.written.clear();
    tp.written_at_resize = 0;
}

int times_written(const std::string& text) {
    int n = 0;
    for (size_t at = tp.written.find(text); at != std::string::npos; at = tp.written.find(text, at + 1)) ++n;
    return n;
}
int keys_read() { return tp.keys_read; }

void answer_notices(bool on) {
    tp.answer_notices = on;
    tp.message_lines.clear();
}

const std::vector<std::string>& message_lines() { return tp.message_lines; }

void command_line(std::vector<std::string> args) {
    args.insert(args.begin(), "plissed");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    commandline(static_cast<int>(argv.size()), argv.data());
}

void cut_script_when(std::function<bool()> cut, const std::string& instead) {
    tp.cut = std::move(cut);
    tp.cut_to = instead;
}

bool written_in_order(const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
        at = tp.written.find(t, at);
        if (at == std::string::npos) return false;
        at += t.size();
    }
    return true;
}

void port_child_terminal() {}

bool port_holds_terminal() { return false; }
void port_give_terminal(pid_t) {}
void port_take_terminal() {}

int port_wait_child(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0)
        if (errno != EINTR) return -1;
    return 1;
}
