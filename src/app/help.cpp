// The information screens: the = position line, the X buffer list and the
// ? cheat sheet, each fitted to the screen's size.
#include "help.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "buffers.h"
#include "input.h"
#include "output.h"
#include "relate_records.h"
#include "snap.h"
#include "terminal.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? n : 0, '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

const char* buffer_name(const buf_rec* b) {
    const char* name = get_file_name(b->file_index);
    return name ? name : "";
}

constexpr int PART_CELLS = 20;    // the first part of a buffer's line on the X screen
constexpr int PART_BYTES = 1024;  // far more than those cells of any text

// The row of one buffer on the X screen: the first part of its line is cut
// between characters and padded to its cells.
std::string buffer_row(const buf_rec* b, int number) {
    std::string part;
    if (const line_rec* l = b->saved.line)
        part = cut_to_cells(std::string(l->text(), std::min<int>(l->len, PART_BYTES)), PART_CELLS);
    part.append(static_cast<size_t>(PART_CELLS - msg_cells(part)), ' ');
    return format("%c%2d %5d %5d %3d %3d  %s  %-30s", change_mark(b), number, b->line_cnt, b->saved.lnum + 1,
                  b->saved.sx, b->saved.sy, part.c_str(), buffer_name(b));
}

// One page of the X screen, buffers first to first + count - 1; the key that ends it.
int buffer_page(int first, int count) {
    clear_screen();
    bprintcr(0, 0, "                      Buffer Info                                            ");
    printcr(1, 1, " B# lines line# col row   first part of line              name");
    printcr(1, 2, " -- ----- ----- --- ---  --------------------  -----------------------------");
    const buf_rec* b = buf_by_number(first);
    for (int i = 0; i < count && b; ++i, b = b->next) {
        std::string row = buffer_row(b, first + i);
        if (b == on_buf)
            bprintcr(1, i + 3, row.c_str());
        else
            printcr(1, i + 3, row.c_str());
    }
    std::string counts =
        format("Current buffer: #marks=%d  #folds=%d  #w/lrelates= %d/%d  #vlines=%d", on_buf->mark_cnt,
               on_buf->snap_cnt, on_buf->wrelate_cnt, on_buf->lrelate_cnt, on_buf->vis_cnt);
    printcr(1, count + 3, counts.c_str());
    return promptw(30, "--Hit any key to continue--");
}

// clang-format off
const char* const help_head[] = {
    "                    Top level cheat sheet for PLISSED.                        ",
    "     Where appropriate, additional prompts will appear in the program.       ",
};
const char* const help_body[] = {
    "MOVEMENT: k-up, j-down, h-left, l-right, K/J/H/L-page up/down/left/right",
    "          ^/$-start/end of line, Home/End-first/last line, p-paging mode",
    "          g-go to a visible line; g #n-go to line n of the file",
    "READING : :r/:v/:i-read/view/insert a file, ^r/^v-read/view file under cursor",
    "WRITING : :w-write current buffer/block, :s-save changed buffers/config",
    "INFO    : ?-this help, =-position (visible and file line), X-buffer list",
    "SEARCHES: ^n/^p-next/prev word, /-forward, \\-reverse, ^e-exact/inclusive",
    "BUFFERS : t/T-previous buffer/trash can, ^g/space-choose/cycle buffers",
    "          c/C-create scratch/clone buffer, ^b-tag buffer for moves/copies",
    "          -k-kill current buffer, y-yank line from trash and insert",
    "BLOCKS  : b-block menu (start/end, box/norm, move/copy/kill, unset, fold)",
    "CHANGING: s-change one char, S-substitute (once/up/down/all), U/^y-undo/redo",
    "DELETING: d/D-delete a character/line, -d/-v: global delete/vdelete",
    "INSERTS : i/I-insert before char/line, a/A-append after char/line",
    "FOLDING : f-fold by indentation, F-fold by braces, bf-fold the block",
    "          ^f-open all folds for a while; f or F on a fold opens it",
    "RELATES : R-relation menu (set, goto, kill, pop, clear), E-next error line",
    "MARKING : m-mark menu (ms-set, mg-goto, mk-kill, mc-clear all)",
    "EXTRAS  : Q-quit, !-run a command or a shell, !<command-its output to a buffer",
    "          x-filter the block through sortit or fmtit, u-redraw, v-version",
    "          [/]-start/stop key training, e-replay the trained keys",
    "COUNTS  : a number before j, k, h, l, J, K, H, L, d, D, U, ^y or e repeats it",
};
const char help_foot[] = "                          --Hit any key to continue--                        ";
// clang-format on

