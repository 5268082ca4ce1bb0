// Building the workspace at start-up, leaving, the invariant check of the
// records, and the one-step reset of all editing state.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    if (recover_flag) {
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
    bool find_journals = config_flag || (recover_flag && file_cnt > 0);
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
    journal_close_all();
    reset_store();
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
    hooks.char_size = utf8_char_size;
    follower = {journal_touch, journal_flagged, journal_step, journal_lost};
    idle = {journal_wait_ms, journal_flush, journal_flush};
}

std::string check_records() {
    std::string fault = check_store();
    if (fault.empty()) fault = check_window();
    return fault.empty() ? check_answers() : fault;
}

// ---- information screens and help ----

namespace {

constexpr int K_ESC = 27;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? n : 0, '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

const char* buffer_name(const buf_rec* b) {
    const char* name = get_file_name(b->file_index);
    return name ? name : "";
}

// The row of one buffer on the X screen.
std::string buffer_row(const buf_rec* b, int number) {
    std::string part;
    if (const line_rec* l = b->saved.line) part.assign(l->text, std::min(l->len, 20));
    return format("%c%2d %5d %5d %3d %3d  %-20s  %-30s", change_mark(b), number, b->line_cnt,
                  b->saved.lnum + 1, b->saved.sx, b->saved.sy, part.c_str(), buffer_name(b));
}

// One page of the X screen, buffers first to first + count - 1; the key that ends it.
int buffer_page(int first, int count) {
    clear_screen();
    bprintcr(0, 0, "                      Buffer Info                                            ");
    printcr(1, 1, " B# lines line# col row   first part of line              name");
    printcr(1, 2, " -- ----- ----- --- ---  --------------------  -----------------------------");
    const buf_rec* b = buf_by_number(first);
    for (int i = 0; i < count && b; ++i, b = b->next) {
        std::string row = buffer_row(b, first + i);
        if (b == on_buf)
            bprintcr(1, i + 3, row.c_str());
        else
            printcr(1, i + 3, row.c_str());
    }
    std::string counts =
        format("Current buffer: #marks=%d  #folds=%d  #w/lrelates= %d/%d  #vlines=%d", on_buf->mark_cnt,
               on_buf->snap_cnt, on_buf->wrelate_cnt, on_buf->lrelate_cnt, on_buf->vis_cnt);
    printcr(1, count + 3, counts.c_str());
    return promptw(30, "--Hit any key to continue--");
}

// clang-format off
const char* const help_head[] = {
    "                    Top level cheat sheet for PLISSED.                        ",
    "     Where appropriate, additional prompts will appear in the program.       ",
};
const char* const help_body[] = {
    "MOVEMENT: k-up, j-down, h-left, l-right, K/J/H/L-page up/down/left/right",
    "          ^/$-start/end of line, Home/End-first/last line, p-paging mode",
    "          g-go to a visible line; g #n-go to line n of the file",
    "READING : :r/:v/:i-read/view/insert a file, ^r/^v-read/view file under cursor",
    "WRITING : :w-write current buffer/block, :s-save changed buffers/config",
    "INFO    : ?-this help, =-position (visible and file line), X-buffer list",
    "SEARCHES: ^n/^p-next/prev word, /-forward, \\-reverse, ^e-exact/inclusive",
    "BUFFERS : t/T-previous buffer/trash can, ^g/space-choose/cycle buffers",
    "          c/C-create scratch/clone buffer, ^b-tag buffer for moves/copies",
    "          -k-kill current buffer, y-yank line from trash and insert",
    "BLOCKS  : b-block menu (start/end, box/norm, move/copy/kill, unset, fold)",
    "CHANGING: s-change one char, S-substitute (once/up/down/all), U/^y-undo/redo",
    "DELETING: d/D-delete a character/line, -d/-v: global delete/vdelete",
    "INSERTS : i/I-insert before char/line, a/A-append after char/line",
    "FOLDING : f-fold by indentation, F-fold by braces, bf-fold the block",
    "          ^f-open all folds for a while; f or F on a fold opens it",
    "RELATES : R-relation menu (set, goto, kill, pop, clear), E-next error line",
    "MARKING : m-mark menu (ms-set, mg-goto, mk-kill, mc-clear all)",
    "EXTRAS  : Q-quit, !-run a command or a shell, !<command-its output to a buffer",
    "          x-filter the block through sortit or fmtit, u-redraw, v-version",
    "          [/]-start/stop key training, e-replay the trained keys",
    "COUNTS  : a number before j, k, h, l, J, K, H, L, d, D, U, ^y or e repeats it",
};
const char help_foot[] = "                          --Hit any key to continue--                        ";
// clang-format on

// text in rows of at most width columns, broken at blanks; the rows after
// the first indented by indent.
std::vector<std::string> wrapped(const std::string& text, int width, int indent) {
    std::vector<std::string> rows;
    const size_t room = size_t(std::max(width, 1));
    const std::string lead(size_t(std::min(indent, width / 4)), ' ');
    std::string line = text;
    while (line.size() > room) {
        size_t cut = line.rfind(' ', room);
        if (cut == std::string::npos || cut <= lead.size()) cut = room;
        rows.push_back(line.substr(0, cut));
        size_t rest = line.find_first_not_of(' ', cut);
        line = rest == std::string::npos ? std::string() : lead + line.substr(rest);
    }
    if (!line.empty()) rows.push_back(line);
    return rows;
}

// A heading or the closing row as it stands, or on a narrower screen its
// text in as many rows as it takes.
std::vector<std::string> banner_rows(const char* text, int width) {
    std::string t = text;
    if (int(t.size()) <= width) return {t};
    size_t from = t.find_first_not_of(' ');
    return wrapped(t.substr(from, t.find_last_not_of(' ') - from + 1), width, 0);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& rows) {
    to.insert(to.end(), rows.begin(), rows.end());
}

}  // namespace

