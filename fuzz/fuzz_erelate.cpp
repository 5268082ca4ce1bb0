// The error-line parser over any line: it reads only the line's own bytes,
// and a name and number it finds are really in the line, the name quoted or
// before a colon and digits, the number's leading digits written there.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "relate.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool named_in(std::string_view line, const std::string& name) {
    if (line.find('"' + name + '"') != std::string_view::npos) return true;
    size_t n = name.size();
    return line.size() > n + 1 && line.substr(0, n) == name && line[n] == ':' && is_digit(line[n + 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return 0;
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string name;
    int number = -1;
    if (!parse_error_line(line.data(), static_cast<int>(size), &name, &number)) return 0;
    if (number < 0 || !named_in(line, name)) std::abort();
    if (line.find(std::to_string(number)) == std::string_view::npos) std::abort();
    return 0;
}
