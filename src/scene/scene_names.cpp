/*
 * Splits paths into folder and file name and makes C identifiers out of names. name_start finds
 * the cut for both file_stem and folder_of, so the two agree on where the name begins. What
 * identifier_of returns passes is_identifier, except that empty text stays empty.
 */
#include "scene/scene_names.hpp"

namespace tessor {
namespace {

// The bytes of a non-ASCII letter lie outside both ranges, so a two-byte UTF-8 letter becomes two
// underscores in identifier_of.
bool is_ascii_letter(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
bool is_ascii_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

std::size_t name_start(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string identifier_of(std::string_view text) {
    std::string identifier;
    identifier.reserve(text.size() + 1);
    if (!text.empty() && is_ascii_digit(text.front())) identifier.push_back('_');
    for (const char byte : text) {
        const bool kept = is_ascii_letter(byte) || is_ascii_digit(byte) || byte == '_';
        identifier.push_back(kept ? byte : '_');
    }
    return identifier;
}

bool is_identifier(std::string_view text) {
    if (text.empty() || is_ascii_digit(text.front())) return false;
    for (const char byte : text) {
        if (!is_ascii_letter(byte) && !is_ascii_digit(byte) && byte != '_') return false;
    }
    return true;
}

std::string_view file_stem(std::string_view path) {
    std::string_view name = path.substr(name_start(path));
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

std::string_view folder_of(std::string_view path) {
    return path.substr(0, name_start(path));
}

std::string resolved_path(std::string_view scene_path, std::string_view written) {
    // A drive letter and colon are enough, even without a slash after them. The sizes are tested
    // before the characters are read.
    const bool absolute =
        (!written.empty() && (written.front() == '/' || written.front() == '\\')) ||
        (written.size() >= 2 && is_ascii_letter(written[0]) && written[1] == ':');
    if (absolute) return std::string(written);
    // The folder keeps its final slash, so joining needs no separator.
    std::string path(folder_of(scene_path));
    path.append(written);
    return path;
}

}  // namespace tessor