// A message like any other: the next key clears it and then does its own work.
// An empty buffer has no line; its cursor stands on line 1 in both counts.
void do_info() {
    int file_lnum = on_line ? file_line_of(on_buf, on_line) + 1 : on_lnum + 1;
    std::string info = format("-> (%-2d) LINE=%d/%d  FILE LINE=%d  CPOS=%d/%d  FILE=%s <-", on_bnum, on_lnum + 1,
                              sy + 1, file_lnum, left_edge + sx + 1, sx + 1, buffer_name(on_buf));
    char mark = change_mark(on_buf);
    if (mark != ' ') info[2] = mark;
    user_msg(0, info.c_str());
}

// More buffers than the screen holds are shown a page at a time; Escape
// leaves at once.
void buf_info() {
    on_buf->saved.line = on_line;
    on_buf->saved.lnum = on_lnum;
    on_buf->saved.sx = sx;
    on_buf->saved.sy = sy;
    int per_page = std::max(1, pbot - 4);
    for (int first = 0; first < buf_cnt;) {
        int count = std::min(per_page, buf_cnt - first);
        if (buffer_page(first, count) == K_ESC) break;
        first += count;
    }
    redraw_screen(0);
}

// A short screen shows the sheet in pages, each with the heading rows and the
// closing row; any key shows the next page, Escape leaves at once. A narrow
// one shows each row in pieces, and only the headings that leave room for
// the text.
void help() {
    std::vector<std::string> body;
    for (const char* row : help_body) append(body, wrapped(row, sc_width - 2, 10));
    std::vector<std::string> foot = banner_rows(help_foot, sc_width);
    std::vector<std::string> head = banner_rows(help_head[0], sc_width);
    std::vector<std::string> second = banner_rows(help_head[1], sc_width);
    if (second.size() == 1 && int(head.size() + second.size() + foot.size()) < sc_height) append(head, second);
    if (head.size() > 2 || int(head.size() + foot.size()) >= sc_height) head.clear();
    int total = int(body.size());
    int per_page = std::max(1, std::min(total, sc_height - int(head.size() + foot.size())));
    for (int first = 0; first < total;) {
        int count = std::min(per_page, total - first);
        clear_screen();
        int y = 0;
        for (const std::string& h : head) bprintcr(0, y++, h.c_str());
        for (int i = 0; i < count; ++i) printcr(1, y++, body[first + i].c_str());
        for (const std::string& f : foot) bprintcr(0, y++, f.c_str());
        term_flush();
        if (get_key() == K_ESC) break;
        first += count;
    }
    redraw_screen(0);
}

