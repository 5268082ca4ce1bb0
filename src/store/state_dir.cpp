// The user's state directory and the names in it.
#include "state_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "save_seam.h"

namespace {

// Room left in a name for what follows the stem (".12.plj", ".plsave-123",
// the temporary files' own additions).
constexpr size_t STEM_MAX = 200;

// Makes each missing directory of path (absolute) private, as the state
// directory's own parents are meant to be.
bool make_dirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The directory as the editor may use it: a real directory of the user's,
// which no one else may enter.
bool usable(const std::string& dir) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) && chmod(dir.c_str(), 0700) != 0) return false;
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string hex_hash(const std::string& s) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

}  // namespace

std::string state_dir(bool make) {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.local/state";
    else
        return {};
    std::string dir = base + "/plissed";
    if (make && !make_dirs(dir)) return {};
    struct stat st;
    if (!make && lstat(dir.c_str(), &st) != 0 && errno == ENOENT) return dir;
    return usable(dir) ? dir : std::string();
}

// A directory's real path, "/" given as "" so that a name can follow it.
bool real_dir(const std::string& dir, std::string& out) {
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) return false;
    out = real;
    std::free(real);
    if (out == "/") out.clear();
    return true;
}

std::string absolute_name(const std::string& path) {
    std::string dir;
    if (real_dir(dir_of(path), dir)) return dir + "/" + base_of(path);
    if (!path.empty() && path[0] == '/') return path;
    // A directory that is not there (yet): named from the current one.
    return real_dir(".", dir) ? dir + "/" + path : path;
}

std::string state_stem(const std::string& key, bool make) {
    std::string dir = state_dir(make);
    if (dir.empty()) return {};
    std::string name = key;
    for (char& c : name)
        if (c == '/') c = '%';
    if (name.size() > STEM_MAX) name = "#" + hex_hash(key);
    return dir + "/" + name;
}
