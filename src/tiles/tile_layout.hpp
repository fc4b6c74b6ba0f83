// How many bytes the encoded tiles of a picture take.
#pragma once

#include <cstdint>

namespace tessor {

// 4 bitplanes of 8 rows for 16 colours, 8 bitplanes for 256.
constexpr std::int64_t tile_size(std::int32_t color_count) {
    return color_count == 256 ? 64 : 32;
}

// Computed in 64 bits so that any width and height from a file fit.
constexpr std::int64_t tile_buffer_size(std::int64_t width, std::int64_t height,
                                        std::int32_t color_count) {
    return (width / 8) * (height / 8) * tile_size(color_count);
}

}  // namespace tessor
