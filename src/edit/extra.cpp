// The extra menu: killing the current buffer, and the global delete and
// vdelete of every line that holds (does not hold) a string, the lines hidden
// in folds judged too when asked.
#include "extra.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "blok_records.h"
#include "buffers.h"
#include "input.h"
#include "output.h"
#include "plissed.h"
#include "relate_records.h"
#include "snap.h"
#include "store.h"
#include "sub_find.h"
#include "terminal.h"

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
