// Start-up switches, the command line, the key loop with its repeat count, the
// two command tables, and the line-number jump.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "blok.h"
#include "buffers.h"
#include "file_io.h"
#include "input.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

startup_state st;

namespace {

const char usage[] = "usage:\tplissed [-c] [-v] [+nnn] filename [filename ...]\n";
const char version[] = "PLISSED version 1.0, the folding editor, 2026-12-22";

struct key_cmd {
    int key;
    void (*run)();
    const char* name;
};

// Counted products wrap like the 16-bit counts they come from.
int wrap16(int v) { return static_cast<int16_t>(v); }

void do_nothing() {}

void tag_buffer() {
    tagged_buf = on_buf;
    user_msg(0, "Buffer tagged for future moves/copies");
}

// ^R and ^V: read the file named by the word under the cursor.
void read_word_file(int editable) {
    get_word(on_line, sx + left_edge);
    if (!on_word[0]) return;
    std::string name = on_word;
    if (do_read(buf_cnt, name.c_str())) on_buf->editable = editable;
    redraw_screen(0);
}

void read_word_editable() { read_word_file(1); }
void read_word_view_only() { read_word_file(0); }

void leave() {
    done_check();
    clear_user_msg();
}

void show_version() {
    promptw(0, version);
    promptw(0, "Latest sources: the plissed project's repository");
    promptw(0, "Contact: the plissed project's issue tracker");
}

void redraw_all() { redraw_screen(0); }
void next_buffer() { cycle_buf(); }
void previous_buffer() { toggle_buf(0); }
void trash_buffer() { toggle_buf(1); }

void line_down_to_start() {
    scroll_down();
    shift_left();
}

void lines_down() {
    if (do_cnt >= 9) {
        page_vertical(do_cnt);
        return;
    }
    for (int i = 0; i < do_cnt; ++i) scroll_down();
}

void lines_up() {
    if (do_cnt >= 9) {
        page_vertical(-do_cnt);
        return;
    }
    for (int i = 0; i < do_cnt; ++i) scroll_up();
}

void pages_down() { page_vertical(wrap16(do_cnt * pbot)); }
void pages_up() { page_vertical(-wrap16(do_cnt * pbot)); }
void columns_right() { page_right(do_cnt); }
void columns_left() { page_left(do_cnt); }
void far_right() { page_right(wrap16(20 * do_cnt)); }
void far_left() { page_left(wrap16(20 * do_cnt)); }
void to_first_line() { page_vertical(-FAR_AWAY); }
void to_last_line() { page_vertical(FAR_AWAY); }
void ask_line_number() { goto_lnumber(0); }
void fold_toggle() { toggle_folding(1); }

// Keys that act in any buffer, also an empty one.
const key_cmd first_table[] = {
    {2, tag_buffer, "tag buffer"},
    {7, straight_to_buf, "choose buffer"},
    {18, read_word_editable, "read file under cursor"},
    {22, read_word_view_only, "view file under cursor"},
    {27, do_nothing, "clear count"},
    {' ', next_buffer, "next buffer"},
    {'C', clone_buf, "clone buffer"},
    {'Q', leave, "leave"},
    {'T', trash_buffer, "trash can"},
    {'[', start_training, "start training"},
    {']', end_training, "end training"},
    {'b', blok_options, "block menu"},
    {'c', add_buf, "scratch buffer"},
    {'e', replay_keys, "replay training"},
    {'t', previous_buffer, "previous buffer"},
    {'u', redraw_all, "redraw"},
    {'v', show_version, "version"},
};

// Keys that act only when the current buffer holds text.
const key_cmd second_table[] = {
    {6, fold_toggle, "open all folds for a while"},
    {13, line_down_to_start, "next line start"},
    {'$', shift_right, "end of line"},
    {'F', block_snap, "fold by braces"},
    {'f', indent_snap, "fold by indentation"},
    {'H', far_left, "left 20"},
    {'L', far_right, "right 20"},
    {'J', pages_down, "page down"},
    {K_PGDN, pages_down, "page down"},
    {'K', pages_up, "page up"},
    {K_PGUP, pages_up, "page up"},
    {'^', shift_left, "start of line"},
    {'g', ask_line_number, "go to line"},
    {'h', columns_left, "left"},
    {K_LEFT, columns_left, "left"},
    {'l', columns_right, "right"},
    {K_RIGHT, columns_right, "right"},
    {'j', lines_down, "down"},
    {K_DOWN, lines_down, "down"},
    {'k', lines_up, "up"},
    {K_UP, lines_up, "up"},
    {'p', toggle_pmode, "paging mode"},
    {K_HOME, to_first_line, "first line"},
    {K_END, to_last_line, "last line"},
};

template <size_t N>
const key_cmd* find_cmd(const key_cmd (&table)[N], int key) {
    for (const key_cmd& c : table)
        if (c.key == key) return &c;
    return nullptr;
}

// Digits up to the first non-digit, 0 if none.
int leading_number(const char* s) {
    long long n = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (n < 1000000000) n = n * 10 + (*s - '0');
    return static_cast<int>(n);
}

[[noreturn]] void unknown_switch(const char* arg) {
    std::string msg = std::string("Unknown Switch: ") + arg + "\n";
    print_out(msg.c_str());
    print_out(usage);
    exit(99);
}

// --help and --version, as tools and users expect of any program.
[[noreturn]] void print_help() {
    print_out(usage);
    exit(0);
}

[[noreturn]] void print_version() {
    print_out(version);
    print_out("\n");
    exit(0);
}

}  // namespace

