// Telling a scene file from other bytes without reading it as one: for a
// file given where a picture was expected, so that the message can say what
// it looks like.
#pragma once

#include <cstdint>
#include <span>

namespace tessor {

// True for text whose first line that is neither blank nor a comment is a
// TOML table header ("[bg1]", "[[sprites.sheet]]") or a "key = value" line,
// as a scene file's first lines are. A picture never passes: its first bytes
// are binary.
bool looks_like_scene_file(std::span<const std::uint8_t> bytes);

}  // namespace tessor
