// The journal's writer and its file format: the entries each undo step
// leaves, built when the step closes and flushed from the key wait, the
// journal files' places, header and locks, and reading a journal back onto a
// buffer. It asks nothing and makes no buffer; recovery decides what is
// replayed and tells the user.
#include "journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "blok_records.h"
#include "save_seam.h"
#include "snap_records.h"
#include "formats.h"
#include "state_dir.h"
#include "store.h"
#include "text_io.h"
#include "undo.h"

journal_state journals;

uint64_t content_hash(const char* p, size_t n, uint64_t h) {
    size_t i = n / 8 * 8;
    h = content_hash_words(p, n / 8, h);
    for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
    return h;
}

namespace {

constexpr uint32_t NO_LINE_ID = UINT32_MAX;

size_t slot_of(const line_rec* line, size_t mask) {
    auto v = reinterpret_cast<uintptr_t>(line) / LINE_UNIT;
    return static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

}  // namespace

uint32_t line_ids::find(const line_rec* line) const {
    if (keys.empty()) return NO_LINE_ID;
    size_t mask = keys.size() - 1;
    for (size_t i = slot_of(line, mask);; i = (i + 1) & mask) {
        if (keys[i] == line) return ids[i];
        if (!keys[i]) return NO_LINE_ID;
    }
}

void line_ids::put(const line_rec* line, uint32_t id) {
    // Kept at most three quarters full, so a search ends soon.
    if ((used + 1) * 4 > keys.size() * 3) {
        line_ids grown;
        size_t size = std::max<size_t>(64, keys.size() * 2);
        grown.keys.assign(size, nullptr);
        grown.ids.assign(size, 0);
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i]) grown.put(keys[i], ids[i]);
        *this = std::move(grown);
    }
    size_t mask = keys.size() - 1;
    size_t i = slot_of(line, mask);
    for (; keys[i] && keys[i] != line; i = (i + 1) & mask) {
    }
    if (!keys[i]) ++used;
    keys[i] = line;
    ids[i] = id;
}

uint32_t& id_slots::at(uint32_t id) {
    size_t page = id / PAGE_IDS;
    if (page >= pages.size()) pages.resize(page + 1);
    if (!pages[page]) pages[page] = std::make_unique<uint32_t[]>(PAGE_IDS);
    return pages[page][id % PAGE_IDS];
}

void pending_bytes::add(std::string&& bytes) {
    size += bytes.size();
    if (!pieces.empty() && pieces.back().size() + bytes.size() <= PIECE_BYTES) {
        pieces.back() += bytes;
        return;
    }
    pieces.push_back(std::move(bytes));
}

namespace {

constexpr char MAGIC[] = "PLISJRN2";
constexpr size_t MAGIC_LEN = 8;
constexpr uint16_t KEPT_FLAGS = L_BLOK | L_MARK | L_RELATE;  // L_SNAP follows the folds
constexpr uint32_t NO_ID = std::numeric_limits<uint32_t>::max();
// A file up to this size has its text at the start journaled too, so a
// journal whose file changed since can still give the text back.
constexpr int64_t BASE_LIMIT = 4 << 20;
constexpr int JOURNAL_OPEN = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// ---- bytes ----

uint32_t fnv32(const char* p, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    return h;
}

void put_uv(std::string& out, uint64_t v) {
    char bytes[10];
    size_t n = 0;
    for (; v >= 0x80; v >>= 7) bytes[n++] = static_cast<char>((v & 0x7f) | 0x80);
    bytes[n++] = static_cast<char>(v);
    out.append(bytes, n);
}

void put_sv(std::string& out, int64_t v) { put_uv(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }

void put_bytes(std::string& out, const char* p, size_t n) {
    put_uv(out, n);
    out.append(p, n);
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t get_u32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
    return v;
}

// Reads back what put_* wrote; any read past the end, or a value out of
// range, leaves ok false.
struct reader {
    const std::string& s;
    size_t at, end;
    bool ok = true;

    uint64_t uv() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= end) break;
            unsigned char b = static_cast<unsigned char>(s[at++]);
            v |= uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    int64_t sv() {
        uint64_t v = uv();
        return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
    }
    int num() {
        int64_t v = sv();
        if (v < INT_MIN || v > INT_MAX) ok = false;
        return ok ? static_cast<int>(v) : 0;
    }
    uint32_t id() {
        uint64_t v = uv();
        if (v >= NO_ID) ok = false;
        return ok ? static_cast<uint32_t>(v) : 0;
    }
    std::string bytes() { return span(uv()); }
    // The next n bytes.
    std::string span(uint64_t n) {
        if (!ok || n > end - at) {
            ok = false;
            return {};
        }
        std::string out = s.substr(at, n);
        at += n;
        return out;
    }
};

// ---- where journals live ----

// A journal's place: stem.plj, then stem.2.plj, stem.3.plj, ... where that
// is taken (by another editor's journal, or whatever else stands there).
constexpr int SLOTS = 100;

std::string slot_path(const std::string& stem, int n) {
    return stem + (n > 1 ? "." + std::to_string(n) : "") + JOURNAL_SUFFIX;
}

// Whether entry (a name in stem's directory) is one of stem's slots.
bool is_slot_of(const std::string& stem, const std::string& entry) {
    std::string base = base_of(stem);
    if (entry.size() < base.size() + std::strlen(JOURNAL_SUFFIX) || !entry.starts_with(base) || !entry.ends_with(JOURNAL_SUFFIX))
        return false;
    std::string_view rest(entry);
    rest = rest.substr(base.size(), rest.size() - base.size() - std::strlen(JOURNAL_SUFFIX));
    if (rest.empty()) return true;
    int n = 0;
    return rest[0] == '.' && parse_name_number(rest.substr(1), n) && n > 1;
}

// The old place beside the file, where the state directory cannot be
// written: its foldinfo/ (a real directory, not a link out of it), else a
// hidden name; a name too long for that is hashed.
std::string old_file_stem(const std::string& path) {
    std::string dir = dir_of(path), base = base_of(path);
    if (base.size() > 200) {
        std::string full = absolute_name(path);
        base = "#" + std::to_string(content_hash(full.data(), full.size()));
    }
    struct stat st;
    bool folds = lstat((dir + "/foldinfo").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return folds ? dir + "/foldinfo/" + base : dir + "/." + base;
}

// The places a file's journals go, in the order they are tried (with
// make, for one about to be made).
std::vector<std::string> file_stems(const std::string& path, bool make) {
    std::vector<std::string> out;
    std::string in_state = state_stem(absolute_name(path), make);
    if (!in_state.empty()) out.push_back(in_state);
    out.push_back(old_file_stem(path));
    return out;
}

}  // namespace

std::string current_dir() {
    char* here = realpath(".", nullptr);
    std::string out = here ? here : ".";
    std::free(here);
    return out;
}

namespace {

// A buffer without a file journals under the directory it was made in and
// its name ("//" never stands in a file's path, so no file's journal has
// that name); else in the current directory, else the home directory.
std::vector<std::string> scratch_stems(const std::string& name) {
    std::vector<std::string> out;
    std::string in_state = state_stem(current_dir() + "//" + name, true);
    if (!in_state.empty()) out.push_back(in_state);
    out.push_back("./." + name);
    const char* home = getenv("HOME");
    if (home && *home) out.push_back(std::string(home) + "/." + name);
    return out;
}

// Every journal of stem found, in any slot.
void add_slots(const std::string& stem, std::vector<std::string>& found) {
    for_each_entry(dir_of(stem), base_of(stem), [&](const std::string& entry) {
        if (is_slot_of(stem, entry)) found.push_back(dir_of(stem) + "/" + entry);
    });
}

}  // namespace

// A journal this editor writes.
bool is_ours(const std::string& path) {
    for (const auto& [buf, j] : journals.of)
        if (!j.path.empty() && j.path == path) return true;
    return false;
}

// The lock a running editor holds on each journal it writes: flock keeps
// everyone else off it; a record lock beside it names the editor's pid. A
// file system without locks cannot tell: there the journal is taken.
bool lock_journal(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &whole);
    return true;
}

// The pid of the editor holding the journal open on fd, 0 when unknown.
long holder_pid(int fd) {
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
    return probe.l_pid > 0 ? probe.l_pid : 0;
}

namespace {

// The hash of a file's bytes, and its stamp; false when it cannot be read.
bool hash_file(const std::string& path, disk_stamp& stamp, uint64_t& hash) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    hash = CONTENT_HASH_START;
    char chunk[65536];
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Whole chunks, so the words hashed do not depend on how reads fall.
    size_t have = 0;
    while (ok) {
        ssize_t r = read(fd, chunk + have, sizeof chunk - have);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r > 0) have += static_cast<size_t>(r);
        if (r > 0 && have < sizeof chunk) continue;
        hash = content_hash(chunk, have, hash);
        have = 0;
        if (r <= 0) break;
    }
    close(fd);
    stamp = {};
    stamp.known = 1;
    stamp.exists = 1;
    stamp.size = st.st_size;
    stamp.mtime_sec = st.st_mtim.tv_sec;
    stamp.mtime_nsec = st.st_mtim.tv_nsec;
    return ok;
}

}  // namespace

