#include "app/options.hpp"

#include <string_view>

namespace tessor {
namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Option names compare without regard to ASCII case, as on the Windows
// command lines this program's options come from; no locale takes part.
bool same_option(std::string_view argument, std::string_view name) {
    if (argument.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(argument[i]) != name[i]) return false;
    }
    return true;
}

// Digits are appended to the shift already held, so "-s1 -s2" means 12. The
// value is kept modulo 256, which gives the same output as unbounded digits.
std::int32_t append_shift_digits(std::int32_t shift, std::string_view digits) {
    for (const char c : digits) {
        if (c < '0' || c > '9') break;
        shift = (shift * 10 + (c - '0')) % 256;
    }
    return shift;
}

}  // namespace

ConvertSettings parse_options(std::span<const char* const> options) {
    ConvertSettings settings;
    for (const char* raw : options) {
        const std::string_view argument(raw);
        if (same_option(argument, "-b")) {
            settings.binary_output = true;
        } else if (same_option(argument, "-dt")) {
            settings.tiles_enabled = false;
        } else if (same_option(argument, "-dp")) {
            settings.palette_enabled = false;
        } else if (same_option(argument, "-256")) {
            settings.color_count = 256;
        } else if (argument.size() > 2 && argument[0] == '-' && ascii_lower(argument[1]) == 's') {
            settings.color_shift = append_shift_digits(settings.color_shift, argument.substr(2));
        }
    }
    return settings;
}

}  // namespace tessor
