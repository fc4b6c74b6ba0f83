// The names a scene file gives: C identifiers made from file names, and
// picture paths taken relative to the scene file's folder.
#pragma once

#include <string>
#include <string_view>

namespace tessor {

// Every byte that is not an ASCII letter, digit or "_" becomes "_", and a
// leading digit gets a "_" in front, so any file name gives a usable stem
// ("my-hero" -> "my_hero", "8x8 font" -> "_8x8_font").
std::string identifier_of(std::string_view text);

// [A-Za-z_][A-Za-z0-9_]*
bool is_identifier(std::string_view text);

// The file-name part of `path` (after the last "/" or "\") less its last
// extension; a name that only starts with a dot keeps it (".png" stays).
std::string_view file_stem(std::string_view path);

// The directory part of `path`, through its last "/" or "\", or "" when it has none.
std::string_view folder_of(std::string_view path);

// `written` as seen from the scene file's folder: absolute paths ("/...",
// "\...", "C:...") stay as they are, the others get the folder in front.
std::string resolved_path(std::string_view scene_path, std::string_view written);

}  // namespace tessor