void var_init() {
    done = 0;
    do_cnt = 0;
    always_optimize = getenv("PL_TABS") != nullptr;
    never_optimize = getenv("PL_NOTABS") != nullptr;
    always_binary = getenv("PL_BINARY") != nullptr;
    always_ascii = getenv("PL_ASCII") != nullptr;
}

void commandline(int argc, char** argv) {
    file_cnt = 0;
    st.filename.clear();
    st.read_mode.clear();
    st.line_number.assign(1, 0);
    int mode = 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0) print_help();
        if (strcmp(arg, "--version") == 0) print_version();
        if (arg[0] == '-') {
            char c = arg[1];
            if (c == 'c' || c == 'C') config_flag = 1;
            else if (c == 'v' || c == 'V') mode = 0;
            else unknown_switch(arg);
            continue;
        }
        if (arg[0] == '+') {
            st.line_number[file_cnt] = leading_number(arg + 1);
            continue;
        }
        st.read_mode.push_back(mode);
        st.filename.push_back(get_file_index(arg));
        st.line_number.push_back(0);
        ++file_cnt;
    }
}

std::vector<int> command_keys() {
    std::vector<int> keys;
    for (const key_cmd& c : first_table) keys.push_back(c.key);
    for (const key_cmd& c : second_table) keys.push_back(c.key);
    return keys;
}

void do_command() {
    if (do_cnt == 0) do_cnt = 1;
    if (const key_cmd* c = find_cmd(first_table, htst)) {
        c->run();
        return;
    }
    if (!on_buf || on_buf->line_cnt == 0) {
        do_cnt = 0;
        return;
    }
    if (const key_cmd* c = find_cmd(second_table, htst)) c->run();
}

void key_loop() {
    while (!done) {
        if (!at_xy) goto_xy(sx, sy);
        htst = get_key();
        if (showing_user_msg) clear_user_msg();
        if (htst >= '0' && htst <= '9') {
            do_cnt = wrap16(do_cnt * 10 + (htst - '0'));
            continue;
        }
        do_command();
        do_cnt = 0;
        discard_typeahead();
    }
}

void goto_lnumber(int n) {
    if (n == 0) {
        user_msg(0, "Which line number [ESC]:");
        tbgetstr(pbot, 26);
        clear_user_msg();
        if (ans[0] == 27 || ans[0] == '\n' || ans[0] == '\r') return;
        n = atoi(ans);
        if (n == 0) return;
    }
    if (n > on_buf->vis_cnt) n = on_buf->vis_cnt;
    int d = n - on_lnum - 1;
    if (d != 0) page_vertical(d);
}
