// The terminal layer: geometry, the one output buffer, the screen operations
// in ECMA-48 sequences, the glyphs that keep text bytes off the wire, and the
// decoder that turns the tty's input bytes into the editor's key codes.
#include "terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cell_widths.h"
#include "input.h"
#include "port.h"
#include "records.h"
#include "view.h"

terminal_state term;
idle_work idle;

namespace {

// Whether the exit hook is registered: a fact about the process, not editing
// state, so a reset of the editing state must not forget it.
bool exit_hook_registered = false;

constexpr char SGR_RESET[] = "\x1b[0m";
constexpr char SGR_REVERSE[] = "\x1b[7m";
// The text highlights by kind (HL_PLAIN .. HL_BLOK_FOLD). Without colour a
// region keeps reverse video and a fold line is underlined, so the two never
// look alike; a fold line's columns in a region are the region's, underlined.
constexpr const char* HIGHLIGHT_COLOUR[] = {SGR_RESET, "\x1b[7;43m", "\x1b[7;46m", "\x1b[4;7;46m"};
constexpr const char* HIGHLIGHT_MONO[] = {SGR_RESET, "\x1b[4m", SGR_REVERSE, "\x1b[4;7m"};

constexpr int DEFAULT_ROWS = 25;  // when the terminal reports no size
constexpr int DEFAULT_COLS = 80;
constexpr char TOO_SMALL[] = "Terminal too small";
constexpr char NO_TTY[] =
    "plissed: no terminal to edit on (input or output is redirected, and no /dev/tty)\n";

constexpr int ESC_WAIT_MS = 50;   // a lone ESC against the start of a sequence
constexpr int PASTE_WAIT_MS = 1000;  // a paste whose end never comes ends here
constexpr char PASTE_END[] = "\x1b[201~";
constexpr int MAX_SEQUENCE = 32;  // longer "sequences" are noise
constexpr size_t FLUSH_AT = 1 << 16;

// Code page 437 glyphs of the bytes that are not printable ASCII.
// clang-format off
constexpr char32_t cp437_low[32] = {
    0x0020, 0x263a, 0x263b, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25d8, 0x25cb, 0x25d9, 0x2642, 0x2640, 0x266a, 0x266b, 0x263c,
    0x25ba, 0x25c4, 0x2195, 0x203c, 0x00b6, 0x00a7, 0x25ac, 0x21a8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221f, 0x2194, 0x25b2, 0x25bc,
};
constexpr char32_t cp437_del = 0x2302;
constexpr char32_t cp437_high[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7,
    0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
    0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,
    0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,
    0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba,
    0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,
    0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,
    0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
    0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248,
    0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};
// clang-format on

// ---- UTF-8 ----

// The length of the well-formed UTF-8 sequence at s (2 to 4 bytes, at most n),
// its code point in *cp; 0 for anything else (overlong forms, surrogates,
// code points past U+10FFFF, cut sequences).
int utf8_sequence(const unsigned char* s, int n, char32_t* cp) {
    auto cont = [s](int i) { return (s[i] & 0xc0) == 0x80; };
    unsigned char lead = s[0];
    if (lead < 0xc2) return 0;
    if (lead < 0xe0) {
        if (n < 2 || !cont(1)) return 0;
        *cp = char32_t(lead & 0x1f) << 6 | (s[1] & 0x3f);
        return 2;
    }
    if (lead < 0xf0) {
        if (n < 3 || !cont(1) || !cont(2)) return 0;
        char32_t c = char32_t(lead & 0x0f) << 12 | char32_t(s[1] & 0x3f) << 6 | (s[2] & 0x3f);
        if (c < 0x800 || (c >= 0xd800 && c <= 0xdfff)) return 0;
        *cp = c;
        return 3;
    }
    if (lead > 0xf4 || n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    char32_t c = char32_t(lead & 0x07) << 18 | char32_t(s[1] & 0x3f) << 12 | char32_t(s[2] & 0x3f) << 6 | (s[3] & 0x3f);
    if (c < 0x10000 || c > 0x10ffff) return 0;
    *cp = c;
    return 4;
}

// Characters a terminal would take as controls or as direction marks are
// not drawn as themselves: C1 controls, line and paragraph separators,
// bidirectional controls, the byte-order mark. The joiners are drawn, in no
// cell of their own.
bool drawable(char32_t c) {
    if (c < 0xa0) return false;
    if ((c >= 0x200e && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e)) return false;
    if ((c >= 0x2061 && c <= 0x206f) || c == 0xfeff) return false;
    return true;
}

bool in_ranges(const cell_range* first, const cell_range* last, char32_t c) {
    const cell_range* r =
        std::upper_bound(first, last, c, [](char32_t v, const cell_range& x) { return v < x.first; });
    return r != first && c <= (r - 1)->last;
}

// The cells of each code point of the basic plane, two bits apiece, worked
// out from the range tables when the editor is compiled: drawing and moving
// over text look a character up once instead of searching two tables.
constexpr char32_t BMP_END = 0x10000;
struct bmp_cells_table {
    unsigned char bits[BMP_END / 4] = {};
};

constexpr void set_cells(bmp_cells_table& t, const cell_range* first, const cell_range* last, int cells) {
    for (const cell_range* r = first; r != last; ++r)
        for (char32_t c = r->first; c <= r->last && c < BMP_END; ++c) {
            int shift = int(c & 3) * 2;
            t.bits[c >> 2] = static_cast<unsigned char>((t.bits[c >> 2] & ~(3 << shift)) | (cells << shift));
        }
}

constexpr bmp_cells_table make_bmp_cells() {
    bmp_cells_table t;
    for (unsigned char& b : t.bits) b = 0x55;  // one cell each
    set_cells(t, std::begin(two_cells), std::end(two_cells), 2);
    set_cells(t, std::begin(zero_cells), std::end(zero_cells), 0);
    return t;
}

constexpr bmp_cells_table BMP_CELLS = make_bmp_cells();

// Per lead byte of a two- or three-byte sequence (0xc0 to 0xef), whether any
// code point it can begin takes no cell: most text (Latin, CJK) then needs
// no decoding to learn that nothing joins the character before it.
struct joining_leads_table {
    bool may[0x30] = {};
};

constexpr joining_leads_table make_joining_leads() {
    joining_leads_table t;
    for (char32_t c = 0x80; c < BMP_END; ++c) {
        if ((BMP_CELLS.bits[c >> 2] >> ((c & 3) * 2) & 3) != 0) continue;
        unsigned lead = c < 0x800 ? 0xc0 | (c >> 6) : 0xe0 | (c >> 12);
        t.may[lead - 0xc0] = true;
    }
    return t;
}

constexpr joining_leads_table JOINING_LEADS = make_joining_leads();

bool utf8_from_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(name);
        if (!v || !*v) continue;
        return strcasestr(v, "utf-8") || strcasestr(v, "utf8");
    }
    return false;
}

