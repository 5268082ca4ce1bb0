// The side-file and workspace formats: reading them in either form, where
// they live, bringing folds and relations back after a read, and writing them.
#include "formats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "line_diff.h"
#include "relate_records.h"
#include "save_seam.h"
#include "snap_records.h"
#include "store.h"
#include "undo.h"

namespace {

constexpr const char* FOLDINFO = "foldinfo/";
constexpr const char* WORKSPACE_NAME = "plissed.cfg";
constexpr const char* WORKSPACE_HEADER = "--config for plissed--";
constexpr const char* SIDE_HEADER = "**DO_NOT_EDIT**";
constexpr off_t MAX_SIDE_FILE = 64 << 20;  // far beyond any real side file
// The line hashes follow the relations, where a reader that knows nothing of
// them has stopped. Past MAX_HASHED_LINES (about 21 MB of them) a side file
// goes without, and its folds are placed by number.
constexpr const char* HASHES_HEADER = "**LINE_HASHES**";
constexpr int MAX_HASHED_LINES = 4'000'000;

}  // namespace

// A text naming a file within room cells: a name too long for them loses
// its start, cut between characters, so that the words around it stay in sight.
std::string naming(const std::string& before, const std::string& name, const std::string& after, int room) {
    int spare = room - text_width(before) - text_width(after);
    if (text_width(name) <= spare || spare < 4) return before + name + after;
    int len = static_cast<int>(name.size());
    int from = len;
    for (;;) {
        int start = text_char_start(name.data(), len, from - 1);
        if (text_width(name.substr(static_cast<size_t>(start))) > spare - 3) break;
        from = start;
    }
    return before + "..." + name.substr(static_cast<size_t>(from)) + after;
}

// Returned whole rather than written into a caller's array: a path named on
// the command line has no length limit.
std::string gen_name(const char* path) {
    const char* base = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    const char* dot = std::strchr(base, '.');
    if (!dot) return std::string(base) + ".f";
    return std::string(base, dot + 1) + "f" + (dot + 1);
}

// ---- names in side files and the workspace file ----

namespace {

bool needs_escape(unsigned char c) { return c <= ' ' || c == '%' || c == 127; }

// A name or word as one blank-free word: a blank, a '%' or a control
// character becomes %XX, so the word reads back exactly; other names are
// written as they are.
std::string escape_word(const std::string& s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (!needs_escape(c)) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A '%' not followed by two hex digits stands for itself. No name or word
// holds a 0 byte, so "%00" is left as it is too.
std::string unescape_word(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = s[i] == '%' && i + 2 < s.size() ? hex_value(s[i + 1]) : -1;
        int lo = hi >= 0 ? hex_value(s[i + 2]) : -1;
        if (lo < 0 || hi + lo == 0) {
            out += s[i];
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal number filling the whole word, within int.
bool parse_int(const std::string& t, int& v) {
    size_t i = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
    if (i == t.size() || t.size() - i > 10) return false;
    long long n = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        n = n * 10 + (t[i] - '0');
    }
    if (t[0] == '-') n = -n;
    if (n < INT_MIN || n > INT_MAX) return false;
    v = static_cast<int>(n);
    return true;
}

// The bytes of a whole small file (a side file, the workspace file); false
// when it cannot be opened, is not a regular file or is implausibly large.
bool slurp(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_SIDE_FILE && read_fd_whole(fd, out);
    close(fd);
    return ok;
}

// Both side files and the workspace file went through DOS's text stream,
// which put a CR before every LF byte.
std::string drop_cr_before_lf(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t from = 0, cr; from < raw.size(); from = cr + 1) {
        cr = raw.find('\r', from);
        if (cr == std::string::npos) cr = raw.size();
        out.append(raw, from, cr - from);
        if (cr < raw.size() && !(cr + 1 < raw.size() && raw[cr + 1] == '\n')) out += '\r';
    }
    return out;
}

// Takes the fields of a side file or workspace file in order. In the text
// form every field is a blank-separated word; in the binary form the counts
// and fold numbers are 16-bit words and the records are lines of words.
struct field_reader {
    const std::string& s;
    bool binary = false;
    size_t pos = 0;

    bool word(std::string& t) {
        while (pos < s.size() && is_blank(s[pos])) ++pos;
        size_t start = pos;
        while (pos < s.size() && !is_blank(s[pos])) ++pos;
        t.assign(s, start, pos - start);
        return pos > start;
    }
    bool text_number(int& v) {
        std::string t;
        return word(t) && parse_int(t, v);
    }
    bool word16(int& v) {
        if (pos + 2 > s.size()) return false;
        v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(s[pos]) |
                                                       static_cast<unsigned char>(s[pos + 1]) << 8));
        pos += 2;
        return true;
    }
    // A count or a fold number, not negative.
    bool count(int& v) { return (binary ? word16(v) : text_number(v)) && v >= 0; }
    // One record of n words: a line of its own in the binary form.
    bool record(std::vector<std::string>& words, size_t n) {
        words.assign(n, {});
        if (!binary) {
            for (std::string& w : words)
                if (!word(w)) return false;
            return true;
        }
        size_t end = s.find('\n', pos);
        if (end == std::string::npos) return false;
        std::string line = s.substr(pos, end - pos);
        pos = end + 1;
        field_reader in{line};
        for (std::string& w : words)
            if (!in.word(w)) return false;
        return true;
    }
};

