#include "scene/scene_lookalike.hpp"

#include <algorithm>
#include <string_view>

namespace tessor {
namespace {

// A bare TOML key, dotted parts and quotes allowed: what comes before "=" or
// inside "[...]".
bool is_key(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == '"' || c == ' ';
    });
}

bool is_scene_line(std::string_view line) {
    if (line.starts_with("[[") && line.ends_with("]]"))
        return is_key(line.substr(2, line.size() - 4));
    if (line.starts_with('[') && line.ends_with(']'))
        return is_key(line.substr(1, line.size() - 2));
    const std::size_t equals = line.find('=');
    return equals != std::string_view::npos && equals + 1 < line.size() &&
           is_key(line.substr(0, equals));
}

}  // namespace

bool looks_like_scene_file(std::span<const std::uint8_t> bytes) {
    // The first lines tell; a long file need not be read to its end.
    const std::size_t looked_at = std::min<std::size_t>(bytes.size(), 4096);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), looked_at);
    // Text only: any other control byte (a picture's header has many) says no.
    const bool text_only = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 || c == '\n' || c == '\r' || c == '\t';
    });
    if (!text_only) return false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        return is_scene_line(line);
    }
    return false;
}

}  // namespace tessor
