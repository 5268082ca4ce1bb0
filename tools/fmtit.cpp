// fmtit: the x command's fill filter. The paragraphs of /tmp/buffer.1 are
// filled to 72 columns into /tmp/buffer.2. Blank lines stay as they are and
// part paragraphs; a paragraph's first line keeps its indentation and the
// lines after it take that of its second line, so a hanging or a first-line
// indent survives; a change of indentation after that starts a new paragraph.
#include <string>
#include <vector>

#include "filter_io.h"

namespace {

constexpr int WIDTH = 72;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The columns leading white space takes, tabs to every eighth column.
int lead_width(const std::string& lead) {
    int col = 0;
    for (char c : lead) col = c == '\t' ? (col / 8 + 1) * 8 : col + 1;
    return col;
}

struct paragraph {
    std::string first_lead;  // indentation of the first line
    std::string rest_lead;   // indentation of the lines after it
    int lines = 0;           // lines taken in
    std::vector<std::string> words;

    void take(const std::string& line, size_t text_at) {
        if (lines == 0) first_lead = rest_lead = line.substr(0, text_at);
        if (lines == 1) rest_lead = line.substr(0, text_at);
        ++lines;
        for (size_t i = text_at; i < line.size();) {
            size_t end = i;
            while (end < line.size() && !is_blank(line[end])) ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
            while (i < line.size() && is_blank(line[i])) ++i;
        }
    }

    // Filled lines; a word longer than the width stands alone on its line.
    void fill(std::vector<std::string>& out) {
        if (lines == 0) return;
        std::string line = first_lead;
        int col = lead_width(first_lead);
        bool empty = true;
        for (const std::string& w : words) {
            int n = static_cast<int>(w.size());
            if (!empty && col + 1 + n > WIDTH) {
                out.push_back(line);
                line = rest_lead;
                col = lead_width(rest_lead);
                empty = true;
            }
            if (!empty) {
                line += ' ';
                ++col;
            }
            line += w;
            col += n;
            empty = false;
        }
        out.push_back(line);
        *this = paragraph{};
    }
};

}  // namespace

int main() {
    std::vector<std::string> out;
    paragraph para;
    for (const std::string& line : read_block_lines()) {
        size_t text_at = 0;
        while (text_at < line.size() && is_blank(line[text_at])) ++text_at;
        if (text_at == line.size()) {
            para.fill(out);
            out.push_back(line);
            continue;
        }
        if (para.lines >= 2 && lead_width(line.substr(0, text_at)) != lead_width(para.rest_lead))
            para.fill(out);
        para.take(line, text_at);
    }
    para.fill(out);
    write_result_lines(out);
    return 0;
}