// ---- the header ----

// What the file at path is now, as a header would name it.
header_rec header_of_file(const std::string& path) {
    header_rec h;
    h.name = absolute_name(path);
    disk_stamp now;
    if (!hash_file(path, now, h.hash)) return h;
    h.exists = 1;
    h.size = now.size;
    h.mtime_sec = now.mtime_sec;
    h.mtime_nsec = now.mtime_nsec;
    return h;
}

namespace {

std::string header_bytes(const header_rec& h) {
    std::string body;
    put_bytes(body, h.name.data(), h.name.size());
    put_uv(body, static_cast<uint64_t>(h.scratch));
    put_uv(body, static_cast<uint64_t>(h.exists));
    put_sv(body, h.size);
    put_sv(body, h.mtime_sec);
    put_sv(body, h.mtime_nsec);
    put_uv(body, h.hash);
    std::string out(MAGIC, MAGIC_LEN);
    put_u32(out, static_cast<uint32_t>(body.size()));
    put_u32(out, fnv32(body.data(), body.size()));
    return out + body;
}

// The header at the start of bytes; the offset of the first entry, or 0
// when the header is damaged.
size_t parse_header(const std::string& bytes, header_rec& h) {
    if (bytes.size() < MAGIC_LEN + 8 || bytes.compare(0, MAGIC_LEN, MAGIC) != 0) return 0;
    uint32_t len = get_u32(bytes, MAGIC_LEN);
    size_t body = MAGIC_LEN + 8;
    if (len > bytes.size() - body || fnv32(bytes.data() + body, len) != get_u32(bytes, MAGIC_LEN + 4)) return 0;
    reader in{bytes, body, body + len};
    h.name = in.bytes();
    h.scratch = in.uv() != 0;
    h.exists = static_cast<int>(in.uv());
    h.size = in.sv();
    h.mtime_sec = in.sv();
    h.mtime_nsec = in.sv();
    h.hash = in.uv();
    return in.ok && in.at == in.end ? in.end : 0;
}

// ---- the lines a journal names ----

// Every line of buf in text order, hidden ones included, until visit
// returns false.
template <typename Visit>
void walk_text(const buf_rec* buf, Visit visit) {
    for (const line_rec* l = buf->first_line; l;) {
        if (!visit(l)) return;
        const snap_rec* rec = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        l = rec ? rec->first_hidden : l->next;
    }
}

// Records are carved in reading order from large blocks, so the lines come
// in a few ascending runs of addresses, one a block: when the runs do not
// overlap, a line is found by its run and a search in it; else through a
// copy sorted by address.
void index_base(base_index& b) {
    b.runs.clear();
    b.sorted.clear();
    for (uint32_t i = 0; i < b.lines.size();) {
        if (!b.lines[i]) {
            ++i;
            continue;
        }
        uint32_t end = i + 1;
        while (end < b.lines.size() && b.lines[end] && b.lines[end - 1] < b.lines[end]) ++end;
        b.runs.push_back({b.lines[i], i, end});
        i = end;
    }
    std::sort(b.runs.begin(), b.runs.end(), [](const base_run& x, const base_run& y) { return x.first < y.first; });
    bool apart = true;
    for (size_t r = 1; r < b.runs.size() && apart; ++r) apart = b.lines[b.runs[r - 1].end - 1] < b.runs[r].first;
    if (apart) return;
    b.runs.clear();
    for (uint32_t i = 0; i < b.lines.size(); ++i)
        if (b.lines[i]) b.sorted.emplace_back(b.lines[i], i);
    std::sort(b.sorted.begin(), b.sorted.end());
}

// Whether cursor c stands in the run of lay that holds at.
bool in_run_of(const read_layout& lay, const laid_cursor& c, const char* at) {
    return c.run < lay.runs.size() && at >= lay.runs[c.run].first && at < lay.runs[c.run].end;
}

size_t distance(const char* a, const char* b) { return static_cast<size_t>(a < b ? b - a : a - b); }

// The cursor to walk from to at: the nearer of the two last found in its
// run, else the start of its run; none (run past the end) when no run holds at.
bool walk_start(const read_layout& lay, const laid_cursor* cs, const char* at, laid_cursor& c) {
    bool first = in_run_of(lay, cs[0], at), second = in_run_of(lay, cs[1], at);
    if (first && (!second || distance(cs[0].at, at) <= distance(cs[1].at, at))) {
        c = cs[0];
        return true;
    }
    if (second) {
        c = cs[1];
        return true;
    }
    auto r = std::upper_bound(lay.runs.begin(), lay.runs.end(), at,
                              [](const char* a, const layout_run& run) { return a < run.first; });
    if (r == lay.runs.begin() || at >= (r - 1)->end) return false;
    --r;
    c = {static_cast<size_t>(r - lay.runs.begin()), r->first, r->index};
    return true;
}

// The id of the line at `at` in the read's layout, walking on or back from
// the nearer cursor in the same run (undo puts lines back last first), else
// from the start of its run. Only a run of one record has a size of 0.
uint32_t laid_id(base_index& b, const char* at) {
    const read_layout& lay = b.laid;
    laid_cursor* cs = b.cursors;
    laid_cursor c;
    if (!walk_start(lay, cs, at, c)) return NO_ID;
    const char* end = lay.runs[c.run].end;
    for (; c.at < at; ++c.index) c.at = lay.units[c.index] ? c.at + size_t{lay.units[c.index]} * LINE_UNIT : end;
    while (c.at > at && lay.units[c.index - 1]) c.at -= size_t{lay.units[--c.index]} * LINE_UNIT;
    if (c.at != at) return NO_ID;
    if (cs[0].at != c.at) {
        cs[1] = cs[0];
        cs[0] = c;
    }
    return c.index;
}

uint32_t base_id(base_index& b, const line_rec* line) {
    if (!b.laid.empty()) return laid_id(b, reinterpret_cast<const char*>(line));
    if (!b.sorted.empty()) {
        auto it = std::lower_bound(b.sorted.begin(), b.sorted.end(), std::make_pair(line, uint32_t{0}));
        return it != b.sorted.end() && it->first == line ? it->second : NO_ID;
    }
    auto r = std::upper_bound(b.runs.begin(), b.runs.end(), line, [](const line_rec* l, const base_run& x) { return l < x.first; });
    if (r == b.runs.begin()) return NO_ID;
    --r;
    auto from = b.lines.begin() + r->begin, to = b.lines.begin() + r->end;
    auto it = std::lower_bound(from, to, line);
    return it != to && *it == line ? static_cast<uint32_t>(it - b.lines.begin()) : NO_ID;
}

// The lines a new journal starts from. Told to end meanwhile, it stops and
// returns false: the rescue copy takes the text instead.
bool take_base(journal_rec& j, const buf_rec* buf, const line_rec* skip) {
    j.base = base_index{};
    j.base.lines.reserve(static_cast<size_t>(buf->line_cnt));
    bool ending = false;
    walk_text(buf, [&](const line_rec* l) {
        if (l != skip) j.base.lines.push_back(l);
        ending = j.base.lines.size() % 65536 == 0 && ending_requested();
        return !ending;
    });
    if (ending) return false;
    index_base(j.base);
    j.next_id = static_cast<uint32_t>(j.base.lines.size());
    return true;
}

// The lines of a buffer unchanged since it was read: as the read laid them
// out, which costs nothing to take.
bool take_layout(journal_rec& j) {
    if (j.base.laid.empty()) return false;
    j.next_id = static_cast<uint32_t>(j.base.laid.units.size());
    return true;
}

uint32_t id_of(journal_rec& j, const line_rec* line) {
    uint32_t id = j.ids.find(line);
    return id != NO_ID ? id : base_id(j.base, line);
}

// A reference that may be none: 0, else the id + 1.
uint64_t ref_of(journal_rec& j, const line_rec* line) {
    uint32_t id = line ? id_of(j, line) : NO_ID;
    return id == NO_ID ? 0 : uint64_t{id} + 1;
}

bool journaled(const buf_rec* buf) { return buf && buf != trash; }

journal_rec* journal_of(const buf_rec* buf) {
    auto it = journals.of.find(buf);
    return it == journals.of.end() || it->second.off ? nullptr : &it->second;
}

// ---- building entries ----

// One structural change, in the order it was made: 16 bytes, as a step
// may make millions.
struct op_rec {
    op_kind kind;
    uint32_t id;
    uint32_t other;   // after (LINK, RELINK) or last (FOLD), as a reference; the bit and its value (BIT)
    int count;        // FOLD, BIT
};

// A line as the journal last gave it: the record then (whose form and
// bytes as read it had), its indent and text. A line linked since is given
// whole by its link.
struct text_base {
    const line_rec* record = nullptr;
    const char* text = nullptr;
    int indent = 0;
    uint32_t len = 0;
};

// One line a batch names: its record now, and what its text was.
struct batch_line {
    uint32_t id = 0;
    bool text = false, flags = false;  // its text, its flags are given
    bool has_base = false, linked = false;
    line_rec* holder = nullptr;
    text_base base;
};

// An entry being built: its payload cut into pieces of about PIECE_BYTES,
// hashed as they are cut. The put_ functions write into out; cut() is
// called between the parts they write.
struct entry_out {
    std::string out;
    std::deque<std::string> cut_off;
    size_t len = 0;
    uint32_t hash = 2166136261u;

