// Reading a file again in place. The new text is read into a buffer of its
// own; the buffer's lines, every fold opened, are matched against it by the
// same line diff that places a side file's folds, and only the lines that
// differ are taken out and put in, through the store, in one undo step. So
// the lines that stay keep their marks, relations and records; a mark, the
// cursor or a block end on a line that went goes to the nearest line that
// took its place; the folds are made again where their lines went.
#include "reread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "blok_records.h"
#include "file_io.h"
#include "formats.h"
#include "input.h"
#include "journal.h"
#include "line_diff.h"
#include "mark_records.h"
#include "output.h"
#include "relate_records.h"
#include "snap.h"
#include "store.h"
#include "terminal.h"
#include "text_io.h"
#include "undo.h"
#include "view.h"

namespace {

// The file's new text, in a buffer outside the list, freed with it.
struct fresh_text {
    buf_rec* buf = nullptr;
    fresh_text() = default;
    fresh_text(const fresh_text&) = delete;
    fresh_text& operator=(const fresh_text&) = delete;
    ~fresh_text() {
        if (!buf) return;
        free_contents(buf);
        delete buf;
    }
};

void refused(const std::string& name, const char* why) {
    promptw(0, naming("Error Reading File! ", name, std::string(": ") + why, NOTICE_ROOM).c_str());
}

// Reads name whole into out, as a new buffer's text; false after the
// notice when it cannot be.
bool read_fresh(const std::string& name, fresh_text& out) {
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    const char* why = fd < 0 || fstat(fd, &st) != 0 ? std::strerror(errno) : nullptr;
    if (!why && !S_ISREG(st.st_mode)) why = "Not a regular file";
    if (!why && !(out.buf = new (std::nothrow) buf_rec{})) why = std::strerror(ENOMEM);
    if (why) {
        if (fd >= 0) close(fd);
        refused(name, why);
        return false;
    }
    out.buf->disk = disk_stamp_of(st);
    fresh_buffer(out.buf);
    reader r;
    r.buf = out.buf;
    r.new_buffer = true;
    r.track_crlf = true;
    bool ok = convert_file(fd, r);
    int err = errno;
    close(fd);
    if (!ok) refused(name, std::strerror(err));
    return ok && !r.stopped;
}

// The folds of buf as a side file records them: each fold line's number in
// text order and the lines it hides.
side_file folds_of(buf_rec* buf) {
    side_file side;
    relate_index none;
    scnt = 0;
    side.line_count = walk_written(whole_buffer(buf), nullptr, none);
    side.sline.assign(snp.sline.begin(), snp.sline.begin() + scnt);
    side.ssize.assign(snp.ssize.begin(), snp.ssize.begin() + scnt);
    scnt = 0;
    return side;
}

void open_every_fold(buf_rec* buf) {
    for (line_rec* l = buf->first_line; l; l = l->next)
        if (l->flags & L_SNAP) unsnap(buf, l);
}

std::vector<line_rec*> lines_of(const buf_rec* buf) {
    std::vector<line_rec*> out;
    out.reserve(static_cast<size_t>(buf->line_cnt));
    for (line_rec* l = buf->first_line; l; l = l->next) out.push_back(l);
    return out;
}

std::vector<uint32_t> hashes_of(const std::vector<line_rec*>& lines) {
    std::vector<uint32_t> out;
    out.reserve(lines.size());
    for (const line_rec* l : lines) out.push_back(line_hash(l->indent, l->text(), l->len));
    return out;
}

int index_of(const std::vector<line_rec*>& lines, const line_rec* line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

// The line as the file reads now, for the store to make.
read_line as_read(const line_rec* l) { return {l->text(), l->indent, l->len, l->form & F_STYLE, line_stash(l)}; }

// Whether a writer gives back the same bytes for a and b.
bool same_bytes(const line_rec* a, const line_rec* b) {
    return a->indent == b->indent && a->len == b->len && std::memcmp(a->text(), b->text(), a->len) == 0 &&
           (a->form & F_STYLE) == (b->form & F_STYLE) && line_stash(a) == line_stash(b);
}

// Where the cursor and the block ends stood before: the region as it was,
// and the lines, in text order.
struct places_before {
    int cursor = -1;
    blok_rec blok{};
    int blok_first = -1, blok_last = -1;
};

// The region is unset while the folds open (opening one inside it would
// drop it) and set again on the lines its ends went to.
void take_blok(buf_rec* buf, places_before& was) {
    if (!buf->blok || !buf->blok->first_line) return;
    was.blok = *buf->blok;
    unblok_lines(buf);
}

void put_blok_back(buf_rec* buf, const places_before& was, const std::vector<line_rec*>& now) {
    auto visible = [&](int n) { return place_of_file_line(buf, n).line; };
    if (was.blok_first < 0 || now.empty()) return;
    mark_blok(buf, visible(was.blok_first), 1, was.blok.first_col);
    if (was.blok_last >= 0) mark_blok(buf, visible(was.blok_last), 2, was.blok.last_col);
    if (buf->blok && buf->blok->bloked && buf->blok->box != was.blok.box) set_blok_shape(buf, was.blok.box);
}

// The marks on a line about to go move to the line that takes its place.
void move_marks(buf_rec* buf, const line_rec* from, line_rec* to) {
    std::vector<mark_rec> moved;
    for (mark_rec* m = buf->first_mark; m;) {
        mark_rec* next = m->next;
        if (m->line == from) {
            moved.push_back(*m);
            unlink_mark(buf, m);
        }
        m = next;
    }
    for (const mark_rec& m : moved) {
        mark_rec* again = to ? add_mark(buf, to, m.tag) : nullptr;
        if (!again) continue;
        static_cast<place_rec&>(*again) = m;
        again->line = to;
    }
}

// While its lines change, the current buffer's cursor waits on its first
// line, so that the window's records hold at every notice a failure shows.
void park_cursor(const buf_rec* buf) {
    if (buf != on_buf) return;
    on_line = buf->first_line;
    on_lnum = scr_top = sy = 0;
}

// The lines of buf, all on its main list, become the lines of fresh: a line
// matched keeps its record (made again where its bytes differ), the rest go
// and the new ones come in. now: the record of each new line. False when
// memory ran out.
bool change_lines(buf_rec* buf, std::vector<line_rec*>& old, const std::vector<int>& matched,
                  const std::vector<line_rec*>& fresh, std::vector<line_rec*>& now) {
    std::vector<int> from(fresh.size(), -1);
    for (size_t i = 0; i < matched.size(); ++i)
        if (matched[i] >= 0) from[static_cast<size_t>(matched[i])] = static_cast<int>(i);
    now.assign(fresh.size(), nullptr);
    line_rec* after = nullptr;
    for (size_t j = 0; j < fresh.size(); ++j) {
        int i = from[j];
        line_rec* l = nullptr;
        if (i < 0)
            l = add_read_line(buf, after, as_read(fresh[j]));
        else if (same_bytes(old[static_cast<size_t>(i)], fresh[j]))
            l = old[static_cast<size_t>(i)];
        else
            l = old[static_cast<size_t>(i)] = reread_line(buf, old[static_cast<size_t>(i)], as_read(fresh[j]));
        if (!l) return false;
        now[j] = after = l;
        park_cursor(buf);
    }
    std::vector<int> nearest = nearest_lines(matched, static_cast<int>(fresh.size()));
    for (size_t i = 0; i < old.size(); ++i) {
        if (matched[i] >= 0) continue;
        int to = nearest[i];
        if (old[i]->flags & L_MARK) move_marks(buf, old[i], to >= 0 ? now[static_cast<size_t>(to)] : nullptr);
        remove_line(buf, old[i]);
        park_cursor(buf);
    }
    return true;
}

// The cursor on the new line n, kept on screen row `row` where it can be.
void cursor_on(buf_rec* buf, int n, int row) {
    line_place p = place_of_file_line(buf, std::max(n, 0));
    int lnum = p.line ? p.lnum : 0;
    int top = std::max(0, lnum - row);
    if (buf != on_buf) {
        buf->saved.line = p.line;
        buf->saved.lnum = lnum;
        buf->saved.scr_top = top;
        buf->saved.sy = lnum - top;
        return;
    }
    on_line = p.line;
    on_lnum = lnum;
    scr_top = top;
    sy = lnum - top;
}

int relations_of(const buf_rec* buf) { return buf->lrelate_cnt + buf->wrelate_cnt; }

// The step itself: buf's text becomes fresh's. False when memory ran out.
bool bring_in(buf_rec* buf, buf_rec* fresh, reread_result& out) {
    places_before was;
    take_blok(buf, was);
    side_file side = folds_of(buf);
    line_rec* cursor = buf == on_buf ? on_line : buf->saved.line;
    int row = buf == on_buf ? sy : buf->saved.sy;
    park_cursor(buf);
    open_every_fold(buf);
    std::vector<line_rec*> old = lines_of(buf);
    was.cursor = index_of(old, cursor);
    was.blok_first = index_of(old, was.blok.first_line);
    was.blok_last = index_of(old, was.blok.last_line);
    std::vector<line_rec*> fresh_lines = lines_of(fresh);
    std::vector<int> matched = match_lines(hashes_of(old), hashes_of(fresh_lines));
    std::vector<int> nearest = nearest_lines(matched, static_cast<int>(fresh_lines.size()));
    int relations = relations_of(buf);
    std::vector<line_rec*> now;
    if (!change_lines(buf, old, matched, fresh_lines, now)) {
        cursor_on(buf, 0, 0);
        return false;
    }
    followed f = follow_matched(side, matched, static_cast<int>(now.size()));
    scnt = 0;
    for (size_t i = 0; i < side.sline.size(); ++i) push_scratch(side.sline[i], side.ssize[i]);
    resnap(buf, buf->last_line, nullptr, static_cast<int>(now.size()));
    auto moved = [&](int old_line) { return old_line < 0 ? 0 : nearest[static_cast<size_t>(old_line)]; };
    if (was.blok_first >= 0) was.blok_first = std::max(moved(was.blok_first), 0);
    if (was.blok_last >= 0) was.blok_last = std::max(moved(was.blok_last), 0);
    put_blok_back(buf, was, now);
    cursor_on(buf, was.cursor < 0 ? 0 : moved(was.cursor), row);
    out.folds_kept = f.folds_kept;
    out.folds_dropped = f.folds_dropped;
    out.relations_lost = relations - relations_of(buf);
    return true;
}

// buf holds its file's text as fresh read it: its stamp, hash and form, no
// unsaved text, and a journal that starts from it at the next change. The
// folds and relations count as changed only if they were: their side file
// finds their lines again by content, as these were found.
void take_file_state(buf_rec* buf, const buf_rec* fresh) {
    buf->disk = fresh->disk;
    buf->disk_told = {};
    buf->hashed_disk = fresh->hashed_disk;
    buf->read_hash = fresh->read_hash;
    buf->crlf = fresh->crlf;
    buf->tabbed = fresh->tabbed;
    buf->unended = fresh->unended;
    buf->laid = read_layout{};
    buf->text_changed = 0;
    journal_remove(buf);
}

// A read again that memory cut short is undone whole.
void take_back(buf_rec* buf, const std::string& name) {
    begin_step();
    std::string why;
    undo_steps(buf, 1, false, &why);
    end_step();
    promptw(0, naming("Not enough memory: ", name, " is not read again", NOTICE_ROOM).c_str());
}

std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line on what came of it; a notice to wait on when something was lost.
void tell_result(const std::string& name, const reread_result& r) {
    std::string what;
    if (r.folds_kept + r.folds_dropped > 0) {
        what = ": " + counted(r.folds_kept, "fold follows it", "folds follow it");
        if (r.folds_dropped) what += ", " + std::to_string(r.folds_dropped) + " dropped";
    }
    if (r.relations_lost)
        what += (what.empty() ? ": " : "; ") + counted(r.relations_lost, "relation lost", "relations lost");
    std::string text = naming("", name, " read again" + what, NOTICE_ROOM);
    if (r.folds_dropped || r.relations_lost)
        promptw(0, text.c_str());
    else
        user_msg(0, text.c_str());
}

}  // namespace

namespace {

// The new text read and brought in, its buffer freed before any step is
// open again (freeing it records nothing).
reread_result read_again(buf_rec* buf, const std::string& name) {
    reread_result out;
    fresh_text fresh;
    if (!read_fresh(name, fresh)) return out;
    if (undo.open) end_step();
    begin_step();
    bool ok = bring_in(buf, fresh.buf, out);
    bool changed = !undo.current.changes.empty();
    end_step();
    if (!ok) {
        if (changed) take_back(buf, name);
        return out;
    }
    take_file_state(buf, fresh.buf);
    out.read = true;
    return out;
}

}  // namespace

reread_result reread_buffer(buf_rec* buf, const std::string& name) {
    bool in_step = undo.open;
    reread_result out = read_again(buf, name);
    if (in_step && !undo.open) begin_step();
    return out;
}

void offer_reread(buf_rec* buf, const std::string& name) {
    bool unsaved = buf->text_changed != 0;
    std::string after = unsaved ? " changed on disk. Read it again, losing changes (U undoes) [N]?"
                                : " changed on disk. Read it again [Y]?";
    draw_before_question();
    if (!yes_no(unsaved ? 0 : 1, naming("", name, after, sc_width - 1).c_str())) return;
    // The folds shown open for a while close first, as when leaving the
    // buffer, in a step, which joins the one that opened them.
    if (buf == on_buf && fold_flag == 0) {
        bool in_step = undo.open;
        if (!in_step) begin_step();
        toggle_folding(0);
        if (!in_step) end_step();
    }
    reread_result r = reread_buffer(buf, name);
    if (buf == on_buf && on_line) keep_cursor_on_char();
    redraw_screen(0);
    if (r.read) tell_result(name, r);
}
