// The save seam and saving: every system call that can lose a save, the
// temporary files, the attributes a new file takes over, and the save itself.
#include "save_seam.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

file_io_state fio;

// ---- the save seam: every system call that can lose a save goes through here ----

namespace {

// A planned short write falls only on a write. Calls made while the seam is
// paused (the backup, whose failure is no failure of the save) are not counted.
bool fault_here(bool is_write = false) {
    io_fault& f = fio.fault;
    if (f.paused > 0) return false;
    ++f.calls;
    return f.at > 0 && f.calls == f.at && (is_write || !f.short_write);
}

int failed_call() {
    if (fio.fault.dies) _exit(KILLED_AT_FAULT);
    errno = fio.fault.err;
    return -1;
}

int io_open(const char* path, int flags, mode_t mode) {
    if (fault_here()) return failed_call();
    return open(path, flags, mode);
}

ssize_t io_write(int fd, const char* p, size_t n) {
    if (fault_here(true)) {
        if (!fio.fault.short_write || n < 2) return failed_call();
        ssize_t half = write(fd, p, n / 2);
        if (fio.fault.dies) _exit(KILLED_AT_FAULT);
        return half;
    }
    return write(fd, p, n);
}

int io_fsync(int fd) {
    if (fault_here()) return failed_call();
    return fsync(fd);
}

// The descriptor is released even when the close is made to fail.
int io_close(int fd) {
    if (fault_here()) {
        close(fd);
        return failed_call();
    }
    return close(fd);
}

int io_rename(const char* from, const char* to) {
    if (fault_here()) return failed_call();
    return rename(from, to);
}

int io_setxattr(int fd, const char* name, const std::string& value) {
    if (fault_here()) return failed_call();
    return fsetxattr(fd, name, value.data(), value.size(), 0);
}

// The seam's calls go uncounted while one of these lives.
struct seam_paused {
    seam_paused() { ++fio.fault.paused; }
    ~seam_paused() { --fio.fault.paused; }
    seam_paused(const seam_paused&) = delete;
    seam_paused& operator=(const seam_paused&) = delete;
};

}  // namespace

// Every byte, a short write taken up again where it stopped; 0 or the errno.
int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = io_write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (it need not exist); empty for
// a chain that does not end.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size()) return {};
        to.resize(static_cast<size_t>(n));
        path = to[0] == '/' ? to : dir_of(path) + "/" + to;
    }
    return {};
}

namespace {

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writing is refused where the user may not write, also to root: a file
// without any write permission is never made writable. 0, or why not (a
// read-only file system says so).
int write_refusal(const std::string& path, const struct stat& st) {
    if (access(path.c_str(), W_OK) != 0) return errno;
    return (st.st_mode & 0222) != 0 ? 0 : EACCES;
}

}  // namespace

// ---- temporary files: named so that a later save knows them ----

namespace {

//
// A save's temporary file is ".NAME.plPID-N" beside NAME; once it holds the
// whole new text of a file that is being overwritten in place it is renamed
// ".NAME.plPID-N.new". One whose editor is gone is removed by the next save
// of NAME, and a ".new" one is named when NAME is read again.

constexpr const char* WHOLE_SUFFIX = ".new";

std::string temp_prefix(const std::string& target) { return "." + base_of(target).substr(0, 200) + ".pl"; }

}  // namespace

