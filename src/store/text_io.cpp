// The text reader and writer. The reader converts a file chunk by chunk,
// the common bytes in runs and every other byte through one function that
// holds every rule. The writer gives back each line's bytes as read while
// they still read as its text, else writes it in its own style.
#include "text_io.h"

#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "journal.h"
#include "prefault.h"
#include "snap_records.h"
#include "store.h"

namespace {

int next_tab_stop(int col) { return (col / TAB_WIDTH + 1) * TAB_WIDTH; }


constexpr int MAX_INDENT = 255;
constexpr int CHUNK = sizeof fio.buffer;
constexpr const char* WARN_INDENT = "Warning. Limiting line to 255 leading spaces";

// One leading blank or tab. While tabs come before blanks their counts say
// what they were; from a tab after a blank on, the bytes themselves are kept.
void note_lead(reader& r, char c) {
    if (c == '\t' && r.lead_blanks > 0 && !r.lead_mixed) {
        r.lead_mixed = true;
        r.lead_bytes.assign(static_cast<size_t>(r.lead_tabs), '\t').append(static_cast<size_t>(r.lead_blanks), ' ');
    }
    if (r.lead_mixed) r.lead_bytes += c;
    ++(c == '\t' ? r.lead_tabs : r.lead_blanks);
}

bool any_lead(const reader& r) { return r.lead_tabs + r.lead_blanks > 0; }

// The line is kept as read from the byte being taken on: what came before it
// is its leading blanks and tabs and its text so far, byte for byte.
void start_raw(reader& r) {
    if (r.keep_raw) return;
    r.keep_raw = true;
    if (r.lead_mixed)
        r.raw = r.lead_bytes;
    else
        r.raw.assign(static_cast<size_t>(r.lead_tabs), '\t').append(static_cast<size_t>(r.lead_blanks), ' ');
    r.raw.append(fio.fb.data(), static_cast<size_t>(fio.num_chars));
    r.raw_from = r.pos;
}

// The indentation style of leading blanks and tabs.
uint32_t lead_form(int tabs, int blanks) { return tabs > 0 ? F_TABS : blanks > 0 ? F_BLANKS : 0; }

// The style of the leading blanks and tabs read, counted for the style most
// of the file uses.
uint32_t lead_style(reader& r, int tabs, int blanks) {
    r.tab_lines += tabs > 0;
    r.blank_lines += tabs == 0 && blanks > 0;
    return lead_form(tabs, blanks);
}

// The style would not write the leading blanks and tabs back as they were:
// tabs, then fewer than 8 blanks; or blanks alone.
bool lead_odd(const reader& r) { return r.lead_mixed || (r.lead_tabs > 0 && r.lead_blanks >= 8); }

// The bytes as read of a line that keeps them. Bytes kept from the chunks
// end in the CR of a CR LF end, which goes; a line kept only for its
// leading blanks and tabs is its lead and text.
void finish_raw(reader& r, bool crlf, bool ended) {
    if (r.keep_raw && ended) {
        r.raw.append(r.chunk + r.raw_from, r.pos - r.raw_from);
        if (crlf) r.raw.pop_back();
    }
    start_raw(r);
}

// A last line without a line end ends as the line before it, if any.
bool ends_crlf(const reader& r, bool crlf, bool ended) {
    if (ended) return crlf;
    return r.cur ? (r.cur->form & F_CRLF) != 0 : r.buf->crlf != 0;
}

// A line was made: the next one follows it.
void took_line(reader& r, line_rec* line) {
    r.cur = line;
    if (r.new_buffer) lay_line(r.layout, line);
}

void close_line(reader& r, bool crlf, bool ended) {
    uint32_t form = lead_style(r, r.lead_tabs, r.lead_blanks) | (ends_crlf(r, crlf, ended) ? F_CRLF : 0);
    bool raw = r.keep_raw || lead_odd(r);
    if (raw) finish_raw(r, crlf, ended);
    std::string_view stash = raw ? std::string_view(r.raw) : std::string_view();
    line_rec* line = add_read_line(r.buf, r.cur, {fio.fb.data(), r.indent, fio.num_chars, form, stash});
    if (!line) {
        r.stopped = true;
        return;
    }
    took_line(r, line);
    r.leading = true;
    r.indent = 0;
    r.lead_tabs = r.lead_blanks = 0;
    r.lead_mixed = false;
    r.raw_from = r.pos + 1;
    fio.num_chars = 0;
    if (!raw) return;
    r.keep_raw = false;
    r.raw.clear();
}

void note_line_end(reader& r, char before_lf) {
    if (!r.track_crlf) return;
    r.buf->crlf = before_lf == '\r';
    r.track_crlf = false;
}

// Room for n more bytes of text behind the first num_chars; they count as
// text at once.
char* text_room(int n) {
    size_t wanted = static_cast<size_t>(fio.num_chars) + static_cast<size_t>(n);
    if (wanted > fio.fb.size()) fio.fb.resize(std::max(wanted, fio.fb.size() * 2));
    char* at = fio.fb.data() + fio.num_chars;
    fio.num_chars += n;
    return at;
}

// A tab in the text: spaces to the next tab stop.
void store_tab(reader& r) {
    start_raw(r);
    int col = r.indent + fio.num_chars;
    int n = next_tab_stop(col) - col;
    std::memset(text_room(n), ' ', static_cast<size_t>(n));
}

// A warning of the read waits for a key, which asks for the next one; a key
// that asks for no more (Escape) quiets every further warning of this read.
// A file of a megabyte of tabs would otherwise take a key for every line.
void read_warning(reader& r, const char* text) {
    if (r.quiet) return;
    if (report_failure(text, 1)) r.quiet = true;
}

// One byte of the file other than a line feed. Leading blanks and tabs past
// the indent limit, and all after them, are text.
void take_byte(reader& r, unsigned char c) {
    if (r.leading) {
        if (c == ' ' || c == '\t') {
            int next = c == ' ' ? r.indent + 1 : next_tab_stop(r.indent);
            if (next <= MAX_INDENT) {
                r.indent = next;
                note_lead(r, static_cast<char>(c));
                return;
            }
            r.indent = MAX_INDENT;
            start_raw(r);
            read_warning(r, WARN_INDENT);
        }
        r.leading = false;
    }
    if (c == '\t') {
        store_tab(r);
        return;
    }
    *text_room(1) = static_cast<char>(c);
}

// A byte that is stored as it is: none of tab, line feed, carriage return or
// the rarer control bytes below them, which take_byte must see.
bool is_plain(char c) { return static_cast<unsigned char>(c) > 13; }

// The bytes of w that are not plain, as their high bits. A borrow can mark a
// byte wrongly only above one truly marked, so the lowest mark is exact.
uint64_t low_bytes(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    return (w - ones * 14) & ~w & highs;
}

#if defined(__SSE2__)
// The bytes of the sixteen at p that are not plain, as 0xff.
__m128i low_lanes(const char* p) {
    const __m128i highest_low = _mm_set1_epi8(13);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_cmpeq_epi8(_mm_max_epu8(v, highest_low), highest_low);
}

unsigned lane_mask(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
#endif

// The length of the run of plain bytes at p (at most n), looked at 32, 16
// or eight at a time where it can.
int plain_run(const char* p, int n) {
    int j = 0;
#if defined(__SSE2__)
    for (; j + 32 <= n; j += 32) {
        __m128i first = low_lanes(p + j), second = low_lanes(p + j + 16);
        if (lane_mask(_mm_or_si128(first, second)) == 0) continue;
        return j + std::countr_zero(lane_mask(first) | lane_mask(second) << 16);
    }
    if (j + 16 <= n) {
        if (unsigned low = lane_mask(low_lanes(p + j))) return j + std::countr_zero(low);
        j += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (uint64_t w; j + 8 <= n; j += 8) {
            std::memcpy(&w, p + j, 8);
            if (uint64_t low = low_bytes(w)) return j + std::countr_zero(low) / 8;
        }
    }
    while (j < n && is_plain(p[j])) ++j;
    return j;
}

// The length of the run of bytes c at p (at most n), sixteen or eight at a
// time where it can.
int run_of(const char* p, int n, char c) {
    int j = 0;
#if defined(__SSE2__)
    const __m128i all_c16 = _mm_set1_epi8(c);
    for (; j + 16 <= n; j += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        auto other = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, all_c16)) & 0xffff);
        if (other) return j + std::countr_zero(other);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t all_c = 0x0101010101010101ull * static_cast<unsigned char>(c);
        for (uint64_t w; j + 8 <= n; j += 8) {
            std::memcpy(&w, p + j, 8);
            if (uint64_t other = w ^ all_c) return j + std::countr_zero(other) / 8;
        }
    }
    while (j < n && p[j] == c) ++j;
    return j;
}