bool read_folds(field_reader& in, side_file& out) {
    int count = 0;
    if (!in.count(out.line_count) || !in.count(count) || count > out.line_count) return false;
    for (std::vector<int>* field : {&out.sline, &out.ssize}) {
        for (int i = 0; i < count; ++i) {
            int v = 0;
            if (!in.count(v)) return false;
            field->push_back(v);
        }
    }
    for (int i = 0; i < count; ++i) {
        int line = out.sline[i], size = out.ssize[i];
        if (line >= out.line_count || size < 1 || size > out.line_count - 1 - line) return false;
        if (i > 0 && line <= out.sline[i - 1]) return false;
    }
    return true;
}

bool read_relations(field_reader& in, side_file& out) {
    int names = 0, words = 0, links = 0;
    std::vector<std::string> rec;
    if (!in.count(names)) return false;
    for (int i = 0; i < names; ++i) {
        if (!in.record(rec, 1)) return false;
        out.names.push_back(unescape_word(rec[0]));
    }
    if (!in.count(words)) return false;
    for (int i = 0; i < words; ++i) {
        side_file::word_rel w{};
        if (!in.record(rec, 2) || !parse_int(rec[0], w.lnum)) return false;
        w.word = unescape_word(rec[1]);
        out.words.push_back(std::move(w));
    }
    if (!in.count(links)) return false;
    for (int i = 0; i < links; ++i) {
        side_file::line_rel l{};
        if (!in.record(rec, 3) || !parse_int(rec[0], l.lnum) || !parse_int(rec[1], l.link_id) ||
            !parse_int(rec[2], l.slot))
            return false;
        if (l.slot < 0 || l.slot >= names) return false;
        out.links.push_back(l);
    }
    return true;
}

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t BASE64_LINE = 96;  // characters on each line of the hashes

std::string hex8(uint32_t v) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = HEX[v & 15];
    return out;
}

// The hashes as bytes, each low byte first, and their check.
std::string hash_bytes(const std::vector<uint32_t>& hashes) {
    std::string out;
    out.reserve(hashes.size() * 4);
    for (uint32_t h : hashes)
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(h >> shift & 0xff);
    return out;
}

uint32_t check_of(const std::string& bytes) {
    return line_hash(0, bytes.data(), static_cast<int>(bytes.size()));
}

// Base64 with '=' padding, in lines of BASE64_LINE characters.
std::string base64_lines(const std::string& bytes) {
    std::string out;
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = 0;
        size_t n = std::min<size_t>(3, bytes.size() - i);
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? BASE64[group >> (18 - 6 * k) & 63] : '=';
        column += 4;
        if (column >= BASE64_LINE || i + 3 >= bytes.size()) {
            out += '\n';
            column = 0;
        }
    }
    return out;
}

// The value of each base64 digit, -1 for any other byte.
struct base64_digits {
    int value[256];
    constexpr base64_digits() : value{} {
        for (int& v : value) v = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(BASE64[i])] = i;
    }
};
constexpr base64_digits BASE64_DIGITS;

int base64_value(char c) { return BASE64_DIGITS.value[static_cast<unsigned char>(c)]; }

// Takes base64 digits from in, blanks between them passed over, until they
// make size bytes; the last group's padding must be there. False at any
// other byte, or when they run out. One pass, as there may be millions.
bool take_base64(field_reader& in, size_t size, std::string& bytes) {
    size_t groups = (size + 2) / 3, want = groups * 4, padding_from = want - (groups * 3 - size);
    bytes.assign(groups * 3, '\0');
    uint32_t group = 0;
    size_t digits = 0, made = 0;
    const std::string& s = in.s;
    while (digits < want && in.pos < s.size()) {
        char c = s[in.pos++];
        if (is_blank(c)) continue;
        int v = digits >= padding_from ? (c == '=' ? 0 : -1) : base64_value(c);
        if (v < 0) return false;
        group = group << 6 | static_cast<uint32_t>(v);
        if (++digits % 4) continue;
        for (int shift = 16; shift >= 0; shift -= 8) bytes[made++] = static_cast<char>(group >> shift & 0xff);
        group = 0;
    }
    bytes.resize(size);
    return digits == want;
}