// ---- output ----

void emit(const char* s) {
    term.out += s;
    if (term.out.size() >= FLUSH_AT) term_flush();
}

}  // namespace

void utf8_to(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
        return;
    }
    static constexpr unsigned char LEAD[] = {0, 0, 0xc0, 0xe0, 0xf0};  // by length
    int k = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    out += char(LEAD[k] | (c >> (6 * (k - 1))));
    for (int i = k - 2; i >= 0; --i) out += char(0x80 | ((c >> (6 * i)) & 0x3f));
}

namespace {

void glyph_to(std::string& out, unsigned char b) {
    if (b >= 32 && b < 127) {
        out += char(b);
    } else if (b < 32) {
        utf8_to(out, cp437_low[b]);
    } else if (b == 127) {
        utf8_to(out, cp437_del);
    } else {
        utf8_to(out, cp437_high[b - 128]);
    }
}

void emit_glyph(unsigned char b) { glyph_to(term.out, b); }

// Our own lines: tabs and line ends are kept; every other byte, of a file
// name or a switch typed with an escape in it, goes through the glyphs as on
// the screen, so a byte such as 0x9b (CSI to some terminals) never goes raw.
std::string plain_lines(const char* s, bool raw) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    int n = int(strlen(s));
    for (int i = 0; i < n; i++) {
        unsigned char b = bytes[i];
        char32_t cp;
        int k = term.utf8 && b >= 0x80 ? utf8_sequence(bytes + i, n - i, &cp) : 0;
        if (k > 0 && drawable(cp)) {
            out.append(s + i, k);
            i += k - 1;
        } else if (b == '\n') {
            out += raw ? "\r\n" : "\n";
        } else if (b == '\t') {
            out += char(b);
        } else {
            glyph_to(out, b);
        }
    }
    return out;
}