    void cut() {
        if (out.size() >= PIECE_BYTES) take_piece();
    }
    void take_piece() {
        hash = fnv32(out.data(), out.size(), hash);
        len += out.size();
        cut_off.push_back(std::move(out));
        out = std::string();
    }
    bool empty() const { return len == 0 && out.empty(); }
};

// What a run of changes did to one buffer. Its lines are found by id
// through the journal's slots. When no record takes another's place in the
// run, each line's record is the one its changes name, and the ops are
// written as they come (streamed); else they wait for the run's end, when
// each id's record is known.
struct batch_rec {
    const buf_rec* buf = nullptr;
    bool stream = false;
    entry_out e;
    std::deque<op_rec> ops;
    std::deque<batch_line> lines;
    bool blok = false, marks = false, relations = false;
    bool lost = false;  // a line no id names was met
};

void put_op(std::string& out, const buf_rec* buf, const op_rec& o, const line_rec* holder);

// Op o, whose line's record is holder when the op is streamed.
void add_op(batch_rec& b, const op_rec& o, const line_rec* holder = nullptr) {
    if (!b.stream) {
        b.ops.push_back(o);
        return;
    }
    put_op(b.e.out, b.buf, o, holder);
    b.e.cut();
}

batch_line& line_of(journal_rec& j, batch_rec& b, uint32_t id) {
    uint32_t& slot = j.slots.at(id);
    if (slot == 0) {
        b.lines.push_back({});
        b.lines.back().id = id;
        slot = static_cast<uint32_t>(b.lines.size());
    }
    return b.lines[slot - 1];
}

void hold_once(batch_line& l, line_rec* line) {
    if (!l.holder) l.holder = line;
}

void base_once(batch_line& l, const text_base& base) {
    if (l.has_base) return;
    l.has_base = true;
    l.base = base;
}

// The line of c, given (its text or flags) by the batch.
void take_id(journal_rec& j, batch_rec& b, line_rec* line, bool batch_line::*given) {
    uint32_t id = id_of(j, line);
    if (id == NO_ID) {
        b.lost = true;
        return;
    }
    batch_line& l = line_of(j, b, id);
    hold_once(l, line);
    l.*given = true;
}

// The line a text change starts from: its before-image, or for the change
// a flush already took, the line as that flush gave it.
text_base text_before(const step_rec& step, const change_rec& c, size_t at) {
    const retake_rec& r = journals.retake;
    if (r.at == at) return {c.line, r.text.data(), r.indent, static_cast<uint32_t>(r.text.size())};
    return {c.line, step.texts.data() + c.span.at, c.number, c.span.len};
}

uint32_t ref32(uint64_t ref) { return static_cast<uint32_t>(ref); }

void add_link(journal_rec& j, batch_rec& b, const change_rec& c) {
    uint32_t id = j.next_id++;
    add_op(b, {OP_LINK, id, ref32(ref_of(j, c.other)), 0}, c.line);
    j.ids.put(c.line, id);
    batch_line& l = line_of(j, b, id);
    l.holder = c.line;
    l.has_base = l.linked = true;
}

// A line undo put back as it left: named by the id it had, when the
// journal saw it go; else linked anew.
void add_relink(journal_rec& j, batch_rec& b, const change_rec& c) {
    uint32_t id = id_of(j, c.line);
    if (id == NO_ID) {
        add_link(j, b, c);
        return;
    }
    add_op(b, {OP_RELINK, id, ref32(ref_of(j, c.other)), 0});
}

void add_fold_change(journal_rec& j, batch_rec& b, const change_rec& c) {
    uint32_t id = id_of(j, c.line);
    if (id == NO_ID) {
        b.lost = true;
        return;
    }
    op_kind k = c.kind == C_UNLINKED ? OP_UNLINK
                : c.kind == C_UNFOLDED ? OP_UNFOLD
                : c.kind == C_FOLDED   ? OP_FOLD
                                       : OP_FOLD_INDENT;
    uint64_t last = k == OP_FOLD ? ref_of(j, c.other) : 0;
    if (k == OP_FOLD && last == 0) b.lost = true;
    add_op(b, {k, id, ref32(last), k == OP_FOLD ? c.number : 0}, c.line);
    // A fold is written with its indent at the end of the batch, found from its line's record then.
    if (!b.stream && (k == OP_FOLD || k == OP_FOLD_INDENT)) hold_once(line_of(j, b, id), c.line);
}

void add_replaced(journal_rec& j, batch_rec& b, const change_rec& c) {
    // The new record may hold other text and flags.
    uint32_t id = id_of(j, c.other);
    if (id == NO_ID) id = id_of(j, c.line);  // the start already met the new record
    if (id == NO_ID) {
        b.lost = true;
        return;
    }
    j.ids.put(c.line, id);
    batch_line& l = line_of(j, b, id);
    l.holder = c.line;
    l.text = l.flags = true;
    // The record replaced is kept unchanged since, by the history.
    const line_rec* old = c.other;
    base_once(l, {old, old->text(), old->indent, static_cast<uint32_t>(old->len)});
}

void add_one(journal_rec& j, batch_rec& b, const step_rec& step, const change_rec& c, size_t at);

// Whether change `at` of step, an unlink, is the first half of a move: its
// line linked again by the next change.
bool moves_on(const step_rec& step, const change_rec& c, size_t at) {
    if (at + 1 >= step.changes.size()) return false;
    const change_rec& n = step.changes[at + 1];
    return n.kind == C_RELINKED && n.line == c.line && n.touch() == c.touch();
}

void add_move(journal_rec& j, batch_rec& b, const change_rec& relinked) {
    uint32_t id = id_of(j, relinked.line);
    if (id == NO_ID) {
        b.lost = true;
        return;
    }
    add_op(b, {OP_MOVE, id, ref32(ref_of(j, relinked.other)), 0});
}

// Change number `at` of the step, c; how many changes after it it took too.
size_t add_change(journal_rec& j, batch_rec& b, const step_rec& step, const change_rec& c, size_t at) {
    if (c.kind == C_UNLINKED && moves_on(step, c, at)) {
        add_move(j, b, step.changes[at + 1]);
        return 1;
    }
    add_one(j, b, step, c, at);
    return 0;
}

void add_one(journal_rec& j, batch_rec& b, const step_rec& step, const change_rec& c, size_t at) {
    switch (c.kind) {
        case C_LINKED: add_link(j, b, c); return;
        case C_RELINKED: add_relink(j, b, c); return;
        case C_UNLINKED:
        case C_UNFOLDED:
        case C_FOLDED:
        case C_FOLD_INDENT: add_fold_change(j, b, c); return;
        case C_TEXT: {
            take_id(j, b, c.line, &batch_line::text);
            uint32_t id = id_of(j, c.line);
            if (id != NO_ID) base_once(line_of(j, b, id), text_before(step, c, at));
            return;
        }
        case C_FLAGS:
            // The lines as they were noted: a fold made since may have
            // taken them off the main list.
            for (auto it = std::lower_bound(journals.flagged.begin(), journals.flagged.end(), flagged_line{at, nullptr});
                 it != journals.flagged.end() && it->first == at && !b.lost; ++it)
                take_id(j, b, it->second, &batch_line::flags);
            return;
        case C_BIT: {
            // One op for the run, however long: a block region of millions of lines costs no more.
            if (!(c.number & KEPT_FLAGS)) return;
            uint32_t id = id_of(j, c.line);
            if (id == NO_ID) {
                b.lost = true;
                return;
            }
            uint64_t bit_on = (uint64_t{static_cast<uint16_t>(c.number)} << 1) | (c.span.at ? 0 : 1);
            add_op(b, {OP_BIT, id, ref32(bit_on), static_cast<int>(c.span.len)});
            return;
        }
        case C_REPLACED: add_replaced(j, b, c); return;
        case C_BLOK: b.blok = true; return;
        case C_MARKS: b.marks = true; return;
        case C_RELATIONS: b.relations = true; return;
        case C_PLACE: return;
    }
}

void put_link(std::string& out, uint32_t id, uint64_t after, const line_rec* l) {
    out += static_cast<char>(OP_LINK);
    put_uv(out, id);
    put_uv(out, after);
    put_sv(out, l->indent);
    put_bytes(out, l->text(), static_cast<size_t>(l->len));
    put_uv(out, l->flags & KEPT_FLAGS);
    put_uv(out, l->form & F_STYLE);
    std::string_view stash = line_stash(l);
    put_bytes(out, stash.data(), stash.size());
}

// The indent a fold on l keeps, as the fold record has it at the end of the batch.
int fold_indent(const buf_rec* buf, const line_rec* l) {
    const snap_rec* rec = find_snap(buf, l);
    return rec ? rec->indent : l->indent;
}

// Op o; holder is its line's record at the end of the batch (LINK, FOLD,
// FOLD_INDENT).
void put_op(std::string& out, const buf_rec* buf, const op_rec& o, const line_rec* holder) {
    if (o.kind == OP_LINK) {
        put_link(out, o.id, o.other, holder);
        return;
    }
    out += static_cast<char>(o.kind);
    put_uv(out, o.id);
    switch (o.kind) {
        case OP_FOLD:
            put_uv(out, o.other);
            put_sv(out, o.count);
            put_sv(out, fold_indent(buf, holder));
            break;
        case OP_FOLD_INDENT:
            put_sv(out, fold_indent(buf, holder));
            break;
        case OP_RELINK:
        case OP_MOVE:
            put_uv(out, o.other);
            break;
        case OP_BIT:
            put_uv(out, o.other);
            put_uv(out, static_cast<uint64_t>(o.count));
            break;
        default:
            break;
    }
}

void put_ops(entry_out& e, journal_rec& j, const buf_rec* buf, batch_rec& b) {
    for (const op_rec& o : b.ops) {
        bool held = o.kind == OP_LINK || o.kind == OP_FOLD || o.kind == OP_FOLD_INDENT;
        put_op(e.out, buf, o, held ? line_of(j, b, o.id).holder : nullptr);
        e.cut();
    }
}

// How many bytes a and b have alike from their start, and from their end
// (the two not overlapping in the shorter one).
std::pair<size_t, size_t> alike_ends(const char* a, size_t an, const char* b, size_t bn) {
    size_t n = std::min(an, bn);
    size_t head = 0;
    for (size_t step = 4096; head < n; head += step) {
        step = std::min(step, n - head);
        if (std::memcmp(a + head, b + head, step) != 0) break;
    }
    while (head < n && a[head] == b[head]) ++head;
    size_t tail = 0;
    for (size_t step = 4096; tail < n - head; tail += step) {
        step = std::min(step, n - head - tail);
        if (std::memcmp(a + an - tail - step, b + bn - tail - step, step) != 0) break;
    }
    while (tail < n - head && a[an - 1 - tail] == b[bn - 1 - tail]) ++tail;
    return {head, tail};
}

// The stash as an entry gives it: 0 when the replayed record keeps what it
// has, else the size + 1 of the bytes that follow.
void put_stash_change(std::string& out, const line_rec* l, const line_rec* was) {
    std::string_view now = line_stash(l);
    bool same = l == was || ((l->form & F_STASH) == (was->form & F_STASH) && now == line_stash(was));
    put_uv(out, same ? 0 : now.size() + 1);
    if (!same) out.append(now);
}

// What changed in line id's text since it was last journaled: the bytes
// between the ends that stayed alike, its indent, style and stash.
void put_text_change(std::string& out, uint32_t id, const line_rec* l, const text_base& was) {
    auto len = static_cast<size_t>(l->len);
    auto [head, tail] = alike_ends(was.text, was.len, l->text(), len);
    size_t erased = was.len - head - tail, inserted = len - head - tail;
    bool same_style = (l->form & F_STYLE) == (was.record->form & F_STYLE);
    if (erased == 0 && inserted == 0 && l->indent == was.indent && same_style && l == was.record) return;
    out += static_cast<char>(OP_TEXT);
    put_uv(out, id);
    put_sv(out, l->indent);
    put_uv(out, head);
    put_uv(out, erased);
    put_bytes(out, l->text() + head, inserted);
    put_uv(out, l->form & F_STYLE);
    put_stash_change(out, l, was.record);
}

void put_texts(entry_out& e, const batch_rec& b) {
    for (const batch_line& l : b.lines) {
        if (!l.text || l.linked) continue;
        put_text_change(e.out, l.id, l.holder, l.base);
        e.cut();
    }
}

void put_flag_values(entry_out& e, const batch_rec& b) {
    for (const batch_line& l : b.lines) {
        if (!l.flags) continue;
        e.out += static_cast<char>(OP_FLAGS);
        put_uv(e.out, l.id);
        put_uv(e.out, l.holder->flags & KEPT_FLAGS);
        e.cut();
    }
}

void put_blok_value(std::string& out, journal_rec& j, const buf_rec* buf) {
    out += static_cast<char>(OP_BLOK);
    const blok_rec* k = buf->blok;
    put_uv(out, k ? 1 : 0);
    if (!k) return;
    put_uv(out, ref_of(j, k->first_line));
    put_uv(out, ref_of(j, k->last_line));
    put_sv(out, k->first_col);
    put_sv(out, k->last_col);
    put_sv(out, k->bloked);
    put_sv(out, k->box);
}

void put_marks_value(std::string& out, journal_rec& j, const buf_rec* buf) {
    out += static_cast<char>(OP_MARKS);
    put_uv(out, static_cast<uint64_t>(buf->mark_cnt));
    for (const mark_rec* m = buf->first_mark; m; m = m->next) {
        put_sv(out, m->tag);
        put_uv(out, ref_of(j, m->line));
        for (int v : {m->sx, m->sy, m->lnum, m->scr_top, m->left_edge, m->right_edge}) put_sv(out, v);
    }
}

void put_relations_value(std::string& out, journal_rec& j, const buf_rec* buf) {
    out += static_cast<char>(OP_RELATIONS);
    put_uv(out, static_cast<uint64_t>(buf->lrelate_cnt));
    for (const lrelate_rec* r = buf->first_lrelate; r; r = r->next) {
        put_uv(out, ref_of(j, r->line));
        const char* name = get_file_name(r->target_file);
        put_bytes(out, name ? name : "", name ? std::strlen(name) : 0);
        for (int v : {r->target_lnum, r->lnum, r->link_id}) put_sv(out, v);
    }
    put_uv(out, static_cast<uint64_t>(buf->wrelate_cnt));
    for (const wrelate_rec* w = buf->first_wrelate; w; w = w->next) {
        put_uv(out, ref_of(j, w->line));
        put_sv(out, w->target_lnum);
        put_sv(out, w->lnum);
        put_bytes(out, w->word.data(), w->word.size());
    }
}

// The batch's lines leave the slots, for the next batch.
void clear_slots(journal_rec& j, const batch_rec& b) {
    for (const batch_line& l : b.lines) j.slots.at(l.id) = 0;
}

// The entry e, its length and hash first, onto the bytes pending.
void append_entry(journal_rec& j, entry_out& e) {
    if (!e.out.empty()) e.take_piece();
    std::string head;
    put_u32(head, static_cast<uint32_t>(e.len));
    put_u32(head, e.hash);
    j.pending.add(std::move(head));
    for (std::string& piece : e.cut_off) j.pending.add(std::move(piece));
    e.cut_off.clear();
}

// What the base entry holds of the lines from l (to last, for a hidden run):
// each linked after the one before on the main list, in text order, so
// their ids are those the journal's start gave them; a fold made once its
// hidden lines are there, inner ones first. The fold the touching change
// made itself is left out, as the change's own entry makes it.
struct base_walk {
    entry_out& e;
    const buf_rec* buf;
    const line_rec* skip;
    const line_rec* just_folded;
    uint32_t next_id = 0;
    uint64_t tail = 0;  // the last line on the main list, as a reference

