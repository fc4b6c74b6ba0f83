#include "output/c_text.hpp"

namespace tessor {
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