// Switches a highlight on or off, remembering it so an erase can put it back.
void set_sgr(const char* seq) {
    emit(seq);
    term.sgr = seq == SGR_RESET ? nullptr : seq;
}

// Erased and inserted cells take the current attributes on most terminals;
// they must be plain, and the highlight in force goes on afterwards.
void erase(const char* seq) {
    if (term.sgr) emit(SGR_RESET);
    emit(seq);
    if (term.sgr) emit(term.sgr);
}

int mono_from_env() {
    if (getenv("NO_COLOR")) return 1;
    const char* t = getenv("TERM");
    if (!t || !*t || strcmp(t, "dumb") == 0) return 1;
    if (strncmp(t, "vt", 2) == 0 && t[2] >= '0' && t[2] <= '9') return 1;
    size_t n = strlen(t);
    auto ends_with = [&](const char* tail) {
        size_t m = strlen(tail);
        return n >= m && strcmp(t + n - m, tail) == 0;
    };
    return ends_with("-m") || ends_with("-mono") ? 1 : 0;
}

void leave_at_exit() {
    if (term.raw) set_norm();
}

void set_rows() {
    plen = sc_height - 2;
    pmid = plen / 2 + 1;
    pbot = plen + 1;
}

// ---- input ----

int next_byte(int timeout_ms) {
    if (!term.in.empty()) {
        int b = (unsigned char)term.in[0];
        term.in.erase(0, 1);
        return b;
    }
    return port_read(timeout_ms);
}

// Waits for the next byte without a time limit, doing the idle work when due.
int wait_byte() {
    for (;;) {
        int wait = term.in.empty() && idle.wait_ms ? idle.wait_ms() : -1;
        int b = wait == 0 ? -1 : next_byte(wait);
        if (wait < 0 || b != -1 || port_ending()) return b;
        idle.run();
        term_flush();
    }
}

// Puts bytes back in front of what is still to be decoded.
void unread(const std::string& bytes) { term.in.insert(0, bytes); }

// Scan code + 128 of the "ESC [ n ~" keys (also "$", "^", "@" finals of rxvt).
// clang-format off
int tilde_key(int n) {
    switch (n) {
    case 1: case 7: return K_HOME;
    case 2: return K_INS;
    case 3: return K_DEL;
    case 4: case 8: return K_END;
    case 5: return K_PGUP;
    case 6: return K_PGDN;
    case 11: case 12: case 13: case 14: case 15: return K_F1 + n - 11;
    case 17: case 18: case 19: case 20: case 21: return K_F1 + 5 + n - 17;
    default: return 0;
    }
}
// clang-format on

