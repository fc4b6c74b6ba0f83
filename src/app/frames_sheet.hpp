// --metasprites frames: an Aseprite file's frames laid out as a sheet the
// metasprite conversion cuts again, with the file's tags and durations.
#pragma once

#include "convert/frame_timing.hpp"
#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace tessor {

struct FramesSheet {
    enum class Refusal {
        none,
        not_aseprite,  // the input is some other kind of picture
        frame_size,    // the canvas is no frame size --metasprites takes
        tag_names,     // two tags, `clash`, would define the same names
    };
    Refusal refusal = Refusal::none;
    PictureResult read;  // the sheet, or the reader's failure
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
    FrameTiming timing;
    std::array<std::string, 2> clash;  // tag_names: the two tags as the file spells them
};

// 1/60 s for a frame's milliseconds: ms * 60 / 1000, halves up, at most 255
// (what one byte holds).
std::uint8_t duration_ticks(std::int64_t milliseconds);

// The frames left to right in one row, frame 0 first, so that the sheet's
// reading order is the file's order.
FramesSheet read_frames_sheet(ByteBuffer file_bytes, std::int64_t max_tiles);

}  // namespace tessor