// Copies the run of plain text bytes at p (at most n) into fb; its length.
int copy_text_run(const char* p, int n) {
    int j = plain_run(p, n);
    if (j > 0) std::memcpy(text_room(j), p, static_cast<size_t>(j));
    return j;
}

// The rest of the chunk joins the hash, its last bytes one by one.
void hash_rest(reader& r, int n) {
    if (r.new_buffer) r.hash = content_hash(r.chunk + r.hashed, static_cast<size_t>(n - r.hashed), r.hash);
}

// The plain lines' bytes join the hash in steps of this many, each whole
// rounds of its four words: the loop is entered once every line or so.
constexpr int HASH_STEP = 64;

// Nothing of the next line has been taken yet.
bool at_line_start(const reader& r) { return r.leading && !any_lead(r) && !r.keep_raw; }

// A line's leading tabs, the blanks after them, and where the plain run of
// its text ends (the first byte that is not plain, or the end of the chunk).
struct line_shape {
    int tabs = 0;
    int blanks = 0;
    int end = 0;
};

// The shape of the line at p (at most left bytes). Where the lead is shorter
// than sixteen bytes one look at them gives all three; else the runs do.
line_shape shape_of(const char* p, int left) {
#if defined(__SSE2__)
    if (left >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned tab = lane_mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        unsigned blank = lane_mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
        unsigned low = lane_mask(low_lanes(p));
        int tabs = std::countr_one(tab);
        int blanks = std::countr_one(blank >> tabs);
        int text = tabs + blanks;
        if (text < 16) {
            unsigned after = low >> text;
            int end = after ? text + std::countr_zero(after) : 16 + plain_run(p + 16, left - 16);
            return {tabs, blanks, end};
        }
    }
#endif
    int tabs = run_of(p, left, '\t');
    int blanks = run_of(p + tabs, left - tabs, ' ');
    int text = tabs + blanks;
    return {tabs, blanks, text + plain_run(p + text, left - text)};
}

