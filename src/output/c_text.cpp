#include "output/c_text.hpp"

namespace tessor {
namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '_';
}

}  // namespace

std::string c_identifier(const std::string& symbol_name) {
    std::string identifier;
    identifier.reserve(symbol_name.size() + 1);
    if (!symbol_name.empty() && is_ascii_digit(symbol_name.front())) identifier += '_';
    for (const char c : symbol_name)
        identifier += is_identifier_char(c) ? c : '_';
    return identifier;
}

std::string c_comment_text(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line break could splice "*" and "/" together (after a backslash,
        // or the trigraph ??/), and would split the comment line anyway.
        const bool line_break = text[i] == '\n' || text[i] == '\r';
        safe += line_break ? ' ' : text[i];
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') safe += ' ';
    }
    return safe;
}

}  // namespace tessor
