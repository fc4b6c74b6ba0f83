#include "output/depfile_writer.hpp"

#include <algorithm>
#include <vector>

namespace tessor {

std::optional<std::string> make_rule_path(const std::string& path) {
    std::string written;
    std::size_t backslashes = 0;  // those just before the character at hand
    for (const char c : path) {
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c == ' ' || c == '\t') {
            // 2N backslashes and an escaped blank read back as N and the blank.
            written.append(backslashes + 1, '\\');
        } else if (c == '#') {
            written.push_back('\\');
        } else if (c == '$') {
            written.push_back('$');
        }
        written.push_back(c);
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    // Backslashes at the end would escape the blank that follows the path.
    written.append(backslashes, '\\');
    return written;
}

std::optional<std::string> make_rule(std::span<const std::string> targets,
                                     std::span<const std::string> prerequisites) {
    std::string rule;
    for (const std::string& target : targets) {
        const std::optional<std::string> written = make_rule_path(target);
        if (!written) return std::nullopt;
        if (!rule.empty()) rule.push_back(' ');
        rule += *written;
    }
    rule.push_back(':');
    std::vector<std::string> named;
    for (const std::string& prerequisite : prerequisites) {
        if (std::find(named.begin(), named.end(), prerequisite) != named.end()) continue;
        named.push_back(prerequisite);
        const std::optional<std::string> written = make_rule_path(prerequisite);
        if (!written) return std::nullopt;
        rule += " \\\n  " + *written;
    }
    rule.push_back('\n');
    return rule;
}

}  // namespace tessor