// The key of a final letter shared by the CSI and SS3 forms.
// clang-format off
int letter_key(int c) {
    switch (c) {
    case 'A': case 'a': return K_UP;
    case 'B': case 'b': return K_DOWN;
    case 'C': case 'c': return K_RIGHT;
    case 'D': case 'd': return K_LEFT;
    case 'H': return K_HOME;
    case 'F': return K_END;
    case 'P': case 'Q': case 'R': case 'S': return K_F1 + c - 'P';
    default: return 0;
    }
}
// clang-format on

// The keypad in application mode sends SS3 and a letter for its characters.
int keypad_key(int c) {
    if (c == 'M') return 13;
    if (c == 'X') return '=';
    if (c >= 'j' && c <= 'y') return "*+,-./0123456789"[c - 'j'];
    return 0;
}

int first_param(const std::string& params) { return clamped_number(params.c_str()); }

// Reads the rest of a sequence after ESC and the byte that opened it, up to
// and including its final byte. False when the bytes stop short: they are then
// all put back and the ESC stands alone.
bool read_sequence(int opener, std::string& params, int& final_byte) {
    std::string seen(1, char(opener));
    for (;;) {
        int b = next_byte(ESC_WAIT_MS);
        if (b < 0 || int(seen.size()) > MAX_SEQUENCE) {
            if (b >= 0) seen += char(b);
            unread(seen);
            return false;
        }
        seen += char(b);
        bool final_csi = b >= 0x40 && b <= 0x7e;
        bool rxvt_shift = b == '$' && !params.empty();
        if (final_csi || rxvt_shift) {
            final_byte = b;
            return true;
        }
        if (b < 0x20 || b > 0x7e) {
            final_byte = -1;
            unread(std::string(1, char(b)));
            return true;
        }
        params += char(b);
    }
}

// The bytes of a bracketed paste, up to its end mark, kept whole for the
// one who asks: none of them is a key.
int read_paste() {
    const size_t end_len = sizeof PASTE_END - 1;
    term.paste.clear();
    for (;;) {
        int b = next_byte(PASTE_WAIT_MS);
        if (b < 0) break;
        term.paste += char(b);
        size_t n = term.paste.size();
        if (n >= end_len && term.paste.compare(n - end_len, end_len, PASTE_END) == 0) {
            term.paste.resize(n - end_len);
            break;
        }
    }
    return K_PASTE;
}

// After "ESC [": the xterm, rxvt, screen/tmux and Linux-console forms.
// Modifier parameters ("1;5") are dropped. 0 for a sequence we do not know.
int decode_csi() {
    std::string params;
    int final_byte;
    if (!read_sequence('[', params, final_byte)) return K_ESC;
    if (final_byte == '[' && params.empty()) {
        int f = next_byte(ESC_WAIT_MS);
        return f >= 'A' && f <= 'E' ? K_F1 + f - 'A' : 0;
    }
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return 0;
    if (final_byte == '~' && params == "200") return read_paste();
    bool tilde_form = final_byte > 0 && strchr("~$^@", final_byte) != nullptr;
    return tilde_form ? tilde_key(first_param(params)) : letter_key(final_byte);
}

// After "ESC O": cursor keys in application mode, F1-F4, the keypad.
int decode_ss3() {
    std::string params;
    int final_byte;
    if (!read_sequence('O', params, final_byte)) return K_ESC;
    int k = letter_key(final_byte);
    return k ? k : keypad_key(final_byte);
}

int decode_escape() {
    int b = next_byte(ESC_WAIT_MS);
    if (b == '[') return decode_csi();
    if (b == 'O') return decode_ss3();
    if (b >= 0) unread(std::string(1, char(b)));
    return K_ESC;
}

