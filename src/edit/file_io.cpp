// The file commands. Reading a file into a new buffer or after the current
// line, asking what the user means where a file is held already, missing or
// unreadable; then its side file brings back its folds and relations.
// Writing one buffer, its block or all of them, asking before a file is
// replaced. And the rescue copies, made when the editor must end.
#include "file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "blok.h"
#include "buffers.h"
#include "input.h"
#include "journal.h"
#include "modify.h"
#include "output.h"
#include "recovery.h"
#include "reread.h"
#include "undo.h"
#include "plissed.h"
#include "records.h"
#include "relate.h"
#include "snap.h"
#include "state_dir.h"
#include "sub_find.h"
#include "terminal.h"

file_options file_opts;
read_holders holders;

disk_stamp disk_stamp_of(const struct stat& st) {
    disk_stamp d;
    d.known = d.exists = 1;
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.size = st.st_size;
    d.mtime_sec = st.st_mtim.tv_sec;
    d.mtime_nsec = st.st_mtim.tv_nsec;
    return d;
}

namespace {

constexpr const char* ERR_READ = "Error Reading File!";
constexpr const char* RESCUE_SUFFIX = ".plsave";

// A question about a file, its answer's column still on the row.
std::string question_naming(const std::string& before, const std::string& name, const std::string& after) {
    return naming(before, name, after, sc_width - 1);
}

// The file name leads to now; known, and not there when it is missing.
disk_stamp stamp_of(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0) return disk_stamp_of(st);
    disk_stamp d;
    d.known = 1;
    return d;
}

// The file that buf was read from or last written to is another now (a new
// file has appeared in its place). A file that has gone is not counted: there
// is nothing left to overwrite.
bool changed_on_disk(const buf_rec* buf, const std::string& name, disk_stamp& now) {
    if (!buf->disk.known) return false;
    now = stamp_of(name);
    return now.exists && now != buf->disk;
}

void show_progress(const std::string& name) {
    clear_screen();
    printcr(20, 11, name.c_str());
    printcr(20, 12, "Reading");
}

// Asks for a name when the caller gave none; empty when the user gave none.
std::string ask_name(bool inserting) {
    user_msg(0, inserting ? "Current Buf-File to insert: " : "New Buffer-Enter File Name: ");
    tbgetstr(pbot, 29, H_FILE, NAME_MAX_ANSWER);
    clear_user_msg();
    if (ans[0] == K_ESC) return {};
    return ans;
}

// Makes buffer bnum (>= buf_cnt) current; false when it could not be made.
bool make_buffer(int bnum) {
    int before = buf_cnt;
    goto_buf(bnum);
    return buf_cnt > before;
}

// A name that does not exist: on yes an empty editable buffer takes the name,
// watching for a file of that name to appear meanwhile.
int offer_new_file(const std::string& name) {
    std::snprintf(dumstr, sizeof dumstr, "Can't open %s. New file? [N]", name.c_str());
    if (!yes_no(0, dumstr)) return 0;
    int before = buf_cnt;
    add_buf();
    if (buf_cnt == before) return 0;
    on_buf->editable = 1;
    on_buf->file_index = get_file_index(name.c_str());
    on_buf->disk = stamp_of(name);
    journal_offer(on_buf, name);
    return 1;
}

// Why a file that opened cannot be read as text.
const char* not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "Is a FIFO";
    if (S_ISSOCK(mode)) return "Is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device";
    return "Not a regular file";
}

void read_refused(const char* why) { promptw(0, (std::string(ERR_READ) + " " + why).c_str()); }

// Opens name for reading; -1 after the failure has been dealt with, with
// *result holding what do_read returns. Only a name that does not exist is
// offered as a new file: an empty buffer named after a file that exists but
// cannot be read, or after a directory, would replace it when written. Only
// regular files are read; the open does not wait, so a pipe without a writer
// is refused instead of hanging the editor.
int open_for_reading(const std::string& name, int* result, struct stat& st) {
    *result = 0;
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            *result = offer_new_file(name);
        else
            read_refused(std::strerror(errno));
        return -1;
    }
    const char* why = fstat(fd, &st) != 0 ? std::strerror(errno) : nullptr;
    if (!why && !S_ISREG(st.st_mode)) why = not_regular(st.st_mode);
    if (why) {
        close(fd);
        read_refused(why);
        return -1;
    }
    return fd;
}