// ---- the extra menu and global delete ----

namespace {

// One visible line into the trash can, a fold line with its fold; the line
// now in its place.
line_rec* delete_to_trash(line_rec* line) {
    if (line->flags & L_SNAP) return xfer_snap(X_DELETE, on_buf, trash, line);
    return xfer_line(X_DELETE, on_buf, trash, line);
}

// Lines hidden in folds that hold lookfor, in the folds whose fold line does
// not: Delete leaves them, Vdelete takes them with their folds.
int hidden_holding(int n, int exact) {
    if (on_buf->snap_cnt == 0) return 0;
    int count = 0;
    for (line_rec* l = on_buf->first_line; l; l = l->next) {
        if (!(l->flags & L_SNAP) || line_holds(l, lookfor, n, exact)) continue;
        for (const line_rec* h : hidden_lines(on_buf, l)) count += line_holds(h, lookfor, n, exact);
    }
    return count;
}

// The confirmation: 'y' deletes among the visible lines, 'h' among the
// hidden ones too; 0 for neither.
int confirm(int invert) {
    int k = promptw(80, invert ? "Delete all lines that DO NOT contain the string (H-hidden too)?[N]"
                               : "Delete all lines that contain the string (H-hidden too)?[N]");
    k = k < 256 ? std::tolower(k) : k;
    return k == 'y' || k == 'h' ? k : 0;
}

// Delete or Vdelete: the string and the two questions, then the deletion.
// False when nothing was told on the message line.
bool ask_global_delete(int invert) {
    if (refused(on_buf, T_READ_ONLY)) return true;
    const char* prompt =
        invert ? "Global line Vdelete. Search string:" : "Global line delete. Search string:";
    user_msg(0, prompt);
    tbgetstr(pbot, invert ? 35 : 34, H_SEARCH);
    clear_user_msg();
    if (ans[0] == K_ESC || ans[0] == 0) return false;
    if (std::strlen(ans) >= sizeof lookfor) {
        bell();
        return false;
    }
    std::strcpy(lookfor, ans);
    int answer = confirm(invert);
    if (!answer) return false;
    int exact = yes_no(1, "Search by exact word matches? [Y]");
    bool hidden = answer == 'h';
    int passed = hidden ? 0 : hidden_holding(static_cast<int>(std::strlen(lookfor)), exact);
    int count = global_delete(invert, exact, hidden);
    if (passed == 0) return false;
    std::snprintf(dumstr, sizeof dumstr,
                  invert ? "deleted %d lines, with %d hidden in folds that held the string"
                         : "deleted %d lines, %d more hidden in folds",
                  count, passed);
    user_msg(0, dumstr);
    return true;
}

// A fold opened so that the lines it hid are judged one by one, to be closed
// again over the lines that stay.
struct opened_fold {
    line_rec* fold_line;
    line_rec* after;  // the first line after its run; none at the end
};

// The folds opened for a global delete with hidden lines: the fold lines,
// which stay, and where each run ends, followed as lines go.
struct judged_folds {
    std::vector<opened_fold> opened;                                   // in the order opened, outer first
    std::unordered_set<const line_rec*> kept;                          // their fold lines
    std::unordered_map<const line_rec*, std::vector<size_t>> ending;  // line after a run: the folds ending there