// text in rows of at most width columns, broken at blanks; the rows after
// the first indented by indent.
std::vector<std::string> wrapped(const std::string& text, int width, int indent) {
    std::vector<std::string> rows;
    const size_t room = size_t(std::max(width, 1));
    const std::string lead(size_t(std::min(indent, width / 4)), ' ');
    std::string line = text;
    while (line.size() > room) {
        size_t cut = line.rfind(' ', room);
        if (cut == std::string::npos || cut <= lead.size()) cut = room;
        rows.push_back(line.substr(0, cut));
        size_t rest = line.find_first_not_of(' ', cut);
        line = rest == std::string::npos ? std::string() : lead + line.substr(rest);
    }
    if (!line.empty()) rows.push_back(line);
    return rows;
}

// A heading or the closing row as it stands, or on a narrower screen its
// text in as many rows as it takes.
std::vector<std::string> banner_rows(const char* text, int width) {
    std::string t = text;
    if (int(t.size()) <= width) return {t};
    size_t from = t.find_first_not_of(' ');
    return wrapped(t.substr(from, t.find_last_not_of(' ') - from + 1), width, 0);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& rows) {
    to.insert(to.end(), rows.begin(), rows.end());
}

}  // namespace

// A message like any other: the next key clears it and then does its own work.
// An empty buffer has no line; its cursor stands on line 1 in both counts.
void do_info() {
    int file_lnum = on_line ? file_line_of(on_buf, on_line) + 1 : on_lnum + 1;
    std::string info = format("-> (%-2d) LINE=%d/%d  FILE LINE=%d  CPOS=%d/%d  FILE=%s <-", on_bnum, on_lnum + 1,
                              sy + 1, file_lnum, left_edge + sx + 1, sx + 1, buffer_name(on_buf));
    char mark = change_mark(on_buf);
    if (mark != ' ') info[2] = mark;
    user_msg(0, info.c_str());
}

// More buffers than the screen holds are shown a page at a time; Escape
// leaves at once.
void buf_info() {
    on_buf->saved.line = on_line;
    on_buf->saved.lnum = on_lnum;
    on_buf->saved.sx = sx;
    on_buf->saved.sy = sy;
    int per_page = std::max(1, pbot - 4);
    for (int first = 0; first < buf_cnt;) {
        int count = std::min(per_page, buf_cnt - first);
        if (buffer_page(first, count) == K_ESC) break;
        first += count;
    }
    redraw_screen(0);
}

// A short screen shows the sheet in pages, each with the heading rows and the
// closing row; any key shows the next page, Escape leaves at once. A narrow
// one shows each row in pieces, and only the headings that leave room for
// the text.
void help() {
    std::vector<std::string> body;
    for (const char* row : help_body) append(body, wrapped(row, sc_width - 2, 10));
    std::vector<std::string> foot = banner_rows(help_foot, sc_width);
    std::vector<std::string> head = banner_rows(help_head[0], sc_width);
    std::vector<std::string> second = banner_rows(help_head[1], sc_width);
    if (second.size() == 1 && int(head.size() + second.size() + foot.size()) < sc_height) append(head, second);
    if (head.size() > 2 || int(head.size() + foot.size()) >= sc_height) head.clear();
    int total = int(body.size());
    int per_page = std::max(1, std::min(total, sc_height - int(head.size() + foot.size())));
    for (int first = 0; first < total;) {
        int count = std::min(per_page, total - first);
        clear_screen();
        int y = 0;
        for (const std::string& h : head) bprintcr(0, y++, h.c_str());
        for (int i = 0; i < count; ++i) printcr(1, y++, body[first + i].c_str());
        for (const std::string& f : foot) bprintcr(0, y++, f.c_str());
        term_flush();
        if (get_key() == K_ESC) break;
        first += count;
    }
    redraw_screen(0);
}