// The buffer other than the trash can that holds name (the same file on
// disk, or the same name when it has none); -1 when none does.
// The holder among the buffers read while the indexes are kept.
int indexed_holder(const std::string& name, const disk_stamp& now) {
    auto by_name = holders.by_name.find(name);
    if (by_name != holders.by_name.end()) return by_name->second;
    auto by_file = now.exists ? holders.by_file.find({now.dev, now.ino}) : holders.by_file.end();
    return by_file != holders.by_file.end() ? by_file->second : -1;
}

int buffer_holding(const std::string& name) {
    disk_stamp now = stamp_of(name);
    if (holders.kept) return indexed_holder(name, now);
    int n = 1;
    for (const buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next, ++n) {
        const char* own = get_file_name(b->file_index);
        if (own && name == own) return n;
        if (now.exists && b->disk.exists && b->disk.dev == now.dev && b->disk.ino == now.ino) return n;
    }
    return -1;
}

// Reading a file that a buffer holds already: on yes that buffer becomes
// current instead, and true is returned.
bool went_to_holder(const std::string& name) {
    int n = buffer_holding(name);
    if (n < 0) return false;
    std::string question =
        question_naming("", name, " is already in buffer " + std::to_string(n) + ". Go there [Y]?");
    if (!yes_no(1, question.c_str())) return false;
    goto_buf(n);
    return true;
}

}  // namespace

// ---- rescue copies and cut-short saves a read tells of ----