    void lines(const line_rec* l, const line_rec* last) {
        for (; l; l = l == last ? nullptr : static_cast<const line_rec*>(l->next)) {
            if (l == skip) continue;
            uint32_t id = next_id++;
            e.cut();
            std::string& out = e.out;
            put_link(out, id, tail, l);
            tail = uint64_t{id} + 1;
            const snap_rec* rec = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
            if (!rec) continue;
            lines(rec->first_hidden, rec->last_hidden);
            if (l == just_folded) continue;
            out += static_cast<char>(OP_FOLD);
            put_uv(out, id);
            put_uv(out, tail);
            put_sv(out, rec->hidden_cnt);
            put_sv(out, rec->indent);
            tail = uint64_t{id} + 1;
        }
    }
};

// The entry that builds buf's text from nothing: at the journal's start
// (OP_BASE), or as a fresh starting copy of a later text (OP_COPY).
void append_base(journal_rec& j, const buf_rec* buf, const line_rec* skip, const line_rec* just_folded,
                 op_kind kind = OP_BASE) {
    entry_out e;
    e.out += static_cast<char>(kind);
    base_walk{e, buf, skip, just_folded}.lines(buf->first_line, nullptr);
    if (buf->blok) put_blok_value(e.out, j, buf);
    if (buf->first_mark) put_marks_value(e.out, j, buf);
    if (buf->first_lrelate || buf->first_wrelate) put_relations_value(e.out, j, buf);
    append_entry(j, e);
}

}  // namespace