// Under a UTF-8 locale a character typed arrives byte by byte as K_UTF8 + b;
// otherwise it is the code-page-437 byte that shows it, or dropped (0) when
// there is none. A byte that starts no valid sequence is itself.
int decode_utf8(int lead) {
    int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    char32_t c = lead & (0x3f >> more);
    std::string seen;
    for (int i = 0; i < more; i++) {
        int b = next_byte(ESC_WAIT_MS);
        if (b < 0 || (b & 0xc0) != 0x80) {
            if (b >= 0) seen += char(b);
            unread(seen);
            return lead;
        }
        seen += char(b);
        c = (c << 6) | (b & 0x3f);
    }
    if (term.utf8) {
        std::string whole = char(lead) + seen;
        char32_t cp;
        if (!utf8_sequence(reinterpret_cast<const unsigned char*>(whole.data()), int(whole.size()), &cp)) {
            unread(seen);
            return lead;
        }
        term.utf8_keys += seen;
        return K_UTF8 + lead;
    }
    for (int i = 0; i < 128; i++)
        if (cp437_high[i] == c) return 128 + i;
    return 0;
}

// One key from its first byte; 0 when the bytes make no key.
int decode(int b) {
    if (b == K_ESC) return decode_escape();
    if (b == 127 || b == 8) return 8;
    if (b >= 0xc2 && b <= 0xf4) return decode_utf8(b);
    return b;
}

}  // namespace

// Screen set-up: the size the tty reports, colour from the environment, and
// the rows every other module works with.
void g_term() {
    term.no_tty = port_open() ? 0 : 1;
    sc_height = DEFAULT_ROWS;
    sc_width = DEFAULT_COLS;
    take_size();
    set_rows();
    mono = mono_from_env();
    term.utf8 = utf8_from_locale();
    right_edge = left_edge + sc_width - 1;
}

namespace {

// Only the text rows scroll: a row inserted, deleted or scrolled in the window
// never moves the message line.
void set_scroll_region() {
    char seq[32];
    snprintf(seq, sizeof seq, "\x1b[1;%dr", plen + 1);
    emit(seq);
    term.cur_x = term.cur_y = -1;
    at_xy = 0;
}

}  // namespace

// A size not reported (0) is the default's.
void take_size() {
    int rows = 0, cols = 0;
    port_size(&rows, &cols);
    if (rows <= 0) rows = DEFAULT_ROWS;
    if (cols <= 0) cols = DEFAULT_COLS;
    term.seen_cols = cols;
    term.too_small = rows < MIN_ROWS || cols < MIN_COLS;
    if (term.too_small) return;
    sc_height = rows;
    sc_width = cols;
    set_rows();
    if (term.shown) set_scroll_region();
}

// Written past the output buffer, which holds only drawing that is dropped.
void show_too_small() {
    term.out.clear();
    std::string screen = std::string(SGR_RESET) + "\x1b[H\x1b[2J";
    screen.append(TOO_SMALL, std::min(strlen(TOO_SMALL), size_t(term.seen_cols)));
    port_write(screen.data(), screen.size());
    term.sgr = nullptr;
    term.cur_x = term.cur_y = -1;
    at_xy = 0;
}

bool too_small_to_draw() { return term.too_small && term.shown; }

void need_terminal() {
    if (!term.no_tty) return;
    port_write_std(2, NO_TTY, sizeof NO_TTY - 1);
    exit(1);
}

// The switch to the alternate screen is written at once: on a terminal too
// small to draw on, the drawing after it is dropped, never the switch.
void set_raw() {
    port_raw(1);
    if (!exit_hook_registered) {
        atexit(leave_at_exit);
        exit_hook_registered = true;
    }
    emit("\x1b[?1049h\x1b[?2004h");
    set_scroll_region();
    set_sgr(SGR_RESET);
    term_flush();
    term.raw = 1;
    term.shown = 1;
    term.cur_x = -1;
}

void set_norm() {
    if (too_small_to_draw()) term.out.clear();
    term.raw = 0;
    term.shown = 0;
    set_sgr(SGR_RESET);
    emit("\x1b[r\x1b[?2004l\x1b[?1049l");
    term_flush();
    port_raw(0);
    term.cur_x = -1;
}

void child_terminal() { port_child_terminal(); }

