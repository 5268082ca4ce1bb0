// Building the workspace at start-up, leaving, the invariant check of the
// records, and the one-step reset of all editing state.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "blok.h"
#include "buffer_records.h"
#include "buffers.h"
#include "file_io.h"
#include "input.h"
#include "journal.h"
#include "marks.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "recovery.h"
#include "relate.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"
#include "undo.h"

namespace {

void make_trash_can() {
    buf_cnt = 0;
    on_bnum = 0;
    buf_rec* t = new_buf();
    if (!t) {
        promptw(0, "Out of memory...exiting");
        set_norm();
        exit(1);
    }
    buf_head = on_buf = trash = t;
    t->editable = 1;
    t->file_index = get_file_index("TRASH_CAN");
}

// The buffer that the saved current buffer became, the entries passed over
// taken out: its own when it was read, else the one read last before it
// (buffer 1 when none was), so the number always names a buffer that exists.
int restored_current(int saved, const std::vector<int>& became) {
    if (saved <= 0) return saved;
    for (int i = std::min(saved, int(became.size())) - 1; i >= 0; --i)
        if (became[size_t(i)] > 0) return became[size_t(i)];
    return 1;
}

// Reads the files of the saved workspace into buffers 1, 2, ...; an entry
// that cannot be read is passed over and the next takes its number. When
// nothing was read the command line's files are opened instead.
void restore_workspace() {
    workspace ws;
    int got = read_workspace(ws);
    if (got == 0) promptw(0, "Sorry, can't open plissed.cfg");
    if (got == -2) promptw(0, "Warning...plissed.cfg damaged, nothing restored");
    if (got != 1) {
        config_flag = 0;
        return;
    }
    noshow = 1;
    keep_read_indexes(true);
    int bnum = 1;
    std::vector<int> became;  // the buffer each entry went into, 0 when passed over
    for (const workspace_entry& e : ws.entries) {
        if (ending_signal()) break;
        became.push_back(0);
        if (!do_read(bnum, e.name.c_str())) continue;
        became.back() = bnum++;
        on_buf->editable = e.editable;
        goto_lnumber(std::min(e.lnum, INT_MAX - 1) + 1);
    }
    keep_read_indexes(false);
    if (bnum > 1) goto_buf(restored_current(ws.current, became));
    noshow = 0;
    if (bnum == 1) config_flag = 0;
}

void read_named_files() {
    noshow = 1;
    int bnum = 1;
    for (int i = 0; i < file_cnt; ++i) {
        if (!do_read(bnum, get_file_name(st.filename[i]))) continue;
        ++bnum;
        on_buf->editable = st.read_mode[i];
        if (st.line_number[i]) goto_file_lnumber(st.line_number[i]);
    }
    noshow = 0;
}

// With no file named, -r offers what can be recovered before a name is
// asked for; the buffers it brings back are what the editor opens on.
void open_without_a_name() {
    if (st.recover_flag) {
        journal_find_scratch();
        journal_recover_pending();
        if (buf_head->next) return goto_buf(1);
        report_failure("Nothing to recover", 1);
    }
    if (do_read(1, "")) on_buf->editable = 1;
}

void open_named_files() {
    if (file_cnt > 0) return read_named_files();
    open_without_a_name();
}

}  // namespace

void ws_init() {
    set_raw();
    clear_screen();
    make_trash_can();
    // A restore that finds no workspace clears config_flag.
    bool find_journals = config_flag || (st.recover_flag && file_cnt > 0);
    if (config_flag) restore_workspace();
    if (!config_flag) open_named_files();
    if (find_journals) journal_find_scratch();
    // The questions about what can be recovered are asked over the text.
    redraw_screen(0);
    journal_recover_pending();
    redraw_screen(0);
}

int done_check() {
    for (buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next) {
        if (!b->text_changed && !b->info_changed) continue;
        if (!yes_no(0, "You haven't saved your changes! Still want to exit [N]?")) return 0;
        break;
    }
    done = 1;
    return 1;
}

void terminate() {
    if (!done && !done_check()) return;
    goto_xy(0, plen);
    set_norm();
    journal_remove_all();
    print_plain("\nThanks for using PLISSED.\n");
    exit(0);
}

// The terminal closed or the editor was told to end: the unsaved text goes
// to rescue copies, the farewell names them, and the signal ends the process.
void leave_on_signal(int sig) {
    drop_filter_scratch();
    std::vector<rescue_note> notes = rescue_changed_buffers();
    goto_xy(0, plen);
    set_norm();
    print_plain("\nThanks for using PLISSED.\n");
    print_plain(rescue_farewell(notes).c_str());
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

void reset_editing_state() {
    reset_store();
    recovery = recovery_state{};
    term = terminal_state{};
    inp = input_state{};
    prompts = prompt_state{};
    outp = output_state{};
    view = view_state{};
    opts = edit_options{};
    bloks = blok_state{};
    file_opts = file_options{};
    holders = read_holders{};
    st = startup_state{};
    srch = search_state{};
    subs = subs_state{};
    connect_store();
}

void connect_store() {
    install_failure_hook();
    install_window_hooks();
    hooks.ending = ending_signal;
    hooks.char_start = utf8_char_start;
    hooks.col_of_cell = col_of_cell;
    hooks.cell_of_col = cell_of_col;
    hooks.char_size = utf8_char_size;
    hooks.width = text_cells;
    follower = {journal_touch, journal_flagged, journal_step, journal_lost};
    idle = {journal_wait_ms, journal_flush, journal_flush};
}

std::string check_records() {
    std::string fault = check_store();
    if (fault.empty()) fault = check_window();
    return fault.empty() ? check_answers() : fault;
}