// A new hidden file beside the target, made only by us.
int open_temp(const std::string& target, std::string& tmp) {
    std::string stem = dir_of(target) + "/" + temp_prefix(target) + std::to_string(getpid());
    for (int tries = 0; tries < 100; ++tries) {
        tmp = stem + "-" + std::to_string(++fio.temp_serial);
        int fd = io_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A number in a name the editor made (a pid, a serial, a copy's number):
// digits only, no leading zero, above 0 and below a billion.
bool parse_name_number(std::string_view s, int& n) {
    if (s.empty() || s.size() > 9 || s[0] == '0') return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return true;
}

namespace {

// Whether entry is a temporary file of the prefix's file; its editor's pid
// and whether it holds a whole new text.
bool parse_temp_name(std::string_view entry, const std::string& prefix, int& owner, bool& whole) {
    if (entry.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = entry.substr(prefix.size());
    std::string_view suffix = WHOLE_SUFFIX;
    whole = rest.size() > suffix.size() && rest.substr(rest.size() - suffix.size()) == suffix;
    if (whole) rest.remove_suffix(suffix.size());
    size_t dash = rest.find('-');
    int serial = 0;
    return dash != std::string_view::npos && parse_name_number(rest.substr(0, dash), owner) &&
           parse_name_number(rest.substr(dash + 1), serial);
}

bool process_alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The names in directory dir, sorted; none when it cannot be listed.
std::vector<std::string> list_directory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Calls take with each name in directory dir that begins with prefix; from
// the kept listing when listings are kept, looking only at those names.
void for_each_entry(const std::string& dir, const std::string& prefix,
                    const std::function<void(const std::string&)>& take) {
    std::vector<std::string> fresh;
    const std::vector<std::string>* names = &fresh;
    if (fio.keep_listings) {
        auto [at, made] = fio.listings.try_emplace(dir);
        if (made) at->second = list_directory(dir);
        names = &at->second;
    } else {
        fresh = list_directory(dir);
    }
    for (auto it = std::lower_bound(names->begin(), names->end(), prefix);
         it != names->end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
        take(*it);
}

// The temporary files of target that no running editor owns: regular files
// of our own whose editor is gone.
std::vector<std::string> orphaned_temps(const std::string& target, bool whole_only) {
    std::vector<std::string> out;
    std::string dir = dir_of(target), prefix = temp_prefix(target);
    for_each_entry(dir, prefix, [&](const std::string& entry) {
        int owner = 0;
        bool whole = false;
        if (!parse_temp_name(entry, prefix, owner, whole) || (whole_only && !whole)) return;
        std::string path = dir + "/" + entry;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return;
        if (!process_alive(owner)) out.push_back(path);
    });
    return out;
}

void remove_orphaned_temps(const std::string& target) {
    for (const std::string& path : orphaned_temps(target, false)) unlink(path.c_str());
}

// Gives tmp the name final unless something has that name already; 0 or the errno.
int name_without_replacing(const std::string& tmp, const std::string& final_name) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, final_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    if (link(tmp.c_str(), final_name.c_str()) != 0) return errno;
    unlink(tmp.c_str());
    return 0;
}

// ---- attributes: the ACL and the other extended attributes ----

namespace {

// The names of a file's extended attributes; none where the file system has none.
std::vector<std::string> attribute_names(const std::string& path, int fd) {
    std::vector<std::string> names;
    ssize_t n = fd >= 0 ? flistxattr(fd, nullptr, 0) : llistxattr(path.c_str(), nullptr, 0);
    if (n <= 0) return names;
    std::string list(static_cast<size_t>(n), '\0');
    n = fd >= 0 ? flistxattr(fd, list.data(), list.size()) : llistxattr(path.c_str(), list.data(), list.size());
    if (n <= 0) return names;
    for (size_t at = 0; at < static_cast<size_t>(n);) {
        std::string name(list.c_str() + at);
        at += name.size() + 1;
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

bool attribute_value(const std::string& path, int fd, const std::string& name, std::string& value) {
    for (int tries = 0; tries < 4; ++tries) {
        ssize_t n = fd >= 0 ? fgetxattr(fd, name.c_str(), nullptr, 0) : lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (n < 0) return false;
        value.assign(static_cast<size_t>(n), '\0');
        n = fd >= 0 ? fgetxattr(fd, name.c_str(), value.data(), value.size())
                    : lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;  // it grew in between: again
    }
    return false;
}

// The file fd gets the extended attributes of from, its ACL among them, and
// loses those it got by itself (a default ACL of its directory); 0, or the
// errno of the first one the file system refuses.
int copy_attributes(const std::string& from, int fd) {
    std::vector<std::string> wanted = attribute_names(from, -1);
    for (const std::string& name : attribute_names({}, fd))
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && fremovexattr(fd, name.c_str()) != 0)
            return errno;
    for (const std::string& name : wanted) {
        std::string value, has;
        if (!attribute_value(from, -1, name, value)) continue;  // gone meanwhile
        if (attribute_value({}, fd, name, has) && has == value) continue;
        if (io_setxattr(fd, name.c_str(), value) != 0) return errno;
    }
    return 0;
}

// The new file takes the old one's owner, group, attributes and permission
// bits; false where it cannot have them all.
bool take_over_attributes(int fd, const std::string& target, const struct stat& st) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) return false;
    if (copy_attributes(target, fd) != 0) return false;
    fchmod(fd, st.st_mode & 07777);
    return true;
}

}  // namespace

// A copy under a name of its own gets the file's permission bits and
// attributes; where the attributes cannot follow, only its owner may read it.
void protect_like(int fd, const std::string& file, mode_t mode) {
    bool same = file.empty() || copy_attributes(file, fd) == 0;
    fchmod(fd, same ? mode : mode & 0700);
}

// ---- saving ----

namespace {

// Makes a rename durable; a failure here leaves the new file in place.
void sync_dir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool read_fd_whole(int fd, std::string& out) {
    out.clear();
    char piece[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(piece, static_cast<size_t>(n));
        at += n;
    }
}

namespace {

// Puts the old bytes back after an in-place write failed.
void put_back(const std::string& path, const std::string& old) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (size_t at = 0; at < old.size();) {
        ssize_t n = pwrite(fd, old.data() + at, old.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    if (ftruncate(fd, static_cast<off_t>(old.size())) == 0) fsync(fd);
    close(fd);
}

}  // namespace

// A temporary file after its bytes went out (err: how that went) flushed
// and closed; 0 or the errno, the file gone on failure.
int finish_temp(int fd, const std::string& tmp, int err) {
    if (!err && io_fsync(fd) != 0) err = errno;
    if (io_close(fd) != 0 && !err) err = errno;
    if (err) unlink(tmp.c_str());
    return err;
}

namespace {

int write_temp_whole(int fd, const std::string& tmp, std::string_view bytes) {
    return finish_temp(fd, tmp, write_all(fd, bytes.data(), bytes.size()));
}

// The old text kept as the backup: written whole under a temporary name and
// only then given the backup's name, never over a backup that exists. The
// outcome is ignored, so none of it counts as a call of the save.
void keep_backup_copy(const std::string& backup, const std::string& old, const std::string& target,
                      const struct stat& st) {
    seam_paused paused;
    std::string tmp;
    int fd = open_temp(backup, tmp);
    if (fd < 0) return;
    protect_like(fd, target, st.st_mode & 07777);
    if (write_temp_whole(fd, tmp, old) != 0) return;
    if (name_without_replacing(tmp, backup) != 0) unlink(tmp.c_str());
}

bool may_not_create(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The new text, whole and flushed, under a name the next start tells of
// (".new"), while the file is overwritten in place: a kill meanwhile loses
// nothing. Where no file may be made beside it, kept stays empty.
save_outcome keep_new_text_aside(const std::string& target, std::string_view bytes, std::string& kept) {
    kept.clear();
    std::string tmp;
    int fd = open_temp(target, tmp);
    if (fd < 0) return may_not_create(errno) ? save_outcome{} : save_outcome{errno, true};
    int e = write_temp_whole(fd, tmp, bytes);
    if (e) return {e, false};
    std::string whole = tmp + WHOLE_SUFFIX;
    if (io_rename(tmp.c_str(), whole.c_str()) != 0) {
        e = errno;
        unlink(tmp.c_str());
        return {e, false};
    }
    sync_dir(dir_of(target));
    kept = whole;
    return {};
}

// Overwrites a file that other hard links (or a directory we may not write
// in) share. The new text is first kept whole beside it, the space is
// reserved where the file system can, and any failure after the first byte
// puts the old bytes back.
save_outcome save_in_place(const std::string& target, const struct stat& st, const save_how& how,
                           const filler& fill) {
    int fd = io_open(target.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return {errno, true};
    if (how.private_file && fchmod(fd, 0600) != 0) {  // never written where others may read it
        int e = errno;
        close(fd);
        return {e, true};
    }
    std::string old;
    if (!read_fd_whole(fd, old)) {
        int e = errno;
        close(fd);
        return {e, true};
    }
    if (how.backup_as) keep_backup_copy(how.backup_as, old, target, st);
    sink out;
    fill(out);
    std::string kept;
    save_outcome aside = keep_new_text_aside(target, out.bytes(), kept);
    if (aside.err) {
        close(fd);
        return aside;
    }
#ifdef __linux__
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(out.used)) != 0 && errno == ENOSPC) {
        close(fd);
        if (!kept.empty()) unlink(kept.c_str());
        return {ENOSPC, true};
    }
#endif
    int e = write_all(fd, out.bytes().data(), out.used);
    if (!e && ftruncate(fd, static_cast<off_t>(out.used)) != 0) e = errno;
    if (!e && io_fsync(fd) != 0) e = errno;
    if (io_close(fd) != 0 && !e) e = errno;
    if (e) put_back(target, old);
    if (!kept.empty()) unlink(kept.c_str());
    return {e, false};
}

}  // namespace

// Saves the bytes fill makes under path: into a temporary file beside it,
// checked, flushed and renamed over the old file, which keeps its owner,
// permission bits, ACL and extended attributes (a private file takes none
// of them and is 0600); where the new file cannot have them, the old one is
// written in place. The backup link is made only once the new file is
// ready, so the old file is always in at least one place.
save_outcome safe_save(const std::string& path, const save_how& how, const filler& fill) {
    std::string target = how.follow_links ? resolve_links(path) : path;
    if (target.empty()) return {ELOOP, true};
    struct stat st {};
    bool exists = lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (exists && !S_ISREG(st.st_mode)) return {S_ISDIR(st.st_mode) ? EISDIR : EINVAL, true};
    if (int refused = exists ? write_refusal(target, st) : 0) return {refused, true};
    remove_orphaned_temps(target);
    if (how.backup_as) remove_orphaned_temps(how.backup_as);
    if (exists && st.st_nlink > 1) return save_in_place(target, st, how, fill);
    std::string tmp;
    int fd = open_temp(target, tmp);
    if (fd < 0) {
        int e = errno;
        if (exists && (e == EACCES || e == EPERM)) return save_in_place(target, st, how, fill);
        return {e, true};
    }
    if (how.private_file) {
        fchmod(fd, 0600);
    } else if (exists && !take_over_attributes(fd, target, st)) {
        close(fd);
        unlink(tmp.c_str());
        return save_in_place(target, st, how, fill);
    } else if (!exists) {
        fchmod(fd, new_file_mode());
    }
    sink out;
    out.fd = fd;
    fill(out);
    out.flush();
    int e = out.err;
    if (!e && io_fsync(fd) != 0) e = errno;
    if (e) {
        close(fd);
        unlink(tmp.c_str());
        return {e, false};
    }
    if (io_close(fd) != 0) {
        e = errno;
        unlink(tmp.c_str());
        return {e, false};
    }
    bool linked = exists && how.backup_as && link(target.c_str(), how.backup_as) == 0;
    if (io_rename(tmp.c_str(), target.c_str()) != 0) {
        e = errno;
        unlink(tmp.c_str());
        if (linked) unlink(how.backup_as);
        return {e, false};
    }
    sync_dir(dir_of(target));
    return {};
}

save_outcome save_bytes(const std::string& path, const std::string& bytes) {
    return safe_save(path, {}, [&](sink& out) { out.put(bytes); });
}

std::string reason(int err) { return std::strerror(err); }
