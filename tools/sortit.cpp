// sortit: the x command's sort filter. The lines of /tmp/buffer.1, sorted in
// byte order, go to /tmp/buffer.2.
#include <algorithm>

#include "filter_io.h"

int main() {
    std::vector<std::string> lines = read_block_lines();
    std::sort(lines.begin(), lines.end());
    write_result_lines(lines);
    return 0;
}
