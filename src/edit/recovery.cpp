// Recovery from the journals: finding the journals of a file just read and
// of the scratch buffers of an earlier run, asking whether each is
// replayed, making the new buffers a journal's text is recovered into, and
// the notices of what came of it. The journal's store part writes and reads
// the files.
#include "recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "buffers.h"
#include "input.h"
#include "journal.h"
#include "output.h"
#include "save_seam.h"
#include "state_dir.h"

recovery_state recovery;

namespace {

constexpr char OLDER_TEXT[] = "is of an older text";

void notice(const std::string& text) { report_failure(text.c_str(), 1); }

std::string too_big_notice(const std::string& jp) { return journal_said(jp, "is too big for the memory here; it is left alone"); }

std::string run_end_date(const struct stat& st) {
    char text[64];
    struct tm local {};
    localtime_r(&st.st_mtime, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// A journal found on disk: open and locked while it is looked at, and
// read through once.
struct found_journal {
    std::string path;
    int fd = -1;
    struct stat st {};
    journal_scan scan;

    found_journal() = default;
    found_journal(const found_journal&) = delete;
    found_journal& operator=(const found_journal&) = delete;
    ~found_journal() {
        if (fd >= 0) close(fd);
    }
    journal_file take() {
        journal_file out{path, fd};
        fd = -1;
        return out;
    }
};

enum class seen { gone, refused, live, ready };

// Whether path still names the file open on fd.
bool names_file(const std::string& path, int fd) {
    struct stat there, open_one;
    return lstat(path.c_str(), &there) == 0 && fstat(fd, &open_one) == 0 && there.st_ino == open_one.st_ino &&
           there.st_dev == open_one.st_dev;
}

// One try at opening and locking jp: gone when it is no longer the file
// lstat found (replaced or removed meanwhile).
seen open_and_lock(const std::string& jp, found_journal& f) {
    f.fd = open(jp.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) return seen::refused;
    struct stat now;
    if (fstat(f.fd, &now) != 0 || now.st_ino != f.st.st_ino || now.st_dev != f.st.st_dev) return seen::gone;
    if (!lock_journal(f.fd)) return seen::live;
    // A live editor that rewrote its journal as a fresh copy gave the name
    // to a new file: the one locked here is then an old one of no account.
    if (!names_file(jp, f.fd)) return seen::gone;
    f.st = now;
    return seen::ready;
}

// The journal jp as it may be taken: a regular file of the user's with no
// other name, not a symbolic link, that no running editor holds, read
// through once; else a notice says why it is left alone. Journals of this
// editor are passed over in silence.
seen look_at(const std::string& jp, found_journal& f) {
    f.path = jp;
    for (int tries = 0; tries < 3; ++tries) {
        if (f.fd >= 0) close(f.fd);
        f.fd = -1;
        if (is_ours(jp) || lstat(jp.c_str(), &f.st) != 0) return seen::gone;
        std::string why;
        if (S_ISLNK(f.st.st_mode)) why = "is a symbolic link";
        else if (!S_ISREG(f.st.st_mode) || f.st.st_uid != geteuid()) why = "is not a file of yours";
        else if (f.st.st_nlink > 1) why = "has another name (a hard link)";
        if (!why.empty()) {
            notice(journal_said(jp, why + "; it is left alone"));
            return seen::refused;
        }
        seen state = open_and_lock(jp, f);
        if (state == seen::gone) continue;
        if (state == seen::refused) {
            notice(journal_said(jp, std::string("cannot be read: ") + std::strerror(errno)));
            return state;
        }
        if (state == seen::ready) f.scan = scan_journal(f.fd, f.st.st_size);
        return state;
    }
    return seen::gone;
}

void ask_to_delete(const std::string& jp) {
    if (yes_no(0, ("Delete the journal " + jp + " [N]?").c_str())) unlink(jp.c_str());
}

// A new scratch buffer, beside the current one, which stays current.
buf_rec* scratch_beside() {
    line_rec* keep = on_line;
    buf_rec* buf = new_buf();
    on_line = keep;
    if (buf) buf->editable = 1;
    return buf;
}

std::string steps_text(int steps) { return std::to_string(steps) + (steps == 1 ? " step" : " steps"); }

// The journal's text, from its first entry on, into a new scratch buffer.
void recover_into_scratch(const found_journal& f, const std::string& name) {
    buf_rec* buf = scratch_beside();
    if (!buf) return;
    replay_result got = replay_into(buf, f.fd, f.scan);
    buf->saved.line = buf->first_line;
    buf->text_changed = buf->info_changed = got.steps > 0;
    int steps = std::max(got.steps - 1, 0);  // the entry that builds the text is no step
    bool moved = got.steps > 0 && !got.no_memory && journal_at_once(buf);
    if (moved) unlink(f.path.c_str());
    std::string told = "Recovered " + steps_text(steps) + " of " + name + " into " + journal_buffer_name(buf);
    if (got.no_memory) told += "; memory ran out before the end";
    if (got.torn && !got.no_memory) told += "; the damaged end of the journal was dropped";
    if (!moved) told += "; the journal " + f.path + " is kept";
    notice(told);
}

std::string scratch_question(const scratch_offer& o, const header_rec& h, const struct stat& st) {
    if (o.file.empty()) return shown_name(h) + " has unsaved changes from a run that ended " + run_end_date(st) + ". Recover [Y]?";
    if (o.another_run)
        return o.file + " has unsaved changes from another run that ended " + run_end_date(st) +
               ". Open them as a scratch buffer [Y]?";
    return o.file + " changed since its journal " + o.journal + " was made. Open the recovered text as a scratch buffer [Y]?";
}

// A journal a running editor holds is not offered: it is that editor's.
void offer_as_scratch(const scratch_offer& o) {
    found_journal f;
    if (look_at(o.journal, f) != seen::ready) return;
    if (!f.scan.header_ok) return notice(journal_said(o.journal, "is damaged; it is left alone"));
    if (f.scan.too_big) return notice(too_big_notice(o.journal));
    const header_rec& h = f.scan.h;
    if (!yes_no(1, scratch_question(o, h, f.st).c_str())) return ask_to_delete(o.journal);
    recover_into_scratch(f, o.file.empty() ? shown_name(h) : o.file);
}

// The journals of buffers without a file in an old place, dir (those of
// this editor aside).
void find_scratch_in(const std::string& dir) {
    std::vector<std::string> found;
    for_each_entry(dir, ".", [&](const std::string& name) {
        if (name.size() > 5 && name.ends_with(JOURNAL_SUFFIX) && !is_ours(dir + "/" + name)) found.push_back(dir + "/" + name);
    });
    for (const std::string& path : found) {
        struct stat st;
        header_rec h;
        // One that may not be read is named when offered, and left alone.
        bool odd = lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != geteuid());
        if (odd || (peek_header(path, h) && h.scratch)) recovery.offers.push_back({path, ""});
    }
}

// The journals in the state directory of buffers made without a file in
// the directory here.
void find_scratch_in_state(const std::string& here) {
    std::string dir = state_dir(false);
    if (dir.empty()) return;
    for_each_entry(dir, "", [&](const std::string& name) {
        std::string path = dir + "/" + name;
        struct stat st;
        header_rec h;
        if (!name.ends_with(JOURNAL_SUFFIX) || is_ours(path) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        if (peek_header(path, h) && h.scratch && dir_of(h.name) == here) recovery.offers.push_back({path, ""});
    });
}

// A question about buf is asked over its text.
void draw_before_asking(const buf_rec* buf) {
    if (buf == on_buf) draw_before_question();
}

// Why the journal may not be replayed onto the file at path (its header is
// damaged, names another file, or another stamp or hash), empty when it may.
std::string journal_mismatch(const std::string& path, const journal_scan& scan) {
    if (!scan.header_ok) return "is damaged";
    const header_rec& h = scan.h;
    header_rec now = header_of_file(path);
    if (h.name != now.name || h.scratch) return "is of another file";
    if (!(h == now)) return OLDER_TEXT;
    return {};
}

// One journal of the file at path: replayed onto buf on yes, unless one
// was already (replayed); then, or when the file changed since, its text
// is offered as a scratch buffer once the files are read.
void offer_file_journal(buf_rec* buf, const std::string& path, const std::string& jp, bool& replayed) {
    found_journal f;
    seen state = look_at(jp, f);
    if (state == seen::live) {
        long pid = holder_pid(f.fd);
        return notice(path + " is being edited by plissed" + (pid ? ", pid " + std::to_string(pid) : ""));
    }
    if (state != seen::ready) return;
    if (f.scan.too_big) return notice(too_big_notice(jp));
    std::string mismatch = journal_mismatch(path, f.scan);
    bool another_run = mismatch.empty() && replayed;
    if ((mismatch == OLDER_TEXT || another_run) && f.scan.whole_text()) {
        recovery.offers.push_back({jp, path, another_run});
        return;
    }
    if (another_run) mismatch = "is of another run";
    if (!mismatch.empty()) return notice(journal_said(jp, mismatch + "; it is left alone"));
    draw_before_asking(buf);
    std::string question = path + " has unsaved changes from a run that ended " + run_end_date(f.st) + ". Recover [Y]?";
    if (!yes_no(1, question.c_str())) return ask_to_delete(jp);
    journal_file file = f.take();
    replay_result r = replay_onto_read(buf, file, f.scan);
    f.fd = file.fd;  // the journal stays open when it was not taken over
    replayed = true;
    if (buf == on_buf) {
        on_line = buf->first_line;
        on_lnum = 0;
    }
    std::string told = "Recovered " + steps_text(r.steps) + " of " + path;
    if (r.no_memory) told += "; memory ran out before the end, and the journal " + jp + " is kept";
    if (r.torn && !r.no_memory) told += "; the damaged end of the journal was dropped";
    notice(told);
}

}  // namespace

void journal_offer(buf_rec* buf, const std::string& path) {
    bool replayed = false;
    for (const std::string& jp : journals_of_file(path)) offer_file_journal(buf, path, jp, replayed);
}

void journal_find_scratch() {
    find_scratch_in_state(current_dir());
    find_scratch_in(".");
    const char* home = getenv("HOME");
    if (!home || !*home) return;
    char* there = realpath(home, nullptr);
    bool same = there && current_dir() == there;
    std::free(there);
    if (!same) find_scratch_in(home);
}

void journal_recover_pending() {
    std::vector<std::string> told;
    told.swap(journals.told);
    for (const std::string& text : told) notice(text);
    std::vector<scratch_offer> offers;
    offers.swap(recovery.offers);
    for (const scratch_offer& o : offers) offer_as_scratch(o);
}