// The hashes of the lines written, after the relations: a header word, the
// count and check, then the hashes in base64 words. Missing or damaged, they
// are none, and the rest of the side file stands as read.
void read_line_hashes(field_reader& in, side_file& out) {
    std::string t, check;
    int count = 0;
    if (!in.word(t) || t != HASHES_HEADER) return;
    if (!in.text_number(count) || count != out.line_count || count > MAX_HASHED_LINES || !in.word(check))
        return;
    std::string bytes;
    if (!take_base64(in, static_cast<size_t>(count) * 4, bytes) || hex8(check_of(bytes)) != check) return;
    out.hashes.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < out.hashes.size(); ++i) {
        uint32_t h = 0;
        for (int k = 3; k >= 0; --k)
            h = h << 8 | static_cast<unsigned char>(bytes[i * 4 + static_cast<size_t>(k)]);
        out.hashes[i] = h;
    }
}

}  // namespace

std::string line_hashes_part(const std::vector<uint32_t>& hashes) {
    if (hashes.empty()) return {};
    std::string bytes = hash_bytes(hashes);
    return std::string(HASHES_HEADER) + "\n" + std::to_string(hashes.size()) + " " + hex8(check_of(bytes)) +
           "\n" + base64_lines(bytes);
}

bool parse_side_file(const std::string& bytes, side_file& out) {
    out = side_file{};
    std::string s = drop_cr_before_lf(bytes);
    field_reader in{s};
    const std::string header = std::string(SIDE_HEADER) + "\n";
    in.binary = s.compare(0, header.size(), header) != 0;
    if (!in.binary) in.pos = header.size();
    bool ok = read_folds(in, out) && read_relations(in, out);
    if (!ok) {
        out = side_file{};
        return false;
    }
    read_line_hashes(in, out);
    return true;
}

// ---- where side files and the workspace file live ----

// A directory of its own, not a link to one elsewhere.
bool real_dir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The directory part of path with its slash; empty for a name in the
// current directory.
std::string dir_part(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The places of a side file or the workspace file, in the order they are
// tried: a place in a foldinfo/ (none when there is no real one), then the
// plain one.
struct two_places {
    std::string first, second;
};

// The workspace file's places: in the foldinfo/ of dir, then in dir.
two_places places_in(const std::string& dir, const std::string& file) {
    two_places p;
    if (real_dir(dir + "foldinfo")) p.first = dir + FOLDINFO + file;
    p.second = dir + file;
    return p;
}

bool holds_git(const std::string& dir) {
    struct stat st;
    return lstat((dir + ".git").c_str(), &st) == 0;
}

// A directory above a file's one, with the slash, and the file's directory
// relative to it, with its slash.
struct upper_dir {
    std::string path, rel;
};

// The directories above dir up to the top of its work tree (the first one
// holding .git, a directory or a worktree's file), nearest first, found from
// dir's real path; none when dir is the top or in no work tree.
std::vector<upper_dir> work_tree_above(const std::string& dir) {
    if (holds_git(dir)) return {};
    char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (!real) return {};
    std::string at = real;
    free(real);
    std::vector<upper_dir> out;
    std::string rel;
    while (at.size() > 1) {
        size_t slash = at.rfind('/');
        rel = at.substr(slash + 1) + "/" + rel;
        at.resize(slash);
        out.push_back({at + "/", rel});
        if (holds_git(out.back().path)) return out;
    }
    return {};
}

// The directories rel names below base, each a real directory (one that is
// missing is made, with make); false where one is something else or cannot
// be made, so that nothing leaves foldinfo/ through a link.
bool real_dirs_below(std::string base, const std::string& rel, bool make) {
    for (size_t start = 0, slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1) {
        base += rel.substr(start, slash - start);
        struct stat st;
        if (lstat(base.c_str(), &st) != 0) {
            if (!make) return true;  // nothing below it either
            if (mkdir(base.c_str(), 0777) != 0 && errno != EEXIST) return false;
            if (lstat(base.c_str(), &st) != 0) return false;
        }
        if (!S_ISDIR(st.st_mode)) return false;
        base += "/";
    }
    return true;
}

// The place of side in the foldinfo/ that keeps the side files of dir: dir's
// own, else the nearest one above it up to the top of its work tree, under
// dir's path from there. Empty when there is none to use.
std::string foldinfo_place(const std::string& dir, const std::string& side, bool make) {
    if (real_dir(dir + "foldinfo")) return dir + FOLDINFO + side;
    for (const upper_dir& up : work_tree_above(dir)) {
        if (!real_dir(up.path + "foldinfo")) continue;
        std::string base = up.path + FOLDINFO;
        return real_dirs_below(base, up.rel, make) ? base + up.rel + side : std::string();
    }
    return {};
}

// A side file lives in a foldinfo/ of its file's work tree, else beside the
// file. With make, the directories it needs under foldinfo/ are made.
two_places side_places(const std::string& name, bool make) {
    std::string dir = dir_part(name), side = gen_name(name.c_str());
    return {foldinfo_place(dir, side, make), dir + side};
}

// Where older versions kept the side file of a file in another directory:
// in the current one. False when that is where it is kept now, or when the
// current directory's own file of that name owns what is there.
bool old_side_places(const std::string& name, two_places& out) {
    std::string dir = dir_part(name);
    if (dir.empty()) return false;
    struct stat here, there, own;
    if (stat(".", &here) == 0 && stat(dir.c_str(), &there) == 0 && here.st_dev == there.st_dev &&
        here.st_ino == there.st_ino)
        return false;
    if (lstat(base_of(name).c_str(), &own) == 0) return false;
    out = places_in("", gen_name(name.c_str()));
    return true;
}

// The bytes of the first of the places that holds a file, and its path.
bool read_first_of(const two_places& p, std::string& bytes, std::string& from) {
    for (const std::string* path : {&p.first, &p.second}) {
        if (path->empty() || !slurp(*path, bytes)) continue;
        from = *path;
        return true;
    }
    return false;
}

bool is_side_bytes(const std::string& bytes) {
    side_file s;
    return parse_side_file(bytes, s);
}

bool is_workspace_bytes(const std::string& bytes) { return bytes.rfind(WORKSPACE_HEADER, 0) == 0; }

using recogniser = bool (*)(const std::string& bytes);

// What stands at a place: nothing, a file of ours that may be replaced or
// removed, or anything else, which never is.
enum class standing { free, ours, other };

standing what_stands(const std::string& path, recogniser ours) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return standing::free;
    std::string bytes;
    if (!S_ISREG(st.st_mode) || !slurp(path, bytes)) return standing::other;
    return ours(bytes) ? standing::ours : standing::other;
}

