// Building the workspace at start-up, leaving, the invariant check of the
// records, and the one-step reset of all editing state.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include "buffers.h"
#include "file_io.h"
#include "input.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "snap.h"
#include "terminal.h"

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
    int bnum = 1;
    for (const workspace_entry& e : ws.entries) {
        if (!do_read(bnum, e.name.c_str())) continue;
        ++bnum;
        on_buf->editable = e.editable;
        goto_lnumber(e.lnum + 1);
    }
    if (bnum > 1) goto_buf(ws.current);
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
        if (st.line_number[i]) goto_lnumber(st.line_number[i]);
    }
    noshow = 0;
}

}  // namespace

void ws_init() {
    set_raw();
    clear_screen();
    make_trash_can();
    if (config_flag) restore_workspace();
    if (!config_flag) {
        if (file_cnt == 0) {
            if (do_read(1, "")) on_buf->editable = 1;
        } else {
            read_named_files();
        }
    }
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
    print_plain("\nThanks for using PLISSED.\n");
    exit(0);
}

// The terminal closed or the editor was told to end: the unsaved text goes
// to rescue copies, the farewell names them, and the signal ends the process.
void leave_on_signal(int sig) {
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
    release_all_buffers();
    core = core_state{};
    term = terminal_state{};
    inp = input_state{};
    outp = output_state{};
    modi = modify_state{};
    fio = file_io_state{};
    snp = snap_state{};
    st = startup_state{};
}

// The invariant check: counts against list lengths, fold linkage, the block,
// mark and relation flags against their records, and the cursor.
namespace {

struct checker {
    std::string fault;
    std::unordered_set<const line_rec*> main_lines;  // every buffer's main list

    bool fail(const std::string& what) {
        if (fault.empty()) fault = what;
        return false;
    }

    bool buffer_list() {
        if (!buf_head) return buf_cnt == 0 || fail("buffers counted but no list");
        if (buf_head != trash) return fail("the first buffer is not the trash can");
        if (buf_head->prev) return fail("the first buffer has a predecessor");
        int n = 0;
        bool current_seen = false;
        for (const buf_rec* b = buf_head; b; b = b->next, ++n) {
            if (b->next && b->next->prev != b) return fail("buffer list back link broken");
            if (b == on_buf) {
                current_seen = true;
                if (n != on_bnum) return fail("on_bnum is not the current buffer's number");
            }
            if (n > buf_cnt) break;
        }
        if (n != buf_cnt) return fail("buf_cnt " + std::to_string(buf_cnt) + " but " + std::to_string(n) + " buffers");
        return current_seen || fail("the current buffer is not in the list");
    }

    bool fold_list(const buf_rec* b, std::unordered_map<const line_rec*, const snap_rec*>& folds) {
        int n = 0;
        const snap_rec* prev = nullptr;
        for (const snap_rec* s = b->first_snap; s; s = s->next, ++n) {
            if (n > b->snap_cnt) return fail("fold list longer than snap_cnt");
            if (s->prev != prev) return fail("fold list back link broken");
            if (!s->fold_line || !(s->fold_line->flags & L_SNAP)) return fail("fold line without L_SNAP");
            if (!folds.emplace(s->fold_line, s).second) return fail("a line heads two folds");
            if (s->first_hidden->prev != s->fold_line) return fail("first hidden line does not lead back to its fold line");
            if (s->last_hidden->next != s->fold_line->next) return fail("last hidden line does not lead to the line after the fold");
            int run = 1;
            const line_rec* l = s->first_hidden;
            for (; l != s->last_hidden && run <= b->line_cnt; l = l->next) ++run;
            if (run != s->hidden_cnt) return fail("hidden_cnt " + std::to_string(s->hidden_cnt) + " but the run holds " + std::to_string(run));
            prev = s;
        }
        if (n != b->snap_cnt) return fail("snap_cnt does not match the fold list");
        return b->last_snap == prev || fail("last_snap is not the tail of the fold list");
    }

    bool main_list(const buf_rec* b, std::unordered_set<const line_rec*>& mine) {
        int n = 0;
        const line_rec* last = nullptr;
        for (const line_rec* l = b->first_line; l; l = l->next, ++n) {
            if (n > b->vis_cnt) return fail("main list longer than vis_cnt");
            if (l->prev != last) return fail("main list back link broken");
            if (line_room(l) < static_cast<size_t>(l->len)) return fail("line longer than its record");
            mine.insert(l);
            main_lines.insert(l);
            last = l;
        }
        if (n != b->vis_cnt) return fail("vis_cnt " + std::to_string(b->vis_cnt) + " but the main list holds " + std::to_string(n));
        if (b->last_line != last) return fail("last_line is not the end of the main list");
        return (b->line_cnt == 0) == (b->first_line == nullptr) || fail("line_cnt disagrees with an empty list");
    }