void command_mode() {
    set_norm();
    port_command_signals(1);
}

void command_ended() {
    port_command_signals(0);
    port_raw(1);
    term.raw = 1;
    term.cur_x = -1;
}

void before_long_wait() {
    if (idle.before_long_wait) idle.before_long_wait();
}

bool holds_terminal() { return port_holds_terminal(); }
void give_terminal(pid_t job) { port_give_terminal(job); }
void take_terminal() { port_take_terminal(); }
int wait_child(pid_t pid, int* status) { return port_wait_child(pid, status); }

// A place off the screen (an answer typed past its last column) is never sent:
// the cursor goes to the nearest cell, and text for the place is not drawn.
void goto_xy(int x, int y) {
    if (x == sx && y == sy) at_xy = 1;
    // Already there (a row scrolled in under the cursor): nothing to send.
    if (x == term.cur_x && y == term.cur_y && x >= 0 && x < sc_width && y >= 0 && y < sc_height) return;
    char seq[32];
    snprintf(seq, sizeof seq, "\x1b[%d;%dH", std::clamp(y, 0, sc_height - 1) + 1,
             std::clamp(x, 0, sc_width - 1) + 1);
    emit(seq);
    term.cur_x = x;
    term.cur_y = y;
}

// A row filled to its last column leaves nothing to erase; erasing there
// would take the last character with it.
void clear_to_eol() {
    if (term.cur_x >= sc_width) return;
    erase("\x1b[K");
}

void clear_screen() {
    erase("\x1b[H\x1b[2J");
    ++term.screen_gen;
    term.cur_x = 0;
    term.cur_y = 0;
    at_xy = 0;
}

// Inserting or deleting a row may put the cursor in the row's first column.
void insert_row() {
    erase("\x1b[L");
    term.cur_x = -1;
    at_xy = 0;
}

void scroll_text_up() {
    goto_xy(0, plen);
    erase("\x1b" "D");
    at_xy = 0;
}

void delete_row() {
    erase("\x1b[M");
    term.cur_x = -1;
    at_xy = 0;
}

// One highlight straight after another would keep the first's attributes.
void set_highlight(int hl) {
    hl = std::clamp(hl, HL_PLAIN, HL_BLOK_FOLD);
    if (term.sgr && hl != HL_PLAIN) set_sgr(SGR_RESET);
    set_sgr(mono ? HIGHLIGHT_MONO[hl] : HIGHLIGHT_COLOUR[hl]);
    bold = hl;
}

int bold_on() {
    set_highlight(HL_FOLD);
    return 0;
}

int bold_off() {
    set_highlight(HL_PLAIN);
    return 0;
}

void standout_on() { set_sgr(SGR_REVERSE); }

void standout_off() { set_sgr(SGR_RESET); }

void bell() {
    stop_replay();
    emit("\a");
}

// Nothing goes past the last column: a write there would wrap, and on the
// bottom row scroll the whole screen. A wide character without room for both
// its cells is left out; a hex form is cut to the room.
void put_text(const char* s, int n) {
    for (int i = 0; i < n && term.cur_x < sc_width;) {
        msg_char ch = msg_char_at(s, n, i);
        int room = term.cur_x >= 0 ? sc_width - term.cur_x : ch.cells;
        if (ch.hex) {
            put_marked(hex_form(s + i, ch.size).substr(0, size_t(room)));
        } else if (ch.size > 1) {
            if (ch.cells > room) break;
            put_utf8_char(s + i, ch.size, ch.cells);
        } else {
            emit_glyph((unsigned char)s[i]);
            if (term.cur_x >= 0) term.cur_x++;
        }
        i += ch.size;
    }
    at_xy = 0;
    if (term.out.size() >= FLUSH_AT) term_flush();
}