// The second place stands in for the first only where the first may not be
// written and nothing stands there that would be read instead of the file
// written. A full disk or a failing device is a failure to report, not a
// reason to write elsewhere.
bool no_place_for(int err) {
    return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == EROFS;
}

// Saves bytes in the first place that takes them; saved_in names it. A file
// that ours does not recognise is never replaced: taken names it, and
// nothing is written.
save_outcome save_in_two_places(const two_places& p, const std::string& bytes, recogniser ours,
                                std::string& taken, std::string& saved_in) {
    taken.clear();
    saved_in.clear();
    for (const std::string* path : {&p.first, &p.second}) {
        if (path->empty()) continue;
        standing at = what_stands(*path, ours);
        if (at == standing::other) {
            taken = *path;
            return {};
        }
        save_outcome o = save_bytes(*path, bytes);
        if (!o.err) saved_in = *path;
        bool may_try_second = o.err && o.opening && at == standing::free && no_place_for(o.err);
        if (path != &p.first || !may_try_second) return o;
    }
    return {};
}

// A side file is removed only where a side file stands.
int remove_side_file(const std::string& path) {
    if (path.empty() || what_stands(path, is_side_bytes) != standing::ours) return 0;
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

// ---- restoring folds and relations after a read ----

namespace {

// The tail link of a relation list, where records read are appended.
template <typename Rec>
Rec** tail_of(Rec*& head) {
    Rec** at = &head;
    while (*at) at = &(*at)->next;
    return at;
}

template <typename Rec>
Rec* new_relation() {
    return record_alloc_fails() ? nullptr : new (std::nothrow) Rec{};
}

// Word relations read: a word leads to one line per buffer, so of the same
// word read twice the later one stands, and the buffer's own relation of a
// word read gives way. Linear in the words read, however many repeat. False
// when memory ran out for one.
bool add_read_words(buf_rec* buf, const side_file& side, std::vector<wrelate_rec*>& made) {
    std::unordered_map<std::string_view, size_t> last;
    for (size_t i = 0; i < side.words.size(); ++i) last[side.words[i].word] = i;
    std::vector<wrelate_rec*> replaced;
    for (wrelate_rec* old = buf->first_wrelate; old; old = old->next)
        if (last.count(old->word)) replaced.push_back(old);
    for (wrelate_rec* old : replaced) unlink_wrelate(buf, old);
    wrelate_rec** tail = tail_of(buf->first_wrelate);
    bool all_made = true;
    for (size_t i = 0; i < side.words.size(); ++i) {
        if (last[side.words[i].word] != i) continue;
        auto* rec = new_relation<wrelate_rec>();
        if (!rec) {
            all_made = false;
            continue;
        }
        rec->lnum = side.words[i].lnum;
        rec->word = side.words[i].word;
        *tail = rec;
        tail = &rec->next;
        ++buf->wrelate_cnt;
        made.push_back(rec);
    }
    return all_made;
}

bool add_read_links(buf_rec* buf, const side_file& side, std::vector<lrelate_rec*>& made) {
    std::vector<int> file_of_slot;
    for (const std::string& name : side.names) file_of_slot.push_back(get_file_index(name.c_str()));
    lrelate_rec** tail = tail_of(buf->first_lrelate);
    bool all_made = true;
    for (const side_file::line_rel& l : side.links) {
        if (file_of_slot[l.slot] < 0) continue;
        auto* rec = new_relation<lrelate_rec>();
        if (!rec) {
            all_made = false;
            continue;
        }
        rec->target_file = file_of_slot[l.slot];
        rec->lnum = l.lnum;
        rec->link_id = l.link_id;
        *tail = rec;
        tail = &rec->next;
        ++buf->lrelate_cnt;
        made.push_back(rec);
    }
    return all_made;
}

// Gives each relation just read the line its number names among the lines
// just read (none of them in a fold yet); a number past them names none.
template <typename Rec>
void attach(buf_rec* buf, const std::vector<Rec*>& made, const std::vector<line_rec*>& lines) {
    for (Rec* rec : made) {
        if (rec->lnum < 0 || rec->lnum >= static_cast<int>(lines.size())) continue;
        rec->line = lines[static_cast<size_t>(rec->lnum)];
        set_flag(buf, rec->line, L_RELATE, true);
    }
}

void restore_relations(buf_rec* buf, const side_file& side, line_rec* first_read, int lines_read) {
    if (side.words.empty() && side.links.empty()) return;
    note_relations(buf);
    report_progress("relating.");
    std::vector<wrelate_rec*> words;
    std::vector<lrelate_rec*> links;
    bool words_made = add_read_words(buf, side, words);
    bool links_made = add_read_links(buf, side, links);
    std::vector<line_rec*> lines;
    lines.reserve(static_cast<size_t>(lines_read));
    for (line_rec* l = first_read; l && static_cast<int>(lines.size()) < lines_read; l = l->next)
        lines.push_back(l);
    attach(buf, words, lines);
    attach(buf, links, lines);
    // Once per read, and waiting, since the rest of the read would wipe a
    // message at once.
    if (!words_made || !links_made) report_failure("not enough memory to add relation", 1);
}

// The side file of the text file name, beside it or where older versions
// kept it; false when there is none. A buffer of the file itself (not one
// it was inserted into) moves a side file found in the old place at its
// next save.
bool find_side_file(buf_rec* buf, const std::string& name, bool own_file, std::string& bytes) {
    std::string from;
    if (read_first_of(side_places(name, false), bytes, from)) return true;
    two_places old;
    if (!old_side_places(name, old) || !read_first_of(old, bytes, from)) return false;
    if (own_file) buf->side_moved_from = from;
    return true;
}

// The hashes of the lines just read, none of them in a fold yet.
std::vector<uint32_t> hashes_read(const line_rec* first_read, int lines_read) {
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(std::max(lines_read, 0)));
    for (const line_rec* l = first_read; l && static_cast<int>(out.size()) < lines_read; l = l->next)
        out.push_back(line_hash(l->indent, l->text(), l->len));
    return out;
}

std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line on what became of the folds and relations of a file changed
// since they were saved; shortened where a long name would crowd it out.
void tell_followed(const std::string& name, const followed& f) {
    std::string what;
    if (f.folds_kept + f.folds_dropped > 0) {
        what = counted(f.folds_kept, "fold follows it", "folds follow it");
        if (f.folds_dropped) what += ", " + std::to_string(f.folds_dropped) + " dropped";
    } else {
        what = counted(f.relations_kept, "relation follows it", "relations follow it");
    }
    if (f.relations_dropped) what += "; " + counted(f.relations_dropped, "relation lost", "relations lost");
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    bool folds = f.folds_kept + f.folds_dropped > 0;
    std::string told =
        std::string(" changed since its ") + (folds ? "folds" : "relations") + " were saved: " + what;
    if (base.size() + told.size() > static_cast<size_t>(NOTICE_ROOM)) told = " changed: " + what;
    report_failure(naming("", base, told, NOTICE_ROOM).c_str(), 1);
}

// An old line's new place: where it was found, else the same way into the
// lines that took the place of the run it was in, else the line before
// that run when nothing took its place.
class line_places {
   public:
    line_places(std::vector<int> to, int new_count) : to_(std::move(to)), new_count_(new_count) {
        int n = static_cast<int>(to_.size());
        before_.resize(to_.size());
        after_.resize(to_.size());
        for (int i = 0, last = -1; i < n; ++i)
            before_[static_cast<size_t>(i)] = last = to_[static_cast<size_t>(i)] >= 0 ? i : last;
        for (int i = n - 1, next = n; i >= 0; --i)
            after_[static_cast<size_t>(i)] = next = to_[static_cast<size_t>(i)] >= 0 ? i : next;
    }
    int found(int old) const { return to_[static_cast<size_t>(old)]; }
    int nearest(int old) const {
        if (found(old) >= 0) return found(old);
        int p = before_[static_cast<size_t>(old)], q = after_[static_cast<size_t>(old)];
        int lo = p < 0 ? 0 : found(p) + 1;
        int hi = q >= static_cast<int>(to_.size()) ? new_count_ : found(q);
        return lo == hi ? lo - 1 : std::min(lo + (old - p - 1), hi - 1);
    }

   private:
    std::vector<int> to_, before_, after_;
    int new_count_;
};

// The text-order line each fold of side ends on: its size counts a fold
// inside it as one line.
std::vector<int> fold_ends(const side_file& side) {
    size_t n = side.sline.size();
    std::vector<int> end(n);
    for (size_t i = n; i-- > 0;) {
        int at = side.sline[i] + 1;
        size_t next = i + 1;
        for (int unit = 0; unit < side.ssize[i] && at < side.line_count; ++unit) {
            while (next < n && side.sline[next] < at) ++next;
            at = next < n && side.sline[next] == at ? end[next] + 1 : at + 1;
        }
        end[i] = std::min(at - 1, side.line_count - 1);
    }
    return end;
}

// A fold as placed on the new lines: its line, its last hidden line, and
// its size, less the hidden lines of the folds inside it.
struct placed_fold {
    int line, end, size;
};

void place_folds(side_file& side, const line_places& places, followed& f) {
    std::vector<int> ends = fold_ends(side);
    std::vector<placed_fold> kept;
    std::vector<size_t> open;  // the folds kept that enclose the one at hand
    for (size_t i = 0; i < side.sline.size(); ++i) {
        int line = places.found(side.sline[i]);
        int end = places.nearest(ends[i]);
        while (line >= 0 && !open.empty() && kept[open.back()].end < line) open.pop_back();
        if (line >= 0 && !open.empty()) end = std::min(end, kept[open.back()].end);
        if (line < 0 || end <= line) {
            ++f.folds_dropped;
            continue;
        }
        if (!open.empty()) kept[open.back()].size -= end - line;
        kept.push_back({line, end, end - line});
        open.push_back(kept.size() - 1);
    }
    side.sline.clear();
    side.ssize.clear();
    for (const placed_fold& p : kept) {
        side.sline.push_back(p.line);
        side.ssize.push_back(p.size);
    }
    f.folds_kept = static_cast<int>(kept.size());
}

// A relation on a line that is gone goes; one whose number named no line
// names none still.
template <typename Rel>
void place_relations(std::vector<Rel>& rels, int old_count, const line_places& places, followed& f) {
    std::vector<Rel> kept;
    for (Rel r : rels) {
        bool on_a_line = r.lnum >= 0 && r.lnum < old_count;
        r.lnum = on_a_line ? places.found(r.lnum) : -1;
        if (on_a_line && r.lnum < 0) {
            ++f.relations_dropped;
            continue;
        }
        kept.push_back(std::move(r));
        ++f.relations_kept;
    }
    rels = std::move(kept);
}

}  // namespace

