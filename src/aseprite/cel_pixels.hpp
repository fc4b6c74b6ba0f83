// A cel's pixels as the canvas sees them: the part of the cel inside the
// canvas (a cel may reach past any edge), in the file's own pixel format.
#pragma once

#include "aseprite/aseprite_structure.hpp"
#include "core/file_problem.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessor {

struct CelImage {
    std::int64_t left = 0;  // canvas position of the clipped part's first pixel
    std::int64_t top = 0;
    std::int64_t width = 0;  // the clipped part's size, 0 when the cel lies outside
    std::int64_t height = 0;
    std::int64_t pixel_bytes = 1;      // 1 indexed, 2 grey and alpha, 4 RGBA
    std::vector<std::uint8_t> pixels;  // rows of width * pixel_bytes bytes

    [[nodiscard]] const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
        return pixels.data() + ((y - top) * width + (x - left)) * pixel_bytes;
    }
};

// Reads a raw or compressed cel, every one of its rows, and keeps into `image`
// (when given) the part inside a canvas of `canvas_width` x `canvas_height`.
// Gives the kind of problem when the data is short, corrupt or too long.
std::optional<FileProblem::Kind> decode_cel(const AsepriteCel& cel, std::int64_t pixel_bytes,
                                            std::int64_t canvas_width, std::int64_t canvas_height,
                                            CelImage* image);

}  // namespace tessor
