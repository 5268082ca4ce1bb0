// What the journal tests share: the state recovery must give back, and a
// seeded run of editing keys, used alike in-process and in a real terminal.
#pragma once
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "key_draw.h"
#include "records.h"
#include "sample_text.h"
#include "snap.h"
#include "snap_records.h"
#include "text_io.h"

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// The texts the journal tests edit: the sample texts with lines whose bytes
// as read their text does not give back (tabs inside the text, blank lines
// with indentation, trailing blanks, a CR LF line end), which recovery must
// give back byte for byte.
inline std::vector<std::string> with_odd_lines(std::vector<std::string> lines) {
    const std::vector<std::string> odd = {"\tTabbed\t0", "    ", "trailing  ", "\t", "mixed \t tab\r", "  \t x\t"};
    for (size_t i = 0; i < odd.size(); ++i) lines.insert(lines.begin() + static_cast<long>(1 + 2 * i), odd[i]);
    return lines;
}
inline const std::vector<std::string> journal_program = with_odd_lines(sample_program);
inline const std::vector<std::string> journal_notes = with_odd_lines(sample_notes);

// The bytes a save of b would write (its relations are not renumbered).
inline std::string saved_bytes(buf_rec* b) {
    int folds_kept = scnt;
    sink out;
    relate_index none;
    walk_written(whole_buffer(b), &out, none);
    scnt = folds_kept;
    return std::string(out.bytes());
}

// Link ids are drawn at random in each run: only which halves share one is
// compared, each id named by the order it is first met.
struct link_numbers {
    std::unordered_map<int, int> number;
    int operator()(int id) { return number.try_emplace(id, static_cast<int>(number.size())).first->second; }
};

// What recovery must give back of a buffer: its lines in text order, folds,
// block region, marks and relations, each line named by its place in text
// order.
inline void put_buffer_state(std::ostringstream& out, buf_rec* b, link_numbers& link) {
    std::unordered_map<const line_rec*, int> number;
    out << " lines " << b->line_cnt << " " << b->vis_cnt << "\n";
    int n = 0;
    for (const line_rec* l = b->first_line; l; ++n) {
        number[l] = n;
        out << " " << l->indent << " " << (l->flags & (L_BLOK | L_SNAP | L_MARK | L_RELATE)) << " "
            << (l->form & F_STYLE) << " |"
            << std::string(l->text(), l->len) << "|\n";
        const snap_rec* s = (l->flags & L_SNAP) ? find_snap(b, l) : nullptr;
        l = s ? s->first_hidden : l->next;
    }
    auto at = [&](const line_rec* l) { return l ? (number.count(l) ? number[l] : -2) : -1; };
    std::vector<std::string> folds;
    for (const snap_rec* s = b->first_snap; s; s = s->next)
        folds.push_back(std::to_string(at(s->fold_line)) + "+" + std::to_string(s->hidden_cnt) + "@" +
                        std::to_string(s->indent));
    std::sort(folds.begin(), folds.end());
    for (const std::string& f : folds) out << " fold " << f << "\n";
    if (const blok_rec* k = b->blok)
        out << " blok " << at(k->first_line) << " " << at(k->last_line) << " " << k->first_col << " "
            << k->last_col << " " << k->bloked << " " << k->box << "\n";
    for (const mark_rec* m = b->first_mark; m; m = m->next) out << " mark " << m->tag << " " << at(m->line) << "\n";
    for (const lrelate_rec* r = b->first_lrelate; r; r = r->next)
        out << " link " << at(r->line) << " " << get_file_name(r->target_file) << " " << r->target_lnum << " "
            << r->lnum << " " << link(r->link_id) << "\n";
    for (const wrelate_rec* w = b->first_wrelate; w; w = w->next)
        out << " word " << at(w->line) << " " << w->target_lnum << " " << w->lnum << " " << w->word << "\n";
    out << " saved |" << saved_bytes(b) << "|\n";
}

inline std::string buffer_state(buf_rec* b) {
    std::ostringstream out;
    link_numbers link;
    put_buffer_state(out, b, link);
    return out.str();
}

// The state of every file's buffer.
inline std::string file_buffers() {
    std::ostringstream out;
    link_numbers link;
    for (buf_rec* b = buf_head; b; b = b->next) {
        if (!b->disk.known) continue;
        out << "buffer " << get_file_name(b->file_index) << "\n";
        put_buffer_state(out, b, link);
    }
    return out.str();
}

// Editing actions: typing, d, D, yank and put, substitute, block moves and
// copies, folds, marks, relations, undo and redo, and switching between
// the two files.
struct generator : key_draw {
    explicit generator(unsigned seed) : key_draw(seed) {}

    std::vector<std::string> action() {
        out.clear();
        int what = any(100);
        if (what < 22) {
            if (any(4) == 0) k(static_cast<char>('2' + any(4)));
            one_of("hjkljjkk$^JK");
        } else if (what < 42) {
            typing(12);
        } else if (what < 56) {
            if (any(4) == 0) k(static_cast<char>('2' + any(3)));
            one_of("dDys");
            if (out.back() == "s") one_of("Zq");
        } else if (what < 64) {
            one_of("fF");
        } else if (what < 74) {
            k('b');
            one_of("seSElbnumckf");
            if (out.back() == "m" || out.back() == "c") k('c');
        } else if (what < 78) {
            k('m');
            one_of("sk");
            one_of("ab");
        } else if (what < 81) {
            k('R');
            one_of("sk");
            one_of("wl");
        } else if (what < 85) {
            k('S');
            word();
            k('\r');
            word();
            k('\r');
            one_of("AD");
            k('y');
        } else if (what < 92) {
            if (any(4) == 0) k(static_cast<char>('2' + any(3)));
            k(what < 89 ? 'U' : '\x19');
        } else if (what < 97) {
            one_of("  tT");
        } else {
            k('\x06');
        }
        k(ESC);
        return out;
    }
};

