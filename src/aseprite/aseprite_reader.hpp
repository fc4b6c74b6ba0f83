// Reading an Aseprite file (.aseprite, .ase) as a picture, and its frames and
// tags for what draws a sheet from them.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessor {

struct AsepriteFrame {
    // The canvas size, drawn as Aseprite shows the frame; absent for a frame
    // that was not asked for.
    std::optional<Picture> picture;
    std::int64_t duration_ms = 0;
};

struct AsepriteTagRange {
    std::string name;
    std::int64_t from = 0;  // frames, both ends included
    std::int64_t to = 0;
};

struct AsepriteSprite {
    // Only the first frame's picture unless all were asked for; every duration.
    std::vector<AsepriteFrame> frames;
    std::vector<AsepriteTagRange> tags;
};

struct AsepriteResult {  // exactly one of sprite / error is meaningful
    AsepriteSprite sprite;
    std::optional<PictureError> error;
    FileProblem problem = {};  // what an editor_file error is about
};

// Whether the bytes are an Aseprite file (its header's and first frame's magic).
[[nodiscard]] bool is_aseprite_file(std::span<const std::uint8_t> bytes);

// Reads and checks the whole file and draws its first frame, or every frame
// when `all_frames`. Width and height must be multiples of 8; the pictures
// drawn may hold at most `max_tiles` 8x8 tiles together.
AsepriteResult read_aseprite(std::span<const std::uint8_t> bytes, std::int64_t max_tiles,
                             bool all_frames);

// The first frame as the picture every reader hands over.
PictureResult read_aseprite_picture(ByteBuffer file_bytes, std::int64_t max_tiles);

}  // namespace tessor
