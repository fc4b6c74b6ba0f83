// A look over a scene file's text before toml++ parses it, for what toml++
// itself does not survive:
// - nesting: every table a dotted key or a table header names is one level
//   below the one before it, and toml++ builds and frees them recursively,
//   so a key of 300,000 parts overflows the stack. A key, a header, an inline
//   table or an array deeper than 64 levels (counted from the file's root,
//   through the header it lies under) is refused.
// - characters toml++ cannot classify: its test for whitespace assumes that
//   some characters never reach it (U+00A1 to U+0499 among them, where "é"
//   lies), and an optimised build then does anything. A character that is not
//   ASCII is refused outside quotes and comments (TOML allows none there),
//   and inside a multi-line "..." string where toml++ asks whether it is
//   whitespace: right after a backslash, or first after a line-ending one.
#pragma once

#include "scene/scene_file.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessor {

inline constexpr std::int32_t deepest_scene_nesting = 64;

// The first thing of these in `text`, at its line, or nothing.
std::optional<SceneFileError> prescan_toml(std::string_view text);

}  // namespace tessor