followed follow_lines(side_file& side, const std::vector<uint32_t>& now) {
    followed f = follow_matched(side, match_lines(side.hashes, now), static_cast<int>(now.size()));
    side.hashes = now;
    return f;
}

followed follow_matched(side_file& side, std::vector<int> matched, int new_count) {
    followed f;
    line_places places(std::move(matched), new_count);
    place_folds(side, places, f);
    place_relations(side.words, side.line_count, places, f);
    place_relations(side.links, side.line_count, places, f);
    side.line_count = new_count;
    return f;
}

std::vector<int> nearest_lines(const std::vector<int>& matched, int new_count) {
    line_places places(matched, new_count);
    std::vector<int> out(matched.size());
    // A line gone from the top with nothing in its place goes to the first.
    for (size_t i = 0; i < matched.size(); ++i)
        out[i] = std::max(places.nearest(static_cast<int>(i)), new_count > 0 ? 0 : -1);
    return out;
}

// The folds and relations saved with name come back on the lines just read,
// first_read to last_read; stop is the line they were inserted after.
void restore_side_file(buf_rec* buf, const std::string& name, bool own_file, line_rec* first_read,
                       line_rec* last_read, line_rec* stop, int lines_read) {
    std::string bytes;
    if (!find_side_file(buf, name, own_file, bytes)) return;
    side_file side;
    if (!parse_side_file(bytes, side)) {
        report_failure("Warning...snap file damaged, nothing restored", 1);
        return;
    }
    std::vector<uint32_t> now;
    if (!side.hashes.empty()) now = hashes_read(first_read, lines_read);
    if (!side.hashes.empty() && now != side.hashes) {
        tell_followed(name, follow_lines(side, now));
    } else if (side.line_count != lines_read) {
        std::string told = "Warning...line count mismatch in snap file [" + std::to_string(side.line_count) +
                           "/" + std::to_string(lines_read) + "]";
        report_failure(told.c_str(), 1);
    }
    restore_relations(buf, side, first_read, lines_read);
    if (!last_read || side.sline.empty()) return;
    scnt = 0;
    for (size_t i = 0; i < side.sline.size(); ++i) push_scratch(side.sline[i], side.ssize[i]);
    resnap(buf, last_read, stop, side.line_count);
}