std::string journal_buffer_name(const buf_rec* buf) {
    const char* name = get_file_name(buf->file_index);
    return name && *name ? name : "scratch";
}

namespace {

// Shown once, waiting for a key, when the editor is back in its key loop.
void tell_unprotected(const std::string& text) { journals.told.push_back(text); }

// A journal that lost track of its buffer's lines cannot be replayed: it
// goes, and the buffer is not journaled again until it is saved.
void give_up(journal_rec& j, const buf_rec* buf) {
    if (j.fd >= 0) close(j.fd);
    unlink(j.path.c_str());
    j = journal_rec{};
    j.off = true;
    tell_unprotected("The changes of " + journal_buffer_name(buf) + " can no longer be journaled; save it soon");
}

// Entries for the changes from `from` of step; the text change just before
// them is taken again, since typing on into that line adds no change.
void add_entries(const step_rec& step, size_t from) {
    std::unordered_map<const buf_rec*, batch_rec> batches;
    // The change just before may have grown since: typing on into a line,
    // flags changed on the next line of a run. It is taken again whole.
    change_kind before = from > 0 ? step.changes[from - 1].kind : C_PLACE;
    size_t first = before == C_TEXT || before == C_FLAGS ? from - 1 : from;
    bool replaces = false;
    for (size_t i = first; i < step.changes.size() && !replaces; ++i) replaces = step.changes[i].kind == C_REPLACED;
    // Most steps change one buffer: its journal and batch are kept at hand.
    const buf_rec* last_buf = nullptr;
    journal_rec* j = nullptr;
    batch_rec* batch = nullptr;
    bool ended = false;
    for (size_t i = first; i < step.changes.size() && !ended; ++i) {
        // Told to end meanwhile: the rescue copies take over.
        ended = i % 65536 == 0 && ending_requested();
        const change_rec& c = step.changes[i];
        buf_rec* buf = change_buf(step, c);
        if (buf != last_buf) {
            last_buf = buf;
            j = journal_of(buf);
            batch = j ? &batches[buf] : nullptr;
            if (batch && !batch->buf) {
                batch->buf = buf;
                batch->stream = !replaces;
            }
        }
        if (j && !ended) i += add_change(*j, *batch, step, c, i);
    }
    for (auto& [buf, b] : batches) {
        journal_rec& jr = *journal_of(buf);
        if (ended) {
            clear_slots(jr, b);
            continue;
        }
        if (b.lost) {
            give_up(jr, buf);
            continue;
        }
        entry_out& e = b.e;
        put_ops(e, jr, buf, b);
        put_texts(e, b);
        put_flag_values(e, b);
        if (b.blok) put_blok_value(e.out, jr, buf);
        if (b.marks) put_marks_value(e.out, jr, buf);
        if (b.relations) put_relations_value(e.out, jr, buf);
        if (!e.empty()) append_entry(jr, e);
        clear_slots(jr, b);
    }
}

}  // namespace

// ---- writing ----

// A notice about the journal jp: a long path loses its start, so what is
// said of it stays in sight.
std::string journal_said(const std::string& jp, const std::string& what) {
    return naming("The journal ", jp, " " + what, NOTICE_ROOM);
}

namespace {

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool write_pieces(int fd, const pending_bytes& bytes) {
    for (const std::string& piece : bytes.pieces)
        if (!write_all(fd, piece)) return false;
    return true;
}

// Whether the file at path still has the size and time of the stamp d.
bool still_stamped(const std::string& path, const disk_stamp& d) {
    struct stat st;
    return d.exists && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == d.size &&
           st.st_mtim.tv_sec == d.mtime_sec && st.st_mtim.tv_nsec == d.mtime_nsec;
}

// The header names the text as read: its stamp when the buffer was read or
// written, and the hash of the file when it is still that text. The hash
// the reader took serves while the stamp is the one it read under; else
// the file is read again.
header_rec start_header(const buf_rec* buf, const std::string& path) {
    const disk_stamp& d = buf->disk;
    header_rec h;
    h.name = absolute_name(path);
    h.exists = d.exists;
    h.size = d.size;
    h.mtime_sec = d.mtime_sec;
    h.mtime_nsec = d.mtime_nsec;
    if (!still_stamped(path, d)) return h;
    if (d.known && buf->hashed_disk == d) {
        h.hash = buf->read_hash;
        return h;
    }
    header_rec now = header_of_file(path);
    bool same = now.exists && now.size == d.size && now.mtime_sec == d.mtime_sec && now.mtime_nsec == d.mtime_nsec;
    if (same) h.hash = now.hash;
    return h;
}

// A buffer without a file names the directory it was made in, so that -r
// there finds it.
header_rec scratch_header(const buf_rec* buf) {
    header_rec h;
    h.name = current_dir() + "/" + base_of(journal_buffer_name(buf));
    h.scratch = 1;
    return h;
}

}  // namespace

// A journal's name on disk as the user is shown it.
std::string shown_name(const header_rec& h) { return h.scratch ? base_of(h.name) : h.name; }

namespace {

// A new journal in the first free slot of the first place that can take
// one, locked; whatever stands in a slot already is left alone. -1, with
// errno, when none can be made.
int open_new_journal(journal_rec& j, const std::vector<std::string>& stems) {
    int err = ENOENT;
    for (const std::string& stem : stems) {
        for (int n = 1; n <= SLOTS; ++n) {
            std::string path = slot_path(stem, n);
            int fd = open(path.c_str(), JOURNAL_OPEN, 0600);
            if (fd >= 0 && lock_journal(fd)) {
                j.path = path;
                return fd;
            }
            // Taken by another editor between its making and its locking.
            if (fd >= 0) {
                close(fd);
                continue;
            }
            err = errno;
            if (errno != EEXIST) break;
        }
    }
    errno = err;
    return -1;
}

bool open_journal(journal_rec& j, const buf_rec* buf) {
    std::string name = journal_buffer_name(buf);
    header_rec h = j.scratch ? scratch_header(buf) : start_header(buf, name);
    j.fd = open_new_journal(j, j.scratch ? scratch_stems(base_of(name)) : file_stems(name, true));
    j.header = header_bytes(h);
    j.size = static_cast<int64_t>(j.header.size());
    if (j.fd >= 0 && write_all(j.fd, j.header)) return true;
    std::string why = std::strerror(errno);
    if (j.fd >= 0) {
        close(j.fd);
        unlink(j.path.c_str());
    }
    j = journal_rec{};
    j.off = true;
    tell_unprotected("No journal of " + name + " can be written (" + why + "); its changes are unprotected until it is saved");
    return false;
}

// The bytes of buf's text, about as a save would write them.
int64_t text_bytes(const buf_rec* buf) {
    int64_t n = 0;
    walk_text(buf, [&](const line_rec* l) {
        n += l->indent + l->len + 1;
        return true;
    });
    return n;
}

// Whether j, with its pending entries, has grown past its bound: twice its
// buffer's text above the floor. The text is measured only when the bound
// last measured is passed.
bool over_bound(journal_rec& j, const buf_rec* buf) {
    int64_t size = j.size + static_cast<int64_t>(j.pending.size);
    if (size <= std::max(j.limit, journals.floor)) return false;
    j.limit = 2 * text_bytes(buf) + journals.floor;
    return size > j.limit;
}

// Writes header and entries to a new file beside j's (in its directory,
// private), synced, that then takes its name at once, so a crash leaves
// one or the other whole; its descriptor, open for appending and locked
// before it has the name, so no other editor finds it free; -1 when that
// failed (nothing changed).
int replace_file(const journal_rec& j, const pending_bytes& entries) {
    std::string temp = j.path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = fchmod(fd, 0600) == 0 && lock_journal(fd) && write_all(fd, j.header) && write_pieces(fd, entries) &&
              fdatasync(fd) == 0 && rename(temp.c_str(), j.path.c_str()) == 0;
    if (ok) return fd;
    close(fd);
    unlink(temp.c_str());
    return -1;
}

// j becomes a fresh starting copy of buf's text: one entry that builds it
// from nothing, the lines numbered afresh; a journal not yet on disk takes
// it as its first entry. False when it could not be written (j unchanged).
bool start_afresh(journal_rec& j, const buf_rec* buf) {
    journal_rec fresh;
    fresh.path = j.path;
    fresh.scratch = j.scratch;
    fresh.header = j.header;
    if (!take_base(fresh, buf, nullptr)) return false;
    append_base(fresh, buf, nullptr, nullptr, OP_COPY);
    fresh.limit = 2 * text_bytes(buf) + journals.floor;
    if (j.fd >= 0) {
        fresh.fd = replace_file(j, fresh.pending);
        if (fresh.fd < 0) return false;
        close(j.fd);
        fresh.size = static_cast<int64_t>(j.header.size() + fresh.pending.size);
        fresh.pending = pending_bytes{};
    }
    j = std::move(fresh);
    return true;
}

void write_pending(journal_rec& j, const buf_rec* buf) {
    if (j.off || j.pending.empty()) return;
    if (j.fd < 0 && !open_journal(j, buf)) return;
    // When the copy cannot be written, the journal goes on growing.
    if (over_bound(j, buf) && start_afresh(j, buf)) return;
    if (!write_pieces(j.fd, j.pending)) {
        give_up(j, buf);
        return;
    }
    j.size += static_cast<int64_t>(j.pending.size);
    j.pending = pending_bytes{};
    journals.unsynced = true;
}

// The line of the open step's last change, when it is to its text, as it is
// now, for the next entry to start from.
void keep_retake(const step_rec& step) {
    journals.retake = retake_rec{};
    if (step.changes.empty() || step.changes.back().kind != C_TEXT) return;
    const line_rec* l = step.changes.back().line;
    journals.retake = {step.changes.size() - 1, l->indent, std::string(l->text(), static_cast<size_t>(l->len))};
}

void remove_journal(const buf_rec* buf) {
    journals.last_touched = nullptr;
    auto it = journals.of.find(buf);
    if (it == journals.of.end()) return;
    journal_rec& j = it->second;
    if (j.fd >= 0) {
        close(j.fd);
        unlink(j.path.c_str());
    }
    journals.of.erase(it);
}

}  // namespace

