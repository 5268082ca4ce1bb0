// Reading records back as text, for tests of the store and of the editor.
#include "records_by_hand.h"

#include "snap_records.h"
#include "text_io.h"

std::string line_text(const line_rec* l) {
    return std::string(l->indent, ' ') + std::string(l->text(), l->len);
}

std::string written(buf_rec* buf) {
    sink out;
    relate_index none;
    scnt = 0;
    walk_written(whole_buffer(buf), &out, none);
    scnt = 0;
    return std::string(out.bytes());
}

line_rec* nth_line(const buf_rec* buf, int i) {
    line_rec* l = buf->first_line;
    while (i-- > 0 && l) l = l->next;
    return l;
}

std::vector<std::string> visible_lines(const buf_rec* buf) {
    std::vector<std::string> out;
    for (const line_rec* l = buf->first_line; l; l = l->next) out.push_back(line_text(l));
    return out;
}

std::vector<std::string> text_order(const buf_rec* buf) {
    std::vector<std::string> out;
    for (const line_rec* l = buf->first_line; l;) {
        out.push_back(line_text(l));
        const snap_rec* s = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        l = s ? s->first_hidden : l->next;
    }
    return out;
}

// Every line in file order with the size of the fold it heads ("|n").
std::vector<std::string> text_order_with_sizes(const buf_rec* buf) {
    std::vector<std::string> out;
    for (const line_rec* l = buf->first_line; l;) {
        const snap_rec* s = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        out.push_back(line_text(l) + (s ? "|" + std::to_string(s->hidden_cnt) : ""));
        l = s ? s->first_hidden : l->next;
    }
    return out;
}