// A plain byte not followed by a mark that joins it is the common case: it
// is told apart without decoding anything.
msg_char msg_char_at(const char* s, int n, int p) {
    auto b = static_cast<unsigned char>(s[p]);
    if (!term.utf8 || (b < 0x80 && (p + 1 >= n || static_cast<unsigned char>(s[p + 1]) < 0x80)))
        return {1, 1, false};
    text_char ch = char_at(s, n, p);
    if (ch.form == CH_CONTROL || ch.form == CH_TAB) return {1, 1, false};
    return {ch.size, ch.cells, ch.form == CH_HEX};
}

int text_cells(const char* s, int n) {
    int cells = 0;
    for (int i = 0; i < n;) {
        msg_char ch = msg_char_at(s, n, i);
        cells += ch.cells;
        i += ch.size;
    }
    return cells;
}

int cells_of(char32_t c) {
    if (c < 0x300) return 1;
    if (c < BMP_END) return (BMP_CELLS.bits[c >> 2] >> ((c & 3) * 2)) & 3;
    if (in_ranges(std::begin(zero_cells), std::end(zero_cells), c)) return 0;
    return in_ranges(std::begin(two_cells), std::end(two_cells), c) ? 2 : 1;
}

namespace {

// The zero-cell code point at p, its bytes; 0 when there is none. None lies
// below U+0300, whose first byte is 0xcc, nor behind most lead bytes.
int joining_at(const char* text, int len, int p) {
    if (p >= len) return 0;
    auto lead = static_cast<unsigned char>(text[p]);
    if (lead < 0xcc || (lead < 0xf0 && !JOINING_LEADS.may[lead - 0xc0])) return 0;
    char32_t cp;
    int k = p < len ? utf8_sequence(reinterpret_cast<const unsigned char*>(text + p), len - p, &cp) : 0;
    return k > 0 && drawable(cp) && cells_of(cp) == 0 ? k : 0;
}

// A shown code point that is no character of its own: a control the terminal
// would act on, or a direction mark.
text_char hex_char(int size, char32_t cp) {
    int digits = cp > 0xfff ? (cp > 0xffff ? 5 + (cp > 0xfffff) : 4) : cp > 0xff ? 3 : 2;
    return {size, digits + 2, CH_HEX};
}

}  // namespace

text_char char_at(const char* text, int len, int p) {
    auto b = static_cast<unsigned char>(text[p]);
    if (b >= 32 && b < 127) {
        int size = 1;
        if (term.utf8)
            while (int k = joining_at(text, len, p + size)) size += k;
        return {size, 1, CH_PLAIN};
    }
    if (b < 32 || b == 127) return {1, 2, b == '\t' ? CH_TAB : CH_CONTROL};
    if (!term.utf8) return {1, 1, CH_PLAIN};
    char32_t cp;
    int k = utf8_sequence(reinterpret_cast<const unsigned char*>(text + p), len - p, &cp);
    if (k == 0) return {1, 4, CH_HEX};
    if (!drawable(cp)) return hex_char(k, cp);
    int cells = std::max(1, cells_of(cp));
    while (int more = joining_at(text, len, p + k)) k += more;
    return {k, cells, CH_UTF8};
}

namespace {

// The first byte of the code point byte p lies in.
int code_point_start(const char* text, int len, int p) {
    if ((static_cast<unsigned char>(text[p]) & 0xc0) != 0x80) return p;
    for (int lead = p - 1; lead >= 0 && lead >= p - 3; --lead) {
        char32_t cp;
        int k = utf8_sequence(reinterpret_cast<const unsigned char*>(text + lead), len - lead, &cp);
        if (k > 0) return lead + k > p ? lead : p;
    }
    return p;
}

}  // namespace

int utf8_char_start(const char* text, int len, int p) {
    if (!term.utf8 || p <= 0 || p >= len) return p;
    int lead = code_point_start(text, len, p);
    // A mark that joins the character before it is part of that character.
    while (lead > 0 && joining_at(text, len, lead)) {
        int before = code_point_start(text, len, lead - 1);
        if (before + char_at(text, len, before).size <= p) break;
        lead = before;
    }
    return lead;
}