bool journal_unprotected(const buf_rec* buf) {
    auto it = journals.of.find(buf);
    return it != journals.of.end() && it->second.off;
}

namespace {

// buf's journal record, new (its place is chosen when it is first written).
// The layout of its read is of use to this journal alone.
journal_rec& new_journal(buf_rec* buf) {
    journal_rec& j = journals.of[buf];
    j.scratch = !buf->disk.known;
    j.base.laid = std::move(buf->laid);
    buf->laid = read_layout{};
    return j;
}

// After a change that went unrecorded: every buffer changed since it was
// read or written has its journal start afresh from its text.
void recopy_all() {
    journals.recopy = false;
    for (buf_rec* b = buf_head; b; b = b->next) {
        if (!journaled(b)) continue;
        auto it = journals.of.find(b);
        if (it == journals.of.end() && !b->text_changed && !b->info_changed) continue;
        journal_rec& j = it != journals.of.end() ? it->second : new_journal(b);
        if (!j.off && !start_afresh(j, b)) give_up(j, b);
    }
}

}  // namespace

void journal_touch(buf_rec* buf, const line_rec* just_linked, const line_rec* just_folded) {
    if (!journaled(buf)) return;
    journals.open_changed = true;
    if (buf == journals.last_touched) return;
    if (journals.of.count(buf)) {
        journals.last_touched = buf;
        return;
    }
    journal_rec& j = new_journal(buf);
    if (!take_layout(j) && !take_base(j, buf, just_linked)) {
        j = journal_rec{};
        j.off = true;
        return;
    }
    // A text held nowhere else, or a file small enough, is journaled whole
    // as it starts.
    if (j.scratch || buf->disk.size <= BASE_LIMIT) append_base(j, buf, just_linked, just_folded);
}

void journal_step(const step_rec& step) {
    size_t from = std::min(journals.step_done, step.changes.size());
    journals.step_done = 0;
    // Told to end: the rescue copies take the text; the journals stay as
    // they are, whole up to the step before. Once a change went unrecorded,
    // the fresh copies take it all.
    bool follow = !ending_requested() && !journals.recopy && !journals.of.empty() && !step.changes.empty();
    if (follow) add_entries(step, from);
    journals.flagged.clear();
    journals.retake = retake_rec{};
}

void journal_lost() {
    // The change that went unrecorded may have been made to lines as read.
    for (buf_rec* b = buf_head; b; b = b->next) b->laid = read_layout{};
    journals.recopy = true;
    journals.step_done = 0;
    journals.flagged.clear();
    journals.retake = retake_rec{};
}