    // line goes; next is the line after it.
    void going(const line_rec* line, line_rec* next) {
        auto it = ending.find(line);
        if (it == ending.end()) return;
        std::vector<size_t> folds = std::move(it->second);
        ending.erase(it);
        for (size_t i : folds) opened[i].after = next;
        if (next) ending[next].insert(ending[next].end(), folds.begin(), folds.end());
    }
};

// Whether a fold is looked into: Delete looks into one whose fold line stays
// and that hides a line holding the string; Vdelete into one that hides such
// a line (its fold line then stays), or whose fold line holds the string and
// that hides a line that does not.
bool worth_opening(line_rec* fold_line, int invert, int n, int exact) {
    bool head_holds = line_holds(fold_line, lookfor, n, exact);
    if (!invert && head_holds) return false;
    bool holding = false, other = false;
    for (const line_rec* h : hidden_lines(on_buf, fold_line)) {
        (line_holds(h, lookfor, n, exact) ? holding : other) = true;
        if (holding && other) break;
    }
    return holding || (invert && head_holds && other);
}

// Opens the folds to look into, outer ones first; a fold inside an opened one
// is judged when the walk comes to it. The block region is unset first, as
// folding does.
judged_folds open_for_judging(int invert, int n, int exact) {
    judged_folds j;
    for (line_rec* l = on_buf->first_line; l && !ending_signal(); l = l->next) {
        if (!(l->flags & L_SNAP) || !worth_opening(l, invert, n, exact)) continue;
        if (j.opened.empty()) unblok_lines(on_buf);
        j.ending[l->next].push_back(j.opened.size());
        j.opened.push_back({l, l->next});
        j.kept.insert(l);
        unsnap(on_buf, l);
    }
    if (!j.opened.empty() && on_buf->editable) on_buf->info_changed = 1;
    return j;
}

// Closes the opened folds again, inner ones first, over the lines of their
// runs that stay.
void close_judged(judged_folds& j) {
    for (auto it = j.opened.rbegin(); it != j.opened.rend(); ++it) {
        line_rec* last = nullptr;
        int count = 0;
        for (line_rec* l = it->fold_line->next; l && l != it->after; l = l->next, ++count) last = l;
        if (count > 0) add_snap(on_buf, it->fold_line, last, count);
    }
}

}  // namespace

void extra_stuff() {
    if (refused(on_buf, T_TEMP_OPEN)) return;
    int key = promptw(5, "What-? (Kill buffer, Delete global, Vdelete global, <ESC>)");
    switch (key < 256 ? std::tolower(key) : key) {
        case 'k':
            if (!yes_no(0, "Are you sure you want to kill this buffer? [N]")) return;
            kill_buf(on_buf);
            redraw_screen(0);
            return;
        case 'd':
            ask_global_delete(0);
            return;
        case 'v':
            if (!ask_global_delete(1)) clear_user_msg();
            return;
    }
}

// Each search goes on from the line after the last one deleted or kept, so
// no line is looked at twice. The editor told to end stops it between lines.
int global_delete(int invert, int exact, int hidden) {
    int n = static_cast<int>(std::strlen(lookfor));
    on_line = on_buf->first_line;
    on_lnum = 0;
    on_buf->text_changed = 1;
    judged_folds judged;
    if (hidden) judged = open_for_judging(invert, n, exact);
    // Vdelete keeps the fold lines of the folds it looks into.
    auto holds = [&](const line_rec* l) {
        return line_holds(l, lookfor, n, exact) || (invert && judged.kept.count(l));
    };
    int count = 0;
    for (line_rec* l = on_buf->first_line; l && !ending_signal();) {
        line_rec* found = l;
        while (found && !holds(found) && !ending_signal()) found = found->next;
        if ((!invert && !found) || ending_signal()) break;
        line_rec* first = invert ? l : found;
        line_rec* stop = invert ? found : found->next;
        for (line_rec* d = first; d != stop && !ending_signal();) {
            line_rec* next = d->next;
            judged.going(d, next);
            on_line = delete_to_trash(d);
            ++count;
            d = next;
        }
        l = invert && found ? found->next : stop;
    }
    close_judged(judged);
    on_line = on_buf->first_line;
    on_lnum = scr_top = sx = sy = left_edge = 0;
    right_edge = sc_width - 1;
    redraw_screen(0);
    return count;
}