// The line feed that ends a plain run at end, alone or after a carriage
// return, inside the chunk; -1 when the run ends otherwise.
int plain_line_feed(const char* p, int end, int left) {
    if (end < left && p[end] == '\n') return end;
    if (end + 1 < left && p[end] == '\r' && p[end + 1] == '\n') return end + 1;
    return -1;
}

// Plain lines are taken whole, straight from the chunk: tabs, then blanks the
// style writes back as they were (fewer than 8 after tabs, none past the
// indent limit), then text of plain bytes only, ended inside the chunk by a
// line feed or CR LF. Each gives the record take_byte and close_line would
// make of it. A new buffer's hash takes the chunk's whole words line by
// line, so its chain of multiplies runs beside the scanning instead of in a
// pass of its own. The chunk position after the last line taken (r.stopped
// set when a record could not be made).
int take_plain_lines(reader& r, int at, int n) {
    const char* chunk = r.chunk;
    uint64_t hash = r.hash;
    int hashed = r.hashed;
    int tab_lines = 0, blank_lines = 0;
    while (at < n) {
        const char* p = chunk + at;
        int left = n - at;
        line_shape s = shape_of(p, left);
        if (s.tabs > 0 ? s.blanks >= 8 || s.tabs > MAX_INDENT / 8 : s.blanks > MAX_INDENT) break;
        int lf = plain_line_feed(p, s.end, left);
        if (lf < 0) break;
        char before = at + lf > 0 ? chunk[at + lf - 1] : r.last_of_chunk;
        note_line_end(r, before);
        tab_lines += s.tabs > 0;
        blank_lines += s.tabs == 0 && s.blanks > 0;
        uint32_t form = lead_form(s.tabs, s.blanks) | (before == '\r' ? F_CRLF : 0);
        int text = s.tabs + s.blanks;
        line_rec* line = append_read_line(r.buf, p + text, s.tabs * 8 + s.blanks, s.end - text, form);
        if (!line) {
            r.stopped = true;
            break;
        }
        took_line(r, line);
        at += lf + 1;
        int to = at & ~(HASH_STEP - 1);
        if (!r.new_buffer || to - hashed < HASH_STEP) continue;
        hash = content_hash_words(chunk + hashed, static_cast<size_t>(to - hashed) / 8, hash);
        hashed = to;
    }
    r.hash = hash;
    r.hashed = hashed;
    r.tab_lines += tab_lines;
    r.blank_lines += blank_lines;
    return at;
}

