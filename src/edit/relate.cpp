// The R command, the return stack and the jumps, on the relation records.
// Every line reference kept here is watched (relate_records), so that no
// reference outlives its line.
#include "relate.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_set>

#include "blok.h"
#include "buffers.h"
#include "file_io.h"
#include "input.h"
#include "modify.h"
#include "plissed.h"
#include "undo.h"
#include "output.h"
#include "snap.h"
#include "sub_find.h"
#include "terminal.h"

namespace {

constexpr int MAX_LINE_NUMBER = INT_MAX / 10;  // error-line numbers stop growing here, short of overflow

int lower(int k) { return k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k; }

// A menu prompt with the cursor on its question mark.
int menu_key(const char* prompt) {
    return promptw(static_cast<int>(std::strchr(prompt, '?') - prompt), prompt);
}

// ---- Link ids -----------------------------------------------------------------

// Link ids a side file holds as 16-bit numbers, which keeps it in the binary
// form.
constexpr int SHORT_LINK_IDS = 0x7fff;

std::unordered_set<int> link_ids_in_use() {
    std::unordered_set<int> used;
    for (const buf_rec* b = buf_head; b; b = b->next)
        for (const lrelate_rec* r = b->first_lrelate; r; r = r->next) used.insert(r->link_id);
    return used;
}

// Unused in every open buffer, and drawn at random (from the first free one
// at a random place) so that relations made in other runs, waiting in side
// files not read yet, seldom share it: from 1 .. 32767 while one of those is
// free, else from above.
int new_link_id() {
    if (!rel.link_ids_seeded) {
        rel.link_ids.seed(std::random_device{}());
        rel.link_ids_seeded = 1;
    }
    std::unordered_set<int> used = link_ids_in_use();
    int start = std::uniform_int_distribution<int>(0, SHORT_LINK_IDS - 1)(rel.link_ids);
    for (int i = 0; i < SHORT_LINK_IDS; ++i) {
        int id = (start + i) % SHORT_LINK_IDS + 1;
        if (!used.count(id)) return id;
    }
    std::uniform_int_distribution<int> draw(SHORT_LINK_IDS + 1, INT_MAX);
    int id = draw(rel.link_ids);
    while (used.count(id)) id = draw(rel.link_ids);
    return id;
}

// Where a jump goes in the buffer it reaches.
struct jump_target {
    int lnum;          // visible line number, the fallback
    line_rec* target;  // the line sought, none for a jump by number
    int link_id;       // a line relation's id sought, 0 for none
    int file_lnum;     // the line's number in the file (from 0), -1 to go by lnum
    int column = -1;   // the text column the cursor goes to on that line, -1 none
};

int buffer_of_file(int index);
int goto_place(int index, jump_target to);

// ---- The return stack -----------------------------------------------------------

void push_place() {
    if (rel.stack_cnt == STACK_SIZE) {
        std::move(rel.stack_buf + 1, rel.stack_buf + STACK_SIZE, rel.stack_buf);
        std::move(rel.stack_line + 1, rel.stack_line + STACK_SIZE, rel.stack_line);
        std::move(rel.stack_lnum + 1, rel.stack_lnum + STACK_SIZE, rel.stack_lnum);
        std::move(rel.stack_file_lnum + 1, rel.stack_file_lnum + STACK_SIZE, rel.stack_file_lnum);
        rel.stack_cnt = STACK_SIZE - 1;
    }
    int i = rel.stack_cnt++;
    rel.stack_buf[i] = on_buf->file_index;
    rel.stack_line[i] = watch(on_line);
    rel.stack_lnum[i] = on_lnum;
    rel.stack_file_lnum[i] = on_line ? file_line_of(on_buf, on_line) : 0;
}

void relate_pop() {
    if (rel.stack_cnt == 0) {
        promptw(0, "Sorry, nothing to pop to");
        return;
    }
    int i = --rel.stack_cnt;
    line_rec* line = rel.stack_line[i];
    rel.stack_line[i] = nullptr;
    // A buffer read again holds none of the old lines: the place is found by
    // its number in the file.
    if (buffer_of_file(rel.stack_buf[i]) < 0)
        goto_place(rel.stack_buf[i], {0, nullptr, 0, rel.stack_file_lnum[i]});
    else
        goto_file(rel.stack_buf[i], rel.stack_lnum[i], line, 0);
}

// ---- Jumps ------------------------------------------------------------------------

int buffer_of_file(int index) {
    int n = 0;
    for (const buf_rec* b = buf_head; b; b = b->next, ++n)
        if (b->file_index == index) return n;
    return -1;
}

// Reads the file of that name index into a new last buffer; its number, or
// -1 when nothing was read.
int read_for_jump(int index) {
    const char* name = get_file_name(index);
    if (!name || !do_read(buf_cnt, name)) return -1;
    on_buf->editable = yes_no(0, "I read a new file. Make it view only [N]?") ? 0 : 1;
    return buf_cnt - 1;
}

int jump_by_number(int lnum) {
    left_edge = 0;
    right_edge = sc_width - 1;
    sy = on_lnum + 1;  // makes the window inconsistent, so verify_lnum places it
    verify_lnum(lnum);
    return 1;
}

// The cursor on text column col of its line (on a character's first
// column), the window just far enough right to show it.
void put_column(int col) {
    col = cell_of_col(on_line, col);
    int last = sc_width - 1;
    left_edge = col > last ? col - last : 0;
    right_edge = left_edge + last;
    sx = col - left_edge;
}

// 0 when the line is hidden in a fold: the caller says so once the window
// shows the fold line.
int jump_by_file_line(int n, int column) {
    left_edge = 0;
    right_edge = sc_width - 1;
    line_place p = place_of_file_line(on_buf, n);
    if (!p.line) return 1;
    centre_cursor(p.line, p.lnum);
    if (p.hidden) return 0;
    if (column >= 0) put_column(column);
    return 1;
}

int jump_by_search(int lnum, const line_rec* target, int link_id) {
    left_edge = scr_top = sx = sy = 0;
    right_edge = sc_width - 1;
    line_place p = find_place(on_buf, target, link_id, rel.original_relate);
    if (p.line) {
        centre_cursor(p.line, p.lnum);
        if (!p.hidden) return 1;
        promptw(0, "Hidden in a fold.");
        return 0;
    }
    rel.jump_missed = 1;
    int n = std::max(0, std::min(lnum, on_buf->vis_cnt - 1));
    on_line = on_buf->first_line;
    on_lnum = 0;
    goto_line(n);
    centre_cursor(on_line, on_lnum);
    promptw(0, "Line not found, but was in this buffer.");
    return on_buf->last_line && (on_buf->last_line->flags & L_SNAP) ? 0 : 1;
}

// A jump that found its line (not the fallback number) re-points the record,
// so that the next jump finds it at once.
bool landed_elsewhere(int result, const line_rec* a, const line_rec* b) {
    return result > 0 && !rel.jump_missed && on_line && on_line != a && on_line != b;
}

// The nearest line carrying L_RELATE from the current line upwards.
line_rec* related_line_above() {
    for (line_rec* l = on_line; l; l = l->prev)
        if (l->flags & L_RELATE) return l;
    return nullptr;
}

void goto_lrelate() {
    line_rec* from = related_line_above();
    if (!from) {
        user_msg(0, "No related lines above this one");
        return;
    }
    rel.original_relate = watch(from);
    lrelate_rec* r = find_lrelate(on_buf, from);
    if (!r) {
        user_msg(0, "Relationship not found!");
        return;
    }
    int result = pop_to_buf(r->target_file, r->target_line, r->target_lnum, r->link_id);
    if (landed_elsewhere(result, r->line, r->target_line)) r->target_line = watch(on_line);
}

// The first buffer, the current one first, with a word relation for word.
buf_rec* holder_of_word(const char* word, wrelate_rec** found) {
    if ((*found = find_wrelate(on_buf, word))) return on_buf;
    for (buf_rec* b = buf_head; b; b = b->next)
        if ((*found = find_wrelate(b, word))) return b;
    return nullptr;
}

void goto_wrelate() {
    line_rec* start = on_line;
    get_word(on_line, cursor_text_col());
    wrelate_rec* w = nullptr;
    buf_rec* holder = on_word[0] ? holder_of_word(on_word, &w) : nullptr;
    if (!holder) {
        user_msg(0, "Relationship not found!");
        return;
    }
    int result = pop_to_buf(holder->file_index, w->line, w->target_lnum, 0);
    // The record's line must stay a line of its own buffer.
    if (on_buf != holder || !landed_elsewhere(result, w->line, start)) return;
    line_rec* old = w->line;
    note_relations(holder);
    w->line = on_line;
    set_flag(holder, on_line, L_RELATE, true);
    clear_related(holder, old);
}

// ---- Error lines ----------------------------------------------------------------

int grow_number(int n, char digit) { return n < MAX_LINE_NUMBER ? n * 10 + (digit - '0') : n; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The quoted form: the first complete quoted name and the number seen last
// before it, or the first after it. named tells whether a name was complete.
bool parse_quoted(const char* text, int len, std::string* name, int* number, bool* named) {
    enum { OUTSIDE, QUOTED, NUMBER } state = OUTSIDE;
    bool have_name = false, have_number = false;
    std::string quoted;
    int n = 0;
    for (int i = 0; i < len && !(have_name && have_number); ++i) {
        char c = text[i];
        if (state == QUOTED) {
            if (c != '"') {
                quoted += c;
                continue;
            }
            state = OUTSIDE;
            if (!have_name) *name = quoted;
            have_name = true;
        } else if (state == NUMBER) {
            if (is_digit(c)) {
                n = grow_number(n, c);
                continue;
            }
            state = OUTSIDE;
            have_number = true;
            *number = n;
        } else if (c == '"') {
            state = QUOTED;
            quoted.clear();
        } else if (is_digit(c)) {
            state = NUMBER;
            n = c - '0';
        }
    }
    if (state == NUMBER) {
        have_number = true;
        *number = n;
    }
    *named = have_name;
    return have_name && have_number;
}

// The digits at text[*at], read on to the first other character.
int read_number(const char* text, int len, int* at) {
    int n = 0;
    for (; *at < len && is_digit(text[*at]); ++*at) n = grow_number(n, text[*at]);
    return n;
}

// The form tools print: the text before the first colon followed by digits,
// those digits, and the column when a colon and digits follow them.
bool parse_colon(const char* text, int len, std::string* name, int* number, int* column) {
    for (int i = 1; i + 1 < len; ++i) {
        if (text[i] != ':' || !is_digit(text[i + 1])) continue;
        name->assign(text, i);
        int at = i + 1;
        *number = read_number(text, len, &at);
        if (column && at + 1 < len && text[at] == ':' && is_digit(text[at + 1])) {
            ++at;
            *column = read_number(text, len, &at);
        }
        return true;
    }
    return false;
}

// ---- The menu's commands --------------------------------------------------------

void make_second_half() {
    if (on_line == rel.first_rline) {
        promptw(0, "Can't link to itself!");
        return;
    }
    buf_rec* first_buf = rel.first_rbuf;
    line_rec* first_line = rel.first_rline;
    int id = new_link_id();
    bool here = add_lrelate(on_buf, first_buf->file_index, on_line, first_line, 0, rel.first_rlnum, id);
    bool there = add_lrelate(first_buf, on_buf->file_index, first_line, on_line, 0, on_lnum, id);
    on_buf->info_changed = 1;
    first_buf->info_changed = 1;
    rel.half_related = 0;
    rel.first_rline = nullptr;
    rel.first_rbuf = nullptr;
    // A half that could not be made leaves its out-of-memory message showing.
    if (here && there) user_msg(0, "dual relationship made");
}

void set_word_relate() {
    get_word(on_line, cursor_text_col());
    if (!on_word[0]) return;
    wrelate_rec* w = add_wrelate(on_buf, on_line, 0, on_word);
    if (!w) return;
    note_relations(on_buf);
    w->target_lnum = on_lnum;
    on_buf->info_changed = 1;
}

void set_relate() {
    if (on_line->flags & L_RELATE) {
        promptw(0, "Sorry, this line is already related");
        return;
    }
    if (rel.half_lost) {
        rel.half_lost = 0;
        promptw(0, "The first half's line was deleted; set it again");
        return;
    }
    if (rel.half_related) {
        make_second_half();
        return;
    }
    for (;;) {
        int k = menu_key("Relate Set-? (Word, Line, ESC)");
        if (k == K_ESC) {
            user_msg(0, "Set relate aborted");
            return;
        }
        if (lower(k) == 'l') {
            rel.first_rline = watch(on_line);
            if (!rel.first_rline) return;
            rel.first_rbuf = on_buf;
            rel.first_rlnum = on_lnum;
            rel.half_related = 1;
            user_msg(0, "Half of the relation set");
            return;
        }
        if (lower(k) == 'w') {
            set_word_relate();
            return;
        }
        bell();
    }
}

// The fold information must be written again; the message says what went.
void relations_changed(const char* said) {
    on_buf->info_changed = 1;
    user_msg(0, said);
}

void delete_word_relate(int which) {
    if (!which) {
        while (on_buf->first_wrelate) unlink_wrelate(on_buf, on_buf->first_wrelate);
        relations_changed("All word relations in buffer deleted");
        return;
    }
    get_word(on_line, cursor_text_col());
    if (!on_word[0]) {
        promptw(0, "you aren't on a word");
        return;
    }
    wrelate_rec* w = find_wrelate(on_buf, on_word);
    if (!w) {
        promptw(0, "Not a related word");
        return;
    }
    unlink_wrelate(on_buf, w);
    relations_changed("Word relate removed");
}

void delete_line_relate(int which) {
    if (!which) {
        while (on_buf->first_lrelate) unlink_lrelate(on_buf, on_buf->first_lrelate);
        relations_changed("All line relations in buffer deleted");
        return;
    }
    if (!(on_line->flags & L_RELATE)) {
        user_msg(0, "Sorry, no relations for this line");
        return;
    }
    lrelate_rec* r = find_lrelate(on_buf, on_line);
    if (!r) {
        user_msg(0, "Trouble finding relation.");
        return;
    }
    unlink_lrelate(on_buf, r);
    relations_changed("Line relate deleted");
}

void delete_relate(int which) {
    for (;;) {
        int k = menu_key("Relate Delete-? (Word, Line, ESC)");
        if (k == K_ESC) {
            user_msg(0, "delete mark aborted");
            return;
        }
        if (lower(k) == 'w') {
            delete_word_relate(which);
            return;
        }
        if (lower(k) == 'l') {
            delete_line_relate(which);
            return;
        }
        bell();
    }
}

void goto_relate() {
    for (;;) {
        int k = menu_key("Relate goto-? (Word, Line, Error, ESC)");
        switch (lower(k)) {
            case K_ESC:
                user_msg(0, "goto relate aborted");
                return;
            case 'w':
                goto_wrelate();
                return;
            case 'l':
                goto_lrelate();
                return;
            case 'e':
                goto_erelate();
                return;
            default:
                bell();
        }
    }
}

}  // namespace

void relate_options() {
    if (refused(on_buf, T_TEMP_OPEN)) return;
    for (;;) {
        int k = lower(menu_key("Relate-? (Set, Goto, Kill, Pop, Clear all, <ESC>)"));
        if (k == 'p') {
            relate_pop();
            return;
        }
        // An empty buffer offers only Pop.
        if (!on_line || k == K_ESC) return;
        switch (k) {
            case 's':
                set_relate();
                return;
            case 'g':
                goto_relate();
                return;
            case 'k':
                delete_relate(1);
                return;
            case 'c':
                delete_relate(0);
                return;
            default:
                bell();
        }
    }
}

namespace {

int goto_place(int index, jump_target to) {
    rel.jump_missed = 0;
    int n = buffer_of_file(index);
    if (n < 0) {
        n = read_for_jump(index);
        to.target = nullptr;
    }
    if (n < 0) {
        promptw(0, "Error reading file");
        return -1;
    }
    goto_buf(n);
    int result = 1;
    if (to.target || to.link_id)
        result = jump_by_search(to.lnum, to.target, to.link_id);
    else if (to.file_lnum >= 0)
        result = jump_by_file_line(to.file_lnum, to.column);
    else
        result = jump_by_number(to.lnum);
    redraw_screen(0);
    show_status_line();
    if (to.file_lnum >= 0 && result == 0) promptw(0, "Hidden in a fold.");
    return result;
}

}  // namespace

int goto_file(int index, int lnum, line_rec* target, int link_id) {
    return goto_place(index, {lnum, target, link_id, -1});
}

int pop_to_buf(int index, line_rec* target, int lnum, int link_id) {
    push_place();
    return goto_file(index, lnum, target, link_id);
}

int pop_to_file_line(int index, int n, int column) {
    push_place();
    return goto_place(index, {0, nullptr, 0, n, column});
}

namespace {

constexpr int NO_FILE = -2;  // an error line's name is no file

// The directory part, with its slash, of the name of buf's file; empty for a
// buffer without one (a command's output among them) or a name without one.
std::string directory_of(const buf_rec* buf) {
    const char* name = buf->disk.known ? get_file_name(buf->file_index) : nullptr;
    const char* slash = name ? std::strrchr(name, '/') : nullptr;
    return slash ? std::string(name, static_cast<size_t>(slash - name + 1)) : std::string();
}

bool is_file(const std::string& path, struct stat* st) {
    return !path.empty() && stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// The buffer holding the file st is, under whatever name it was read.
const buf_rec* holder_of_file(const struct stat& st) {
    for (const buf_rec* b = buf_head; b; b = b->next) {
        struct stat held;
        const char* name = b->disk.known ? get_file_name(b->file_index) : nullptr;
        if (name && is_file(name, &held) && held.st_dev == st.st_dev && held.st_ino == st.st_ino) return b;
    }
    return nullptr;
}

// The name-table index of the file an error line in buffer from names: a
// buffer of that name, else the file of that name relative to from's
// directory, then to the current one (the buffer holding it, if any);
// NO_FILE when it names no file, -1 when the table could not take it.
int error_file_index(const std::string& name, const buf_rec* from) {
    for (const buf_rec* b = buf_head; b; b = b->next) {
        const char* held = get_file_name(b->file_index);
        if (held && name == held) return b->file_index;
    }
    std::vector<std::string> tried;
    if (name[0] != '/' && !directory_of(from).empty()) tried.push_back(directory_of(from) + name);
    tried.push_back(name);
    for (const std::string& path : tried) {
        struct stat st;
        if (!is_file(path, &st)) continue;
        const buf_rec* holder = holder_of_file(st);
        return holder ? holder->file_index : get_file_index(path.c_str());
    }
    return NO_FILE;
}

// The file and place an error line of buffer from names; false when it
// names no file that is there.
struct error_place {
    int index;   // name-table index of the file, -1 when the table failed
    int lnum;    // line of the file, from 0
    int column;  // text column, -1 none
};

bool error_place_of(const line_rec* line, const buf_rec* from, error_place* at) {
    std::string name;
    int number = 0, column = 0;
    if (!parse_error_line(line->text(), line->len, &name, &number, &column)) return false;
    int index = error_file_index(name, from);
    if (index == NO_FILE) return false;
    *at = {index, std::max(0, number - 1), column - 1};
    return true;
}

}  // namespace

void goto_erelate() {
    error_place at{};
    if (!error_place_of(on_line, on_buf, &at)) {
        promptw(0, "Couldn't find file name and line #");
        return;
    }
    if (at.index < 0) return;
    pop_to_file_line(at.index, at.lnum, at.column);
}

void new_error_list(const buf_rec* buf) {
    rel.error_list = buf->file_index;
    rel.error_last = -1;
}

namespace {

// The buffer holding the captured output, none when it is gone.
buf_rec* error_list_buffer() {
    if (rel.error_list < 0) return nullptr;
    for (buf_rec* b = buf_head; b; b = b->next)
        if (b->file_index == rel.error_list) return b;
    return nullptr;
}

// Puts the place of list (current or not) on line, visible line lnum.
void set_list_place(buf_rec* list, line_rec* line, int lnum) {
    if (list == on_buf) {
        page_vertical(lnum - on_lnum);
        return;
    }
    list->saved.line = line;
    list->saved.lnum = lnum;
    list->saved.scr_top = std::max(0, lnum - pmid);
    list->saved.sy = lnum - list->saved.scr_top;
}

}  // namespace

void next_error_line() {
    buf_rec* list = error_list_buffer();
    line_rec* line = !list ? nullptr : list == on_buf ? on_line : list->saved.line;
    int lnum = list == on_buf ? on_lnum : list ? list->saved.lnum : 0;
    // The line the key went from last is passed; one the cursor was put on is taken.
    if (line && lnum == rel.error_last) {
        line = line->next;
        ++lnum;
    }
    error_place at{};
    for (; line; line = line->next, ++lnum) {
        if (!error_place_of(line, list, &at)) continue;
        if (at.index < 0) return;
        set_list_place(list, line, lnum);
        rel.error_last = lnum;
        pop_to_file_line(at.index, at.lnum, at.column);
        return;
    }
    promptw(0, "No more error lines");
}

bool parse_error_line(const char* text, int len, std::string* name, int* number, int* column) {
    bool named = false;
    if (column) *column = 0;
    if (parse_quoted(text, len, name, number, &named)) return true;
    return !named && parse_colon(text, len, name, number, column);
}

void centre_cursor(line_rec* line, int lnum) {
    on_line = line;
    on_lnum = lnum;
    scr_top = std::max(0, lnum - pmid);
    sy = lnum - scr_top;
}