int journal_wait_ms() {
    bool pending = journals.unsynced || journals.recopy || (undo.open && journals.open_changed);
    for (const auto& [buf, j] : journals.of) pending = pending || !j.pending.empty();
    if (!pending) return -1;
    long left = journals.last_sync_ms + 1000 - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

void journal_flush() {
    if (ending_requested()) return;
    // The copies wait for the end of the step that went unrecorded, which
    // may change more.
    if (journals.recopy && !undo.too_big) {
        recopy_all();
        journals.step_done = undo.open ? undo.current.changes.size() : 0;
        if (undo.open) keep_retake(undo.current);
    } else if (!journals.recopy && undo.open && journals.open_changed && !undo.current.changes.empty()) {
        add_entries(undo.current, journals.step_done);
        journals.step_done = undo.current.changes.size();
        keep_retake(undo.current);
    }
    journals.open_changed = false;
    for (auto& [buf, j] : journals.of) write_pending(j, buf);
    if (!journals.unsynced) return;
    for (auto& [buf, j] : journals.of)
        if (j.fd >= 0) fdatasync(j.fd);
    journals.unsynced = false;
    journals.last_sync_ms = now_ms();
}

void journal_flagged(size_t at, line_rec* line) {
    if (!journals.of.empty()) journals.flagged.emplace_back(at, line);
}

void journal_remove(const buf_rec* buf) { remove_journal(buf); }

void journal_remove_all() {
    while (!journals.of.empty()) remove_journal(journals.of.begin()->first);
}

void journal_close_all() {
    for (auto& [buf, j] : journals.of)
        if (j.fd >= 0) close(j.fd);
    journals = journal_state{};
}

// ---- replay ----

namespace {

// A journal's lines while it is replayed: by id, and whether each is in the
// buffer.
struct replay_state {
    buf_rec* buf;
    std::vector<line_rec*> by_id;
    std::vector<char> in_buf;
    uint32_t base_count = 0;
    bool broke = false;      // an entry failed after it began to apply
    bool no_memory = false;  // a line could not be made
    bool info = false;       // folds or relations were replayed
};

line_rec* line_at(const replay_state& r, uint64_t ref, bool in) {
    if (ref == 0 || ref > r.by_id.size()) return nullptr;
    size_t id = ref - 1;
    return r.in_buf[id] == in ? r.by_id[id] : nullptr;
}

void put_flags(buf_rec* buf, line_rec* l, uint64_t flags) {
    replay_flags(buf, l, KEPT_FLAGS, static_cast<uint16_t>(flags & KEPT_FLAGS));
}

// Whether count lines of the main list after fold_line end at last.
bool run_ends_at(const line_rec* fold_line, const line_rec* last, int count) {
    const line_rec* l = fold_line;
    for (int i = 0; i < count && l; ++i) l = l->next;
    return count > 0 && l == last;
}

bool apply_link(replay_state& r, reader& in) {
    uint32_t id = in.id();
    uint64_t after = in.uv();
    int indent = in.num();
    std::string text = in.bytes();
    uint64_t flags = in.uv();
    uint64_t form = in.uv();
    std::string stash = in.bytes();
    if (!in.ok || id != r.by_id.size() || text.size() > INT_MAX) return false;
    line_rec* prev = after ? line_at(r, after, true) : nullptr;
    if (after && !prev) return false;
    read_line read{text.data(), indent, static_cast<int>(text.size()), static_cast<uint32_t>(form & F_STYLE), stash};
    line_rec* l = add_read_line(r.buf, prev, read);
    r.no_memory = !l;
    if (!l) return false;
    put_flags(r.buf, l, flags);
    r.by_id.push_back(l);
    r.in_buf.push_back(1);
    return true;
}

// A line unlinked, then linked again after the line given.
bool apply_move(replay_state& r, reader& in) {
    uint32_t id = in.id();
    uint64_t after = in.uv();
    line_rec* l = in.ok ? line_at(r, uint64_t{id} + 1, true) : nullptr;
    if (!l || (l->flags & L_SNAP)) return false;
    unlink_line(r.buf, l);
    line_rec* prev = after ? line_at(r, after, true) : nullptr;
    if ((after && !prev) || prev == l) return false;
    link_line(r.buf, l, prev);
    return true;
}

// A line unlinked before, linked again as it was.
bool apply_relink(replay_state& r, reader& in) {
    uint32_t id = in.id();
    uint64_t after = in.uv();
    if (!in.ok || id >= r.by_id.size() || r.in_buf[id]) return false;
    line_rec* prev = after ? line_at(r, after, true) : nullptr;
    if (after && !prev) return false;
    link_line(r.buf, r.by_id[id], prev);
    r.in_buf[id] = 1;
    return true;
}

bool apply_fold(replay_state& r, reader& in, op_kind kind) {
    r.info = r.info || kind != OP_UNLINK;
    uint32_t id = in.id();
    line_rec* l = in.ok ? line_at(r, uint64_t{id} + 1, true) : nullptr;
    if (!l) return false;
    if (kind == OP_UNLINK) {
        if (l->flags & L_SNAP) return false;
        unlink_line(r.buf, l);
        r.in_buf[id] = 0;
        return true;
    }
    if (kind == OP_UNFOLD) {
        if (!find_snap(r.buf, l)) return false;
        open_fold(r.buf, l);
        return true;
    }
    if (kind == OP_FOLD_INDENT) {
        snap_rec* rec = find_snap(r.buf, l);
        int indent = in.num();
        if (!rec || !in.ok) return false;
        replay_fold_indent(r.buf, rec, indent);
        return true;
    }
    line_rec* last = line_at(r, in.uv(), true);
    int count = in.num();
    int indent = in.num();
    if (!in.ok || !last || (l->flags & L_SNAP) || !run_ends_at(l, last, count)) return false;
    return fold_run(r.buf, l, last, count, indent, r.buf->snap_cnt);
}

bool apply_flags(replay_state& r, reader& in) {
    uint32_t id = in.id();
    uint64_t flags = in.uv();
    if (!in.ok || id >= r.by_id.size()) return false;
    // A line that has left the buffer never comes back: what it holds is
    // of no account.
    if (r.in_buf[id]) put_flags(r.buf, r.by_id[id], flags);
    return true;
}

// Line l's text spliced in a new record, with its bytes as read kept or given, and room
// to grow as a record moved on typing has.
line_rec* splice_anew(replay_state& r, line_rec* l, size_t from, size_t erased, const std::string& inserted,
                      const std::string* stash) {
    std::string text(l->text(), from);
    text += inserted;
    text.append(l->text() + from + erased, static_cast<size_t>(l->len) - from - erased);
    std::string kept = stash ? *stash : std::string(line_stash(l));
    read_line read{text.data(), l->indent, static_cast<int>(text.size()), l->form & F_STYLE, kept};
    return remake_line(r.buf, l, read, text.size() / 8 + 3);
}

// A change to part of a line: its text, indent and style, and its bytes
// as read, so the line is written as the editor would have written it.
bool apply_text(replay_state& r, reader& in) {
    uint32_t id = in.id();
    int indent = in.num();
    uint64_t from = in.uv(), erased = in.uv();
    std::string inserted = in.bytes();
    uint64_t style = in.uv();
    uint64_t stash_mode = in.uv();
    std::string stash = stash_mode > 1 ? in.span(stash_mode - 1) : std::string();
    if (!in.ok || id >= r.by_id.size() || (style & ~uint64_t{F_STYLE})) return false;
    if (!r.in_buf[id]) return true;
    line_rec* l = r.by_id[id];
    auto len = static_cast<uint64_t>(l->len);
    if (from > len || erased > len - from || len - erased + inserted.size() > INT_MAX) return false;
    if (stash_mode == 1) replay_drop_stash(r.buf, l);
    uint64_t new_len = len - erased + inserted.size();
    if (stash_mode <= 1 && new_len <= line_room(l)) {
        replay_splice(r.buf, l, from, erased, inserted);
    } else {
        l = splice_anew(r, l, from, erased, inserted, stash_mode > 1 ? &stash : nullptr);
        r.no_memory = !l;
        if (!l) return false;
    }
    replay_shape(r.buf, l, indent, static_cast<uint32_t>(style));
    r.by_id[id] = l;
    return true;
}

bool apply_bit(replay_state& r, reader& in) {
    uint32_t id = in.id();
    uint64_t bit_on = in.uv();
    uint64_t count = in.uv();
    line_rec* l = in.ok ? line_at(r, uint64_t{id} + 1, true) : nullptr;
    uint64_t bit = bit_on >> 1;
    if (!l || bit == 0 || (bit & ~uint64_t{KEPT_FLAGS}) || count == 0 || count > INT_MAX) return false;
    auto bits = static_cast<uint16_t>(bit);
    for (uint64_t i = 0; i < count; ++i, l = l->next) {
        if (!l) return false;
        replay_flags(r.buf, l, bits, (bit_on & 1) ? bits : 0);
    }
    return true;
}

bool apply_blok(replay_state& r, reader& in) {
    if (in.uv() == 0) {
        replay_drop_blok(r.buf);
        return in.ok;
    }
    blok_rec k{};
    uint64_t first = in.uv(), last = in.uv();
    k.first_line = line_at(r, first, true);
    k.last_line = line_at(r, last, true);
    k.first_col = in.num();
    k.last_col = in.num();
    k.bloked = in.num();
    k.box = in.num();
    if (!in.ok || (first && !k.first_line) || (last && !k.last_line)) return false;
    put_blok(r.buf, k);
    return true;
}

bool apply_marks(replay_state& r, reader& in) {
    uint64_t n = in.uv();
    std::vector<mark_rec> marks;
    for (uint64_t i = 0; i < n && in.ok; ++i) {
        mark_rec m{};
        m.tag = in.num();
        m.line = line_at(r, in.uv(), true);
        for (int* v : {&m.sx, &m.sy, &m.lnum, &m.scr_top, &m.left_edge, &m.right_edge}) *v = in.num();
        if (!m.line) return false;
        marks.push_back(m);
    }
    if (!in.ok) return false;
    put_marks(r.buf, marks);
    return true;
}

bool apply_relations(replay_state& r, reader& in) {
    r.info = true;
    relations_rec value;
    uint64_t links = in.uv();
    for (uint64_t i = 0; i < links && in.ok; ++i) {
        lrelate_rec l{};
        uint64_t ref = in.uv();
        l.line = line_at(r, ref, true);
        std::string name = in.bytes();
        l.target_file = get_file_index(name.c_str());
        l.target_lnum = in.num();
        l.lnum = in.num();
        l.link_id = in.num();
        if (ref && !l.line) return false;
        value.links.push_back(l);
    }
    uint64_t words = in.uv();
    for (uint64_t i = 0; i < words && in.ok; ++i) {
        wrelate_rec w{};
        uint64_t ref = in.uv();
        w.line = line_at(r, ref, true);
        w.target_lnum = in.num();
        w.lnum = in.num();
        w.word = in.bytes();
        if (ref && !w.line) return false;
        value.words.push_back(w);
    }
    if (!in.ok) return false;
    put_relations(r.buf, value);
    return true;
}

bool apply_op(replay_state& r, reader& in) {
    auto kind = static_cast<op_kind>(static_cast<unsigned char>(in.s[in.at++]));
    switch (kind) {
        case OP_LINK: return apply_link(r, in);
        case OP_RELINK: return apply_relink(r, in);
        case OP_MOVE: return apply_move(r, in);
        case OP_UNLINK:
        case OP_FOLD:
        case OP_UNFOLD:
        case OP_FOLD_INDENT: return apply_fold(r, in, kind);
        case OP_TEXT: return apply_text(r, in);
        case OP_FLAGS: return apply_flags(r, in);
        case OP_BLOK: return apply_blok(r, in);
        case OP_MARKS: return apply_marks(r, in);
        case OP_RELATIONS: return apply_relations(r, in);
        case OP_BIT: return apply_bit(r, in);
        case OP_BASE:
        case OP_COPY: return true;
    }
    return false;
}

// A journal read front to back in pieces, so a journal of any size costs
// no more memory than the entry being read.
struct journal_in {
    int fd;
    int64_t size;       // the file's size when it was opened
    int64_t at = 0;     // the offset of the next byte taken
    std::string piece;  // bytes read ahead
    size_t used = 0;    // of piece, taken already

    journal_in(int from_fd, int64_t file_size, int64_t offset = 0) : fd(from_fd), size(file_size), at(offset) {}
    bool refill() {
        piece.resize(size_t{1} << 20);
        used = 0;
        for (;;) {
            ssize_t r = read(fd, piece.data(), piece.size());
            if (r < 0 && errno == EINTR) continue;
            piece.resize(r > 0 ? static_cast<size_t>(r) : 0);
            return r > 0;
        }
    }
    // The next n bytes, appended to out and hashed into hash (either may be
    // none); false when the file ends or cannot be read before them.
    bool take(size_t n, std::string* out, uint32_t* hash) {
        while (n > 0) {
            if (used == piece.size() && !refill()) return false;
            size_t k = std::min(n, piece.size() - used);
            const char* p = piece.data() + used;
            if (out) out->append(p, k);
            if (hash) *hash = fnv32(p, k, *hash);
            used += k;
            at += static_cast<int64_t>(k);
            n -= k;
        }
        return true;
    }
};

// A header names a file: far less than this.
constexpr uint32_t HEADER_MAX = 1 << 16;

// The header at the journal's start, as written, into bytes; false when it
// is damaged.
bool take_header(journal_in& in, header_rec& h, std::string& bytes) {
    bytes.clear();
    if (!in.take(MAGIC_LEN + 8, &bytes, nullptr) || bytes.compare(0, MAGIC_LEN, MAGIC) != 0) return false;
    uint32_t len = get_u32(bytes, MAGIC_LEN);
    return len <= HEADER_MAX && in.take(len, &bytes, nullptr) && parse_header(bytes, h) == bytes.size();
}

// The next entry's length and hash as its first 8 bytes give them; false
// when they are torn, or name more bytes than the file has.
bool take_entry_head(journal_in& in, uint32_t& len, uint32_t& hash) {
    std::string head;
    if (!in.take(8, &head, nullptr)) return false;
    len = get_u32(head, 0);
    hash = get_u32(head, 4);
    return len > 0 && len <= in.size - in.at;
}

// The next entry, whole and checked, into body.
bool take_entry(journal_in& in, std::string& body) {
    uint32_t len = 0, want = 0, hash = 2166136261u;
    if (!take_entry_head(in, len, want)) return false;
    body.clear();
    body.reserve(len);
    return in.take(len, &body, &hash) && hash == want;
}

// Memory this process may still take: what the system has available, and
// what its address-space limit leaves it.
uint64_t memory_to_spare() {
    uint64_t spare = std::numeric_limits<uint64_t>::max();
    auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    FILE* info = std::fopen("/proc/meminfo", "re");
    unsigned long long kb = 0;
    char line[256];
    while (info && std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) spare = kb * 1024;
    if (info) std::fclose(info);
    long free_pages = sysconf(_SC_AVPHYS_PAGES);
    if (spare == std::numeric_limits<uint64_t>::max() && free_pages > 0) spare = static_cast<uint64_t>(free_pages) * page;
    struct rlimit lim {};
    if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return spare;
    unsigned long long used_pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm && std::fscanf(statm, "%llu", &used_pages) != 1) used_pages = 0;
    if (statm) std::fclose(statm);
    uint64_t used = used_pages * page;
    return std::min<uint64_t>(spare, lim.rlim_cur > used ? lim.rlim_cur - used : 0);
}

}  // namespace