// Counts the leading blanks at p while no single one can pass the indent
// limit; the number taken. A plain text byte after them ends the leading
// blanks at once, so the text run can take it. While tabs come before
// blanks, their counts are all that is kept.
int count_blank_run(reader& r, const char* p, int n) {
    int indent = r.indent, tabs = 0;
    bool tab_after_blank = false;
    int j = 0;
    for (; j < n && indent < MAX_INDENT - 7; ++j) {
        if (p[j] == ' ') {
            ++indent;
        } else if (p[j] == '\t') {
            indent = next_tab_stop(indent);
            tab_after_blank |= j > tabs;
            ++tabs;
        } else {
            if (is_plain(p[j])) r.leading = false;
            break;
        }
    }
    r.indent = indent;
    if (r.lead_mixed || tab_after_blank || (tabs > 0 && r.lead_blanks > 0)) {
        for (int k = 0; k < j; ++k) note_lead(r, p[k]);
    } else {
        r.lead_tabs += tabs;
        r.lead_blanks += j - tabs;
    }
    return j;
}

// A carriage return left at the end of the last chunk: dropped when the
// next byte is a line feed, else it is text.
void settle_pending_cr(reader& r, const char* p, int n) {
    if (!r.pending_cr) return;
    r.pending_cr = false;
    if (n > 0 && p[0] == '\n') return;
    take_byte(r, '\r');
}

// The common bytes go through the runs above; the byte each run stops at
// goes through take_byte, which holds every rule. Only the carriage return
// of a CR LF line end is dropped; any other one is a character of the line.
void convert_chunk(reader& r, const char* p, int n) {
    r.chunk = p;
    r.raw_from = 0;
    r.hashed = 0;
    settle_pending_cr(r, p, n);
    int i = 0;
    while (i < n && !r.stopped) {
        if (r.direct && at_line_start(r)) {
            i = take_plain_lines(r, i, n);
            if (r.stopped || i == n) continue;
        }
        if (r.leading) i += count_blank_run(r, p + i, n - i);
        if (!r.leading) i += copy_text_run(p + i, n - i);
        if (i == n) break;
        if (p[i] == '\r' && (i + 1 == n || p[i + 1] == '\n')) {
            r.pending_cr = i + 1 == n;
            ++i;
            continue;
        }
        r.pos = i;
        if (p[i] == '\n') {
            char before = i > 0 ? p[i - 1] : r.last_of_chunk;
            note_line_end(r, before);
            close_line(r, before == '\r', true);
        } else {
            take_byte(r, static_cast<unsigned char>(p[i]));
        }
        ++i;
    }
    if (r.keep_raw && !r.stopped) r.raw.append(p + r.raw_from, static_cast<size_t>(n - r.raw_from));
    hash_rest(r, n);
    if (n > 0) r.last_of_chunk = p[n - 1];
}