namespace {

bool newer(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

std::string path_digest(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : absolute_name(name)) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Where a rescue copy goes when the state directory cannot take it nor the
// file's directory: the home directory, under the file's own name, or, for
// a name too long to take the suffix, under a short one made from the
// file's whole path.
std::string home_rescue_stem(const std::string& name) {
    const char* home = getenv("HOME");
    if (!home || !*home) return {};
    std::string base = base_of(name);
    if (base.size() + std::strlen(RESCUE_SUFFIX) + 4 > NAME_MAX) base = "plissed-" + path_digest(name);
    return std::string(home) + "/" + base + RESCUE_SUFFIX;
}

// The places of a file's rescue copies, in the order they are tried: the
// state directory, named from the file's absolute path; else beside the
// file, else the home directory (with make, for a copy about to be made).
std::vector<std::string> rescue_stems(const std::string& name, bool make) {
    std::vector<std::string> out;
    std::string in_state = state_stem(absolute_name(name), make);
    if (!in_state.empty()) out.push_back(in_state + RESCUE_SUFFIX);
    out.push_back(name + RESCUE_SUFFIX);
    std::string home = home_rescue_stem(name);
    if (!home.empty()) out.push_back(home);
    return out;
}

// The rescue copies made under stem: stem itself, stem-2, stem-3, ...
std::vector<std::string> rescue_copies(const std::string& stem) {
    std::vector<std::string> out;
    std::string dir = dir_of(stem), base = base_of(stem);
    for_each_entry(dir, base, [&](const std::string& name) {
        std::string_view entry = name;
        int number = 0;
        bool numbered = entry.size() > base.size() + 1 && entry[base.size()] == '-' &&
                        parse_name_number(entry.substr(base.size() + 1), number);
        if (entry == base || numbered) out.push_back(dir + "/" + name);
    });
    return out;
}

// The newest rescue copy newer than the file (or of a file that is not
// there) is named, so the user can take the text back from it; with
// over_text, over the text just read.
void note_rescue_copy(const std::string& name, bool over_text) {
    struct stat file_st {};
    bool have_file = stat(name.c_str(), &file_st) == 0;
    std::string newest;
    struct stat newest_st {};
    for (const std::string& stem : rescue_stems(name, false)) {
        for (const std::string& copy : rescue_copies(stem)) {
            struct stat st;
            if (stat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (have_file && !newer(st, file_st)) continue;
            if (newest.empty() || newer(st, newest_st)) {
                newest = copy;
                newest_st = st;
            }
        }
    }
    if (newest.empty()) return;
    if (over_text) draw_before_question();
    promptw(0, naming("A newer rescue copy exists: ", newest, "", NOTICE_ROOM).c_str());
}

// A save cut short while it overwrote the file in place left the whole new
// text aside; the user is told where (beside the file, so by its own name:
// a notice has little room).
void note_cut_short_save(const std::string& name) {
    std::string target = resolve_links(name);
    if (target.empty()) return;
    for (const std::string& kept : orphaned_temps(target, true)) {
        draw_before_question();
        promptw(0, ("A save was cut short; new text in " + base_of(kept)).c_str());
    }
}

}  // namespace

void keep_read_indexes(bool on) {
    fio.keep_listings = holders.kept = on;
    if (on) return;
    fio.listings.clear();
    holders.by_name.clear();
    holders.by_file.clear();
}

int do_read(int bnum, const char* name_arg) {
    if (refused(on_buf, T_TEMP_OPEN)) return 0;
    bool inserting = bnum < buf_cnt;
    std::string name = name_arg ? name_arg : "";
    if (name.empty()) {
        name = ask_name(inserting);
        if (name.empty()) {
            if (buf_cnt == 1) {
                add_buf();
                if (buf_cnt > 1) on_buf->editable = 1;
            }
            return 0;
        }
    }
    if (!inserting && went_to_holder(name)) return 0;
    if (access(name.c_str(), F_OK) != 0) note_rescue_copy(name, false);
    int result = 0;
    struct stat file_st {};
    int fd = open_for_reading(name, &result, file_st);
    if (fd < 0) return result;

    line_rec* insert_after = inserting ? on_line : nullptr;
    int insert_lnum = on_lnum;
    if (!inserting) {
        if (!make_buffer(bnum)) {
            close(fd);
            return 0;
        }
        on_buf->file_index = get_file_index(name.c_str());
        on_buf->disk = disk_stamp_of(file_st);
        if (holders.kept) {
            holders.by_name.try_emplace(name, on_bnum);
            if (on_buf->disk.exists) holders.by_file.try_emplace({on_buf->disk.dev, on_buf->disk.ino}, on_bnum);
        }
    }
    show_progress(name);

    reader r;
    r.buf = on_buf;
    r.cur = insert_after;
    r.new_buffer = !inserting;
    r.track_crlf = !inserting;
    int lines_before = on_buf->line_cnt;
    bool read_ok = convert_file(fd, r);
    int read_err = errno;
    close(fd);
    if (inserting) on_buf->text_changed = 1;

    if (!read_ok) {
        read_refused(std::strerror(read_err));
        int first_new = insert_after ? insert_lnum + 1 : 0;
        on_line = r.cur;
        on_lnum = std::max(0, first_new + on_buf->line_cnt - lines_before - 1);
        verify_lnum(on_lnum);
        return 1;
    }

    int lines_read = on_buf->line_cnt - lines_before;
    line_rec* first_read = insert_after ? insert_after->next : on_buf->first_line;
    restore_side_file(on_buf, name, !inserting, lines_read > 0 ? first_read : nullptr,
                      lines_read > 0 ? r.cur : nullptr, insert_after, lines_read);
    if (inserting && insert_after) {
        on_line = insert_after;
        on_lnum = insert_lnum;
    } else {
        on_line = on_buf->first_line;
        on_lnum = 0;
    }
    note_rescue_copy(name, true);
    note_cut_short_save(name);
    if (!inserting) journal_offer(on_buf, name);
    return 1;
}

bool insert_filter_output(int fd, const char* shown_name) {
    line_rec* after = on_line;
    int lnum = on_lnum;
    show_progress(shown_name);
    reader r;
    r.buf = on_buf;
    r.cur = after;
    bool ok = convert_file(fd, r);
    on_buf->text_changed = 1;
    if (!ok) promptw(0, ERR_READ);
    on_line = after ? after : on_buf->first_line;
    on_lnum = after ? lnum : 0;
    return ok;
}

void tell_disk_change(buf_rec* buf) {
    const char* name = get_file_name(buf->file_index);
    disk_stamp now;
    if (!name || !changed_on_disk(buf, name, now) || now == buf->disk_told) return;
    buf->disk_told = now;
    offer_reread(buf, name);
}

void tell_disk_changes() {
    for (buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next) tell_disk_change(b);
}

// ---- writing buffers ----

namespace {

constexpr const char* BACKUP_DIR = "plbackup/";

// One buffer to write.
struct write_job {
    buf_rec* buf = nullptr;
    int number = 0;          // its place in the buffer list
    int mode = 1;            // as write_buf's
    bool info_only = false;  // only the side file
};

// The name to write under: the buffer's own for an empty answer; false when
// the answer was Escape. Save all passes the trash can over on an empty
// answer: its deleted lines go into a file only under a name typed for them.
bool ask_write_name(const write_job& job, std::string& name) {
    const char* own = get_file_name(job.buf->file_index);
    std::string question = job.mode == 0 && buf_cnt > 1 ? "Buf #" + std::to_string(job.number) + ", " : "";
    question += "<ESC> or write [" + std::string(own ? own : "") + "]:";
    user_msg(0, question.c_str());
    tbgetstr(pbot, std::min(msg_cells(question) + 1, sc_width - 1), H_FILE, NAME_MAX_ANSWER);
    if (ans[0] == K_ESC) return false;
    if (!ans[0] && job.mode == 0 && job.buf == trash) return false;
    name = ans[0] ? ans : (own ? own : "");
    return !name.empty();
}

bool same_inode(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The buffer's own file: its name, or another name of the same file on disk
// (of the same name in the same directory, while there is no file yet).
bool is_own_file(const buf_rec* buf, const std::string& name) {
    const char* own = get_file_name(buf->file_index);
    if (!own) return false;
    if (name == own || same_inode(name, own)) return true;
    return access(own, F_OK) != 0 && base_of(name) == base_of(own) && same_inode(dir_of(name), dir_of(own));
}

bool ask(const std::string& question) { return yes_no(0, question.c_str()); }

// Another file is written only when the user means it: a one-letter name is
// most likely a command typed at the prompt, and a file there is replaced
// only on yes.
bool may_write_other(const write_job& job, const std::string& name, bool typed) {
    if (typed && name.size() == 1 && !ask("Write to a file named " + name + " [N]?")) return false;
    struct stat st;
    return job.info_only || lstat(name.c_str(), &st) != 0 ||
           ask(question_naming("", name, " exists. Overwrite [N]?"));
}

// The buffer's own file is replaced by a block only on yes, and a file that
// changed on disk since it was read is never written over unseen.
bool may_write_own(const write_job& job, const std::string& name, const text_walk& w) {
    if (job.info_only) return true;
    std::string block = " by the block's " + std::to_string(lines_in(w)) + " lines. Sure [N]?";
    if (job.mode == 2 && !ask(question_naming("This replaces ", name, block))) return false;
    disk_stamp now;
    return !changed_on_disk(job.buf, name, now) ||
           ask(question_naming("", name, " changed on disk since it was read. Write anyway [N]?"));
}

// The backup goes only into a real plbackup/ directory, through real
// directories below it, never out of it by "..".
bool backup_place_ok(const std::string& name) {
    std::string path = "plbackup";
    if (!real_dir(path)) return false;
    for (size_t start = 0, slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
        std::string part = name.substr(start, slash - start);
        if (part == "..") return false;
        if (part.empty() || part == ".") continue;
        path += "/" + part;
        if (!real_dir(path)) return false;
    }
    return true;
}

line_style chosen_style() {
    if (always_optimize) return line_style::optimized;
    if (never_optimize) return line_style::blanks;
    return line_style::as_read;
}

void report_save_failure(const save_outcome& o) {
    std::string what = o.opening ? "Error Opening File! Not saved: " : "Error Writing File! Not saved: ";
    promptw(0, (what + reason(o.err)).c_str());
}

// The change flags are cleared only for what is safely on disk, and only by
// a whole write of the buffer's own file: the text flag once the text file
// is in place, the fold flag once its side file is. A block written over the
// buffer's own file leaves the buffer changed, since the file no longer
// holds its text.
void write_one(const write_job& job, const char* name_arg) {
    buf_rec* buf = job.buf;
    scnt = 0;
    bool asked = !name_arg || !*name_arg;
    std::string name = asked ? "" : name_arg;
    if (asked && !ask_write_name(job, name)) return;
    text_walk w = whole_buffer(buf);
    if (job.mode == 2) {
        w.first = buf->blok->first_line;
        w.end = buf->blok->last_line ? static_cast<line_rec*>(buf->blok->last_line->next) : nullptr;
    }
    bool own = is_own_file(buf, name);
    if (own ? !may_write_own(job, name, w) : !may_write_other(job, name, asked)) return;
    w.style = chosen_style();
    before_long_wait();  // a long write leaves no edit unjournaled meanwhile
    user_msg(0, "Writing.");
    term_flush();  // shown while the write runs
    relate_index rel = index_relations(buf);
    int lines = 0;
    bool whole_own = own && job.mode != 2;
    if (job.info_only) {
        lines = walk_written(w, nullptr, rel);
    } else {
        std::string backup_name = std::string(BACKUP_DIR) + name;
        save_how how;
        how.follow_links = true;
        how.private_file = buf == trash;  // deleted lines, a password among them perhaps
        how.backup_as = buf->backed_up || !backup_place_ok(name) ? nullptr : backup_name.c_str();
        save_outcome o = safe_save(name, how, [&](sink& out) { lines = walk_written(w, &out, rel); });
        if (o.err) {
            report_save_failure(o);
            return;
        }
        buf->backed_up = 1;
        if (own) {
            buf->disk = stamp_of(name);
            buf->disk_told = {};
            buf->text_changed = job.mode == 2 ? 1 : 0;
            if (job.mode != 2) journal_remove(buf);
        }
    }
    if (!write_side_file(buf, name, lines, rel, job.mode == 2, write_binary != 0) || !whole_own) return;
    buf->info_changed = 0;
    journal_remove(buf);
    drop_old_side_file(buf);
}

// Told to end, it finishes the file under way and leaves the rest to the
// rescue copies.
void save_all(const char* name) {
    write_workspace();
    int number = 0;
    for (buf_rec* b = buf_head; b && !ending_signal(); b = b->next, ++number) {
        if (!b->text_changed && !b->info_changed) continue;
        write_one({b, number, 0, !b->text_changed}, name);
    }
}

}  // namespace

void write_buf(const char* name, int mode) {
    if (refused(on_buf, T_TEMP_OPEN)) return;
    bool info_only = false;
    if (mode == 1 && !on_buf->text_changed && !on_buf->info_changed) {
        if (!yes_no(0, "Buffer unchanged...write anyway [N]?")) return;
    } else if (mode == 1 && !on_buf->text_changed) {
        if (!yes_no(1, "Only fold/relate info has changed. Just save that [Y]?")) return;
        info_only = true;
    }
    if (mode == 2 && refused(on_buf, T_NO_BLOK)) return;
    if (mode == 0)
        save_all(name);
    else
        write_one({on_buf, on_bnum, mode, info_only}, name);
    clear_user_msg();
}

// ---- rescue copies ----

namespace {

// The buffer's text written whole to a temporary file and then named stem,
// or when that is taken stem-2, stem-3, ...: an earlier rescue copy that was
// never taken back is not replaced. It gets the permission bits and the
// attributes of file (none: a buffer without one).
save_outcome save_rescue_copy(buf_rec* buf, const std::string& stem, const std::string& file, mode_t mode,
                              std::string& made) {
    remove_orphaned_temps(stem);
    std::string tmp;
    int fd = open_temp(stem, tmp);
    if (fd < 0) return {errno, true};
    protect_like(fd, file, mode);
    sink out;
    out.fd = fd;
    text_walk w = whole_buffer(buf);
    relate_index rel;
    walk_written(w, &out, rel);
    out.flush();
    int e = finish_temp(fd, tmp, out.err);
    if (e) return {e, false};
    for (int n = 1; n < 1000; ++n) {
        std::string copy = n == 1 ? stem : stem + "-" + std::to_string(n);
        e = name_without_replacing(tmp, copy);
        if (!e) {
            made = copy;
            return {};
        }
        if (e != EEXIST) break;
    }
    unlink(tmp.c_str());
    return {e, false};
}

}  // namespace

// A buffer whose file is there rescues with that file's permission bits,
// never writable by others; one without a file (a clone, a new name) is
// private.
std::vector<rescue_note> rescue_changed_buffers() {
    std::vector<rescue_note> notes;
    for (buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next) {
        if (!b->text_changed) continue;
        rescue_note note;
        const char* name = get_file_name(b->file_index);
        note.name = name ? name : "";
        struct stat st;
        bool has_file = stat(note.name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        std::string file = has_file ? note.name : "";
        mode_t mode = has_file ? st.st_mode & 0755 : 0600;
        save_outcome o{ENOENT, false};
        for (const std::string& stem : rescue_stems(note.name, true)) {
            o = save_rescue_copy(b, stem, file, mode, note.copy);
            if (!o.err) break;
        }
        if (o.err) note.error = reason(o.err);
        notes.push_back(note);
    }
    return notes;
}

std::string rescue_farewell(const std::vector<rescue_note>& notes) {
    std::string out;
    for (const rescue_note& n : notes) {
        if (n.copy.empty())
            out += "No rescue copy of " + n.name + " could be made: " + n.error + "\n";
        else
            out += "Unsaved text of " + n.name + " kept in " + n.copy + "\n";
    }
    return out;
}