journal_scan scan_journal(int fd, int64_t size) {
    journal_scan s;
    journal_in in{fd, size};
    s.header_ok = take_header(in, s.h, s.header);
    if (!s.header_ok) return s;
    s.first = s.good = in.at;
    uint64_t spare = memory_to_spare();
    while (in.at < size) {
        uint32_t len = 0, want = 0, hash = 2166136261u;
        if (!take_entry_head(in, len, want)) break;
        // Replaying holds the entry whole, and the text it builds beside it.
        if (uint64_t{len} * 2 > spare) {
            s.too_big = true;
            return s;
        }
        std::string op;
        if (!in.take(1, &op, &hash) || !in.take(len - 1, nullptr, &hash) || hash != want) break;
        if (s.good == s.first) {
            auto kind = static_cast<op_kind>(static_cast<unsigned char>(op[0]));
            if (kind == OP_BASE || kind == OP_COPY) s.starts = kind;
            s.after_first = in.at;
        }
        s.good = in.at;
    }
    s.torn = s.good < size;
    return s;
}

namespace {

// The entry in body applied: false when it cannot be (then what it applied
// before failing stays).
bool apply_entry(replay_state& r, const std::string& body) {
    reader in{body, 0, body.size()};
    while (in.at < in.end) {
        if (apply_op(r, in) && in.ok) continue;
        r.broke = true;
        return false;
    }
    return true;
}

// The replayed journal, open and locked, becomes buf's journal, appended to
// from its last whole entry.
void adopt(const replay_state& r, journal_file taken, const std::string& header, int64_t good_bytes) {
    journal_rec j;
    j.path = taken.path;
    j.fd = taken.fd;
    j.header = header;
    j.size = good_bytes;
    if (j.fd < 0 || ftruncate(j.fd, static_cast<off_t>(good_bytes)) != 0 || lseek(j.fd, 0, SEEK_END) < 0) {
        if (j.fd >= 0) close(j.fd);
        j = journal_rec{};
        j.off = true;
        journals.of[r.buf] = std::move(j);
        tell_unprotected("The changes of " + journal_buffer_name(r.buf) + " are unprotected until it is saved: " +
                         journal_said(taken.path, "cannot be written on"));
        return;
    }
    r.buf->laid = read_layout{};
    uint32_t id = 0;
    j.base.lines.reserve(r.base_count);
    for (; id < r.base_count; ++id) j.base.lines.push_back(r.in_buf[id] ? r.by_id[id] : nullptr);
    index_base(j.base);
    for (; id < r.by_id.size(); ++id)
        if (r.in_buf[id]) j.ids.put(r.by_id[id], id);
    j.next_id = static_cast<uint32_t>(r.by_id.size());
    journals.of[r.buf] = std::move(j);
}

// Replays the entries from `from` to `good` (as far as they are whole).
replay_result replay_entries(replay_state& r, int fd, const journal_scan& scan, int64_t from) {
    replay_result out;
    out.good_bytes = from;
    journal_in in{fd, scan.good, from};
    std::string body;
    try {
        if (lseek(fd, from, SEEK_SET) < 0) r.broke = true;
        while (!r.broke && in.at < scan.good) {
            if (!take_entry(in, body) || !apply_entry(r, body)) break;
            out.good_bytes = in.at;
            ++out.steps;
        }
    } catch (const std::bad_alloc&) {
        r.no_memory = r.broke = true;
    }
    out.torn = scan.torn || out.good_bytes < scan.good;
    out.no_memory = r.no_memory;
    // Lines the replay took out are freed, unless a half-applied entry may
    // still name them.
    for (size_t id = 0; id < r.by_id.size() && !r.broke; ++id)
        if (!r.in_buf[id]) free_line(r.by_id[id]);
    return out;
}

// Whether buf, written as a save would write it, gives the file the header
// names: the bytes hashed as the header's hash was.
bool writes_as(buf_rec* buf, const header_rec& h) {
    sink out;
    relate_index none;
    walk_written(whole_buffer(buf), &out, none);
    return static_cast<int64_t>(out.used) == h.size && content_hash(out.buf.data(), out.used) == h.hash;
}

// A replayed buffer is changed as far as what it would write differs from
// its file, or its folds or relations were replayed.
void mark_changed(replay_state& r, const replay_result& got, const header_rec& h) {
    if (got.steps == 0) return;
    bool differs = !writes_as(r.buf, h);
    r.buf->text_changed = differs;
    r.buf->info_changed = differs || r.info;
}

}  // namespace

bool peek_header(const std::string& path, header_rec& h) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[4096];
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return n > 0 && parse_header(std::string(head, static_cast<size_t>(n)), h) > 0;
}

std::vector<std::string> journals_of_file(const std::string& path) {
    std::vector<std::string> found;
    for (const std::string& stem : file_stems(path, false)) add_slots(stem, found);
    std::vector<std::pair<timespec, std::string>> dated;
    for (const std::string& jp : found) {
        struct stat st {};
        lstat(jp.c_str(), &st);
        dated.emplace_back(st.st_mtim, jp);
    }
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec > b.first.tv_sec;
        if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec > b.first.tv_nsec;
        return a.second < b.second;
    });
    std::vector<std::string> out;
    for (auto& [when, jp] : dated) out.push_back(std::move(jp));
    return out;
}

bool journal_at_once(buf_rec* buf) {
    journal_touch(buf, nullptr);
    journal_rec* j = journal_of(buf);
    if (j) write_pending(*j, buf);
    j = journal_of(buf);
    return j && j->fd >= 0 && fdatasync(j->fd) == 0;
}

replay_result replay_onto_read(buf_rec* buf, journal_file& file, const journal_scan& scan) {
    replay_state r{buf, {}, {}, 0, false, false, false};
    int64_t from = scan.first;
    if (scan.starts == OP_COPY) {
        free_contents(buf);
    } else {
        walk_text(buf, [&](const line_rec* l) {
            r.by_id.push_back(const_cast<line_rec*>(l));
            return true;
        });
        r.base_count = static_cast<uint32_t>(r.by_id.size());
        r.in_buf.assign(r.by_id.size(), 1);
        // The file as read is the text at the start: its copy is passed over.
        if (scan.starts == OP_BASE) from = scan.after_first;
    }
    replay_result out = replay_entries(r, file.fd, scan, from);
    mark_changed(r, out, scan.h);
    if (scan.starts == OP_COPY) out.steps = std::max(out.steps - 1, 0);
    // Out of memory, the journal is kept whole for another try.
    if (out.no_memory) return out;
    adopt(r, file, scan.header, out.good_bytes);
    file.fd = -1;
    return out;
}

replay_result replay_into(buf_rec* buf, int fd, const journal_scan& scan) {
    replay_state r{buf, {}, {}, 0, false, false, false};
    return replay_entries(r, fd, scan, scan.first);
}