// Fills fio.buffer as far as the file allows; the byte count, or -1 on error.
int read_chunk(int fd) {
    int got = 0;
    while (got < CHUNK) {
        ssize_t n = read(fd, fio.buffer + got, CHUNK - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<int>(n);
    }
    return got;
}

// A dot for every 16384 bytes read, and one for the last, short chunk: the
// progress the user knows, whatever the chunks' size. One write for them all.
void show_progress(int got) {
    constexpr int DOT_BYTES = 16384;
    static_assert(CHUNK % DOT_BYTES == 0);
    char dots[CHUNK / DOT_BYTES + 1] = {};
    std::memset(dots, '.', static_cast<size_t>(got / DOT_BYTES + (got < CHUNK ? 1 : 0)));
    report_progress(dots);
}

// A new buffer's file read whole keeps its hash for the journal's header,
// with the stamp it was read under. Only a file last changed a while before
// the read: a write of ours then always gives it another time, so the hash
// is never taken for bytes written since.
void keep_hash(reader& r, bool ok) {
    constexpr int64_t SETTLED_SEC = 2;
    r.buf->hashed_disk = {};
    const disk_stamp& d = r.buf->disk;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (!ok || r.stopped || !d.known || !d.exists || d.mtime_sec > now.tv_sec - SETTLED_SEC) return;
    r.buf->hashed_disk = d;
    r.buf->read_hash = r.hash;
}

// A new buffer read whole keeps where its lines were made, while they are
// all it holds.
void keep_layout(reader& r, bool ok) {
    r.buf->laid = read_layout{};
    if (!ok || r.stopped || r.layout.units.size() != static_cast<size_t>(r.buf->line_cnt)) return;
    sort_layout(r.layout);
    r.buf->laid = std::move(r.layout);
}

}  // namespace

// Converts the whole file; false when a read failed. Bytes after the last
// line feed make a last line of their own (a Ctrl-Z there is text like any
// other byte); a file ending in a line feed gets no empty line after it.
bool convert_file(int fd, reader& r) {
    fio.num_chars = 0;
    r.hash = CONTENT_HASH_START;
    prefault_scope helper;
    r.direct = r.whole_lines && r.cur == r.buf->last_line && appends_unrecorded(r.buf);
    bool ok = true;
    for (;;) {
        // Told to end, the editor stops reading (a file that keeps growing
        // would hold it for ever): the read is incomplete, as after a fault.
        if (ending_requested()) {
            errno = EINTR;
            ok = false;
            break;
        }
        int got = read_chunk(fd);
        if (got < 0) {
            ok = false;
            break;
        }
        show_progress(got);
        convert_chunk(r, fio.buffer, got);
        if (r.stopped || got < CHUNK) break;
    }
    if (ok && !r.stopped) settle_pending_cr(r, nullptr, 0);
    bool unended = ok && !r.stopped && (any_lead(r) || fio.num_chars > 0);
    if (unended) close_line(r, false, false);
    if (r.new_buffer) {
        r.buf->unended = unended;
        r.buf->tabbed = r.tab_lines > r.blank_lines;
        keep_hash(r, ok);
        keep_layout(r, ok);
    }
    fio.num_chars = 0;
    if (fio.fb.size() > CHUNK) std::string().swap(fio.fb);
    return ok;
}

// ---- the optimized line ----

// Runs of spaces outside quotes that end at a tab stop become tabs, scanning
// from the end of the text so that quote states start off there.
std::string optimize_line(int indent, const char* text, int len) {
    while (len > 0 && text[len - 1] == ' ') --len;
    if (len == 0) return {};
    std::string rev;
    bool in_single = false, in_double = false;
    for (int p = len - 1; p >= 0; --p) {
        char c = text[p];
        int col = indent + p;
        if (c != ' ' || in_single || in_double) {
            if (c == '\'') in_single = !in_single;
            if (c == '"') in_double = !in_double;
            rev += c;
        } else if (col % 8 != 7 || p == 0 || text[p - 1] != ' ') {
            rev += ' ';
        } else {
            int q = p;
            while (q > 0 && (indent + q) % 8 != 0 && text[q - 1] == ' ') --q;
            rev += '\t';
            p = q;
        }
    }
    std::string out(static_cast<size_t>(indent / 8), '\t');
    if (rev.back() != '\t') out.append(static_cast<size_t>(indent % 8), ' ');
    out.append(rev.rbegin(), rev.rend());
    return out;
}