    // Walks in text order, checking that every line is met once and that the
    // flags agree with the fold, block, mark and relation records.
    bool text_walk(const buf_rec* b, const std::unordered_map<const line_rec*, const snap_rec*>& folds,
                   const std::unordered_set<const line_rec*>& mine) {
        std::unordered_set<const line_rec*> marked, related;
        for (const mark_rec* m = b->first_mark; m; m = m->next) marked.insert(m->line);
        for (const lrelate_rec* r = b->first_lrelate; r; r = r->next) related.insert(r->line);
        for (const wrelate_rec* r = b->first_wrelate; r; r = r->next) related.insert(r->line);
        const blok_rec* k = b->blok;
        bool in_blok = false;
        int n = 0, snaps = 0;
        for (const line_rec* l = b->first_line; l; ++n) {
            if (n >= b->line_cnt) return fail("text-order walk longer than line_cnt");
            bool on_main = mine.count(l) != 0;
            if (k && k->bloked && l == k->first_line) in_blok = true;
            bool want_blok = in_blok && on_main;
            if (((l->flags & L_BLOK) != 0) != want_blok) return fail("L_BLOK disagrees with the block region at text line " + std::to_string(n));
            if (k && k->bloked && l == k->last_line) in_blok = false;
            if (((l->flags & L_MARK) != 0) != (marked.count(l) != 0)) return fail("L_MARK disagrees with the marks");
            if (((l->flags & L_RELATE) != 0) != (related.count(l) != 0)) return fail("L_RELATE disagrees with the relations");
            if (l->flags & L_SNAP) {
                auto f = folds.find(l);
                if (f == folds.end()) return fail("L_SNAP line without a fold record");
                ++snaps;
                l = f->second->first_hidden;
            } else {
                l = l->next;
            }
        }
        if (n != b->line_cnt) return fail("line_cnt " + std::to_string(b->line_cnt) + " but the text-order walk meets " + std::to_string(n));
        if (snaps != b->snap_cnt) return fail("fold records not all met by the walk");
        if (k && (k->first_line || k->last_line) && k->bloked && (!mine.count(k->first_line) || !mine.count(k->last_line)))
            return fail("a block end is not on the main list");
        return true;
    }

    bool counts(const buf_rec* b) {
        int n = 0;
        for (const mark_rec* m = b->first_mark; m; m = m->next) ++n;
        if (n != b->mark_cnt) return fail("mark_cnt does not match the mark list");
        n = 0;
        for (const lrelate_rec* r = b->first_lrelate; r; r = r->next) ++n;
        if (n != b->lrelate_cnt) return fail("lrelate_cnt does not match its list");
        n = 0;
        for (const wrelate_rec* r = b->first_wrelate; r; r = r->next) ++n;
        return n == b->wrelate_cnt || fail("wrelate_cnt does not match its list");
    }

    bool buffer(const buf_rec* b) {
        std::unordered_map<const line_rec*, const snap_rec*> folds;
        std::unordered_set<const line_rec*> mine;
        if (!main_list(b, mine) || !fold_list(b, folds) || !text_walk(b, folds, mine) || !counts(b)) return false;
        if (b != on_buf && b->saved_line && !mine.count(b->saved_line)) return fail("saved_line is not on its buffer's main list");
        return true;
    }

    bool cursor() {
        if (!on_buf) return true;
        if (on_buf->line_cnt == 0) return !on_line || fail("on_line set in an empty buffer");
        if (on_lnum != scr_top + sy) return fail("on_lnum != scr_top + sy");
        if (right_edge != left_edge + sc_width - 1) return fail("right_edge != left_edge + sc_width - 1");
        if (scr_top < 0 || sy < 0 || sy > plen || sx < 0 || sx >= sc_width) return fail("cursor off the window");
        if (on_lnum < 0 || on_lnum >= on_buf->vis_cnt) return fail("on_lnum outside the buffer");
        const line_rec* l = on_buf->first_line;
        for (int i = 0; i < on_lnum && l; ++i) l = l->next;
        return l == on_line || fail("on_line is not visible line on_lnum");
    }

    bool screen_lines() {
        for (const line_rec* l : {first_screen_line, last_screen_line})
            if (l && !main_lines.count(l)) return fail("a screen line is not on any main list");
        return true;
    }

    void run() {
        if (!buffer_list()) return;
        for (const buf_rec* b = buf_head; b; b = b->next)
            if (!buffer(b)) return;
        if (!cursor()) return;
        screen_lines();
    }
};

}  // namespace

std::string check_records() {
    checker c;
    c.run();
    return c.fault;
}
