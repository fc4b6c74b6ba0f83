/*
 * Tests and makes C identifiers byte by byte with plain range comparisons, so the locale has no
 * influence and a letter of two UTF-8 bytes turns into two underscores.
 */
#include "core/identifier.hpp"

#include <algorithm>

namespace tessor {
namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '_';
}

}  // namespace

bool is_c_identifier(std::string_view text) {
    return !text.empty() && !is_ascii_digit(text.front()) &&
           std::all_of(text.begin(), text.end(), is_identifier_char);
}

std::string c_identifier(std::string_view name) {
    std::string identifier;
    identifier.reserve(name.size() + 1);
    // The digit itself is kept behind the underscore: "8-bit" becomes "_8_bit".
    if (!name.empty() && is_ascii_digit(name.front())) identifier += '_';
    for (const char c : name)
        identifier += is_identifier_char(c) ? c : '_';
    return identifier;
}

}  // namespace tessor