// ---- writing side files and the workspace file ----

namespace {

constexpr const char* DOS_EOL = "\r\n";

// The relations a write records: all of them, or in a block-only write
// those whose line it passed.
struct side_relations {
    std::vector<const wrelate_rec*> words;
    std::vector<const lrelate_rec*> links;
};

side_relations relations_to_write(const buf_rec* buf, const relate_index& rel, bool block_only) {
    side_relations out;
    for (const wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (!block_only || rel.met.count(w->line)) out.words.push_back(w);
    for (const lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (!block_only || rel.met.count(r->line)) out.links.push_back(r);
    return out;
}

void put_word16(std::string& out, int v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

// The numbers a side file holds as 16-bit words in its binary form, and the
// link ids, which a reader of that form takes as 16-bit numbers too.
bool fits_binary(int lines, const side_relations& rel, int files) {
    auto fits = [](int v) { return v >= -32768 && v <= 32767; };
    if (!fits(lines) || !fits(scnt) || !fits(files)) return false;
    if (!fits(static_cast<int>(rel.words.size())) || !fits(static_cast<int>(rel.links.size()))) return false;
    for (int i = 0; i < scnt; ++i)
        if (!fits(snp.sline[i]) || !fits(snp.ssize[i])) return false;
    for (const lrelate_rec* r : rel.links)
        if (!fits(r->link_id)) return false;
    return true;
}

// The bytes of a side file as DOS wrote them: CR LF line ends, and in the
// binary form a CR before every LF byte, also inside a word.
std::string side_bytes(int lines, const side_relations& rel, bool binary,
                       const std::vector<uint32_t>& hashes) {
    std::vector<int> files;  // file-name indexes by slot
    std::unordered_map<int, int> slot_of;
    for (const lrelate_rec* r : rel.links)
        if (slot_of.emplace(r->target_file, static_cast<int>(files.size())).second)
            files.push_back(r->target_file);
    binary = binary && fits_binary(lines, rel, static_cast<int>(files.size()));
    std::string out;
    auto number = [&](int v) {
        if (binary) {
            put_word16(out, v);
            return;
        }
        out += std::to_string(v);
        out += '\n';
    };
    if (!binary) out += std::string(SIDE_HEADER) + "\n";
    number(lines);
    number(scnt);
    for (int i = 0; i < scnt; ++i) number(snp.sline[i]);
    for (int i = 0; i < scnt; ++i) number(snp.ssize[i]);
    number(static_cast<int>(files.size()));
    for (int f : files) {
        const char* name = get_file_name(f);
        out += escape_word(name ? name : "") + "\n";
    }
    number(static_cast<int>(rel.words.size()));
    for (const wrelate_rec* w : rel.words) out += std::to_string(w->lnum) + " " + escape_word(w->word) + "\n";
    number(static_cast<int>(rel.links.size()));
    for (const lrelate_rec* r : rel.links)
        out += std::to_string(r->lnum) + " " + std::to_string(r->link_id) + " " +
               std::to_string(slot_of[r->target_file]) + "\n";
    out += line_hashes_part(hashes);
    std::string dos;
    dos.reserve(out.size() + out.size() / 8);
    for (char c : out) {
        if (c == '\n') dos += '\r';
        dos += c;
    }
    return dos;
}

// The hashes of the lines a write wrote, in text order: the buffer's, or
// the block's; none for a file too big to keep them for.
std::vector<uint32_t> written_hashes(const buf_rec* buf, int lines, bool block_only) {
    if (lines > MAX_HASHED_LINES) return {};
    const line_rec* l = buf->first_line;
    const line_rec* end = nullptr;
    if (block_only) {
        if (!buf->blok) return {};
        l = buf->blok->first_line;
        end = buf->blok->last_line ? static_cast<line_rec*>(buf->blok->last_line->next) : nullptr;
    }
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(lines));
    while (l && l != end && static_cast<int>(out.size()) < lines) {
        out.push_back(line_hash(l->indent, l->text(), l->len));
        const snap_rec* fold = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        l = fold ? fold->first_hidden : l->next;
    }
    if (static_cast<int>(out.size()) != lines) return {};
    return out;
}

// A side file that would record nothing is removed from both places, where
// a side file stands there.
bool remove_side_files(const two_places& p) {
    for (const std::string& path : {p.first, p.second}) {
        if (int err = remove_side_file(path)) {
            report_failure(("Error Removing Snap File! " + reason(err)).c_str(), 1);
            return false;
        }
    }
    return true;
}

}  // namespace

// Writes or removes the side file of the text file name; true when it is
// safely in place (or rightly gone).
bool write_side_file(const buf_rec* buf, const std::string& name, int lines, const relate_index& rel,
                     bool block_only, bool binary) {
    two_places places = side_places(name, false);
    side_relations rels = relations_to_write(buf, rel, block_only);
    if (scnt == 0 && rels.words.empty() && rels.links.empty()) return remove_side_files(places);
    std::string taken, saved_in;
    save_outcome o = save_in_two_places(
        side_places(name, true), side_bytes(lines, rels, binary, written_hashes(buf, lines, block_only)),
        is_side_bytes, taken, saved_in);
    if (!taken.empty()) {
        report_failure(naming("", taken, " is not a fold file; folds not saved", NOTICE_ROOM).c_str(), 1);
        return false;
    }
    // One kept beside the file before there was a foldinfo/ for it would
    // only be stale now.
    if (!o.err && saved_in != places.second) remove_side_file(places.second);
    if (!o.err) return true;
    std::string what = o.opening ? "Error Opening Snap File! " : "Error Writing Snap File! ";
    report_failure((what + reason(o.err)).c_str(), 1);
    return false;
}

// A side file read where older versions kept it goes once its file's own
// side file is in place.
void drop_old_side_file(buf_rec* buf) {
    if (buf->side_moved_from.empty()) return;
    remove_side_file(buf->side_moved_from);
    buf->side_moved_from.clear();
}

void write_workspace() {
    std::string bytes = std::string(WORKSPACE_HEADER) + DOS_EOL + std::to_string(on_bnum) + DOS_EOL +
                        std::to_string(buf_cnt) + DOS_EOL;
    for (const buf_rec* b = buf_head ? buf_head->next : nullptr; b; b = b->next) {
        const char* name = get_file_name(b->file_index);
        int lnum = b == on_buf ? on_lnum : b->saved.lnum;
        bytes += std::to_string(lnum) + " " + std::to_string(b->editable) + " " +
                 escape_word(name ? name : "") + DOS_EOL;
    }
    std::string taken, saved_in;
    save_outcome o =
        save_in_two_places(places_in("", WORKSPACE_NAME), bytes, is_workspace_bytes, taken, saved_in);
    if (!taken.empty()) {
        report_failure(naming("", taken, " is not a workspace file; workspace not saved", NOTICE_ROOM).c_str(), 1);
        return;
    }
    if (!o.err) return;
    std::string what = o.opening ? "Error Opening plissed.cfg! " : "Error Writing plissed.cfg! ";
    report_failure((what + reason(o.err)).c_str(), 1);
}

// ---- the workspace file ----

int read_workspace(workspace& ws) {
    ws = workspace{};
    std::string raw;
    std::string from;
    if (!read_first_of(places_in("", WORKSPACE_NAME), raw, from)) return 0;
    if (raw.empty() || raw[0] != '-') return -1;
    std::string s = drop_cr_before_lf(raw);
    size_t eol = s.find('\n');
    field_reader in{s};
    in.pos = eol == std::string::npos ? s.size() : eol + 1;
    if (!in.text_number(ws.current) || !in.count(ws.count) || ws.count < 1) return -2;
    if (ws.current < 0 || ws.current >= ws.count) return -2;
    std::vector<std::string> rec;
    for (int i = 1; i < ws.count; ++i) {
        workspace_entry e;
        if (!in.record(rec, 3) || !parse_int(rec[0], e.lnum) || !parse_int(rec[1], e.editable)) return -2;
        if (e.lnum < 0 || (e.editable != 0 && e.editable != 1)) return -2;
        e.name = unescape_word(rec[2]);
        ws.entries.push_back(std::move(e));
    }
    return 1;
}