int utf8_char_size(const char* text, int len, int p) {
    if (!term.utf8 || p < 0 || p >= len) return 1;
    return char_at(text, len, p).size;
}

// A character that joins nothing before it (a mark at a line's start) is
// drawn over a blank of its own, so it takes its cell.
void put_utf8_char(const char* s, int k, int width) {
    char32_t cp = 0;
    utf8_sequence(reinterpret_cast<const unsigned char*>(s), k, &cp);
    if (cells_of(cp) == 0) term.out += ' ';
    term.out.append(s, k);
    if (term.cur_x >= 0) term.cur_x += width;
    at_xy = 0;
}

// Reverse video against what is in force: plain text shows it reversed, a
// reversed highlight shows it plain.
void put_marked(const std::string& form) {
    bool reversed = term.sgr && std::strchr(term.sgr, '7');
    term.out += reversed ? "\x1b[27m" : SGR_REVERSE;
    term.out += form;
    if (term.sgr)
        emit(term.sgr);
    else
        emit("\x1b[27m");
    if (term.cur_x >= 0) term.cur_x += int(form.size());
    at_xy = 0;
}

std::string hex_form(const char* s, int size) {
    char32_t cp = static_cast<unsigned char>(s[0]);
    if (size > 1) utf8_sequence(reinterpret_cast<const unsigned char*>(s), size, &cp);
    char form[16];
    std::snprintf(form, sizeof form, "<%02x>", static_cast<unsigned>(cp));
    return form;
}

void put_str(const char* s) { put_text(s, int(strlen(s))); }

void put_char(int c) {
    char b = char(c);
    put_text(&b, 1);
}

void print_plain(const char* s) {
    term.out += plain_lines(s, term.raw);
    term.cur_x = -1;
    term_flush();
}

void print_out(const char* s) {
    std::string text = plain_lines(s, false);
    port_write_std(1, text.data(), text.size());
}

// While the terminal is too small nothing is drawn: only its one line shows.
void term_flush() {
    if (too_small_to_draw()) term.out.clear();
    if (term.out.empty()) return;
    port_write(term.out.data(), term.out.size());
    term.out.clear();
}

namespace {

// After a stop the terminal may be as a shell left it: its mode is set
// again, and the editor's screen when it was showing, to be drawn anew.
int take_terminal_again(int shown) {
    port_raw(0);
    if (shown)
        set_raw();
    else
        port_raw(1);
    return K_REDRAW;
}

// Stopped as a job, the editor leaves the terminal as it found it, once the
// work due before a long wait is done: the stop may last long.
int stop_as_job() {
    before_long_wait();
    int shown = term.shown;
    if (shown)
        set_norm();
    else
        port_raw(0);
    port_stop();
    return take_terminal_again(shown);
}

}  // namespace

// The one place input bytes become keys; unknown sequences are skipped.
int read_key() {
    term_flush();
    if (!term.utf8_keys.empty()) {
        int b = (unsigned char)term.utf8_keys[0];
        term.utf8_keys.erase(0, 1);
        return K_UTF8 + b;
    }
    for (;;) {
        int b = wait_byte();
        if (b == PORT_RESIZED) return K_RESIZE;
        if (b == PORT_STOP) return stop_as_job();
        if (b == PORT_CONTINUED) return take_terminal_again(term.shown);
        if (b < 0 && port_ending()) return K_ENDING;
        int k = decode(b);
        if (k > 0) return k;
    }
}

int ending_signal() { return port_ending(); }

std::string take_paste() {
    std::string text;
    text.swap(term.paste);
    return text;
}

int key_waiting() {
    if (!term.in.empty() || !term.utf8_keys.empty()) return 1;
    int b = port_read(0);
    if (b < 0) return 0;
    term.in += char(b);
    return 1;
}