// ---- writing lines ----

relate_index index_relations(buf_rec* buf) {
    relate_index idx;
    for (lrelate_rec* r = buf->first_lrelate; r; r = r->next)
        if (r->line) idx.lnums[r->line].push_back(&r->lnum);
    for (wrelate_rec* w = buf->first_wrelate; w; w = w->next)
        if (w->line) idx.lnums[w->line].push_back(&w->lnum);
    return idx;
}

namespace {

// True while the bytes as read still give the line's indent and text by the
// reader's rules, so writing them back changes nothing the user did.
bool stash_holds(std::string_view raw, const line_rec* l) {
    int indent = 0;
    size_t i = 0;
    for (; i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'); ++i) {
        int next = raw[i] == ' ' ? indent + 1 : next_tab_stop(indent);
        if (next > MAX_INDENT) {
            indent = MAX_INDENT;
            break;
        }
        indent = next;
    }
    if (indent != l->indent) return false;
    int t = 0;
    for (; i < raw.size(); ++i) {
        int n = raw[i] == '\t' ? next_tab_stop(indent + t) - (indent + t) : 1;
        char c = raw[i] == '\t' ? ' ' : raw[i];
        if (t + n > l->len) return false;
        for (int k = 0; k < n; ++k, ++t)
            if (l->text()[t] != c) return false;
    }
    return t == l->len;
}

bool tab_indented(const line_rec* l, const buf_rec* buf) {
    if (l->form & F_TABS) return true;
    if (l->form & F_BLANKS) return false;
    return buf->tabbed != 0;
}

// Tabs to the last tab stop, then blanks.
void put_tab_indent(sink& out, int indent) {
    std::memset(out.room(static_cast<size_t>(indent / 8)), '\t', static_cast<size_t>(indent / 8));
    out.put_blanks(static_cast<size_t>(indent % 8));
}

void put_body(sink& out, const line_rec* l, const text_walk& w) {
    if (w.style == line_style::optimized) {
        out.put(optimize_line(l->indent, l->text(), l->len));
        return;
    }
    if ((l->form & F_STASH) && w.style == line_style::as_read) {
        std::string_view raw = line_stash(l);
        if (stash_holds(raw, l)) {
            out.put(raw.data(), raw.size());
            return;
        }
    }
    if (w.style == line_style::as_read && tab_indented(l, w.buf))
        put_tab_indent(out, l->indent);
    else
        out.put_blanks(static_cast<size_t>(l->indent));
    out.put(l->text(), static_cast<size_t>(l->len));
}

// The file's last line goes without a line feed when it was read so.
void put_line(sink& out, const line_rec* l, const text_walk& w, bool last) {
    put_body(out, l, w);
    if (last && w.buf->unended) return;
    if (l->form & F_CRLF)
        out.put("\r\n", 2);
    else
        out.put("\n", 1);
}

}  // namespace

// Walks the written lines in text order: writes each (unless out is none),
// numbers the relations of each related line and records each fold in the
// scratch record. The number of lines walked.
int walk_written(const text_walk& w, sink* out, relate_index& rel) {
    int counter = 0;
    for (line_rec* l = w.first; l && l != w.end; ++counter) {
        if (l->flags & L_RELATE) {
            auto it = rel.lnums.find(l);
            if (it != rel.lnums.end())
                for (int* lnum : it->second) *lnum = counter;
            rel.met.insert(l);
        }
        line_rec* next = (l->flags & L_SNAP) ? t_unsnap(w.buf, l, counter) : l->next;
        if (out) put_line(*out, l, w, !next);
        l = next;
    }
    return counter;
}

text_walk whole_buffer(buf_rec* buf) {
    text_walk w;
    w.buf = buf;
    w.first = buf->first_line;
    return w;
}

// Lines a walk would write, in text order, hidden ones included.
int lines_in(const text_walk& w) {
    int n = 0;
    for (const line_rec* l = w.first; l && l != w.end; ++n) {
        const snap_rec* fold = (l->flags & L_SNAP) ? find_snap(w.buf, l) : nullptr;
        l = fold ? fold->first_hidden : l->next;
    }
    return n;
}
