// A picture of 8-bit red, green and blue values: what the preview renders and
// the PNG writer encodes. It sits below both so neither has to see the other.
#pragma once

#include "core/byte_buffer.hpp"

#include <cstdint>

namespace tessor {

// Rows from the top, each row from the left, three bytes a pixel (red first),
// no padding between rows.
struct RgbPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    ByteBuffer pixels;

    [[nodiscard]] std::int64_t row_bytes() const { return std::int64_t{3} * width; }
    [[nodiscard]] const std::uint8_t* row(std::int64_t y) const {
        return pixels.data.get() + y * row_bytes();
    }
    [[nodiscard]] std::uint8_t* row(std::int64_t y) { return pixels.data.get() + y * row_bytes(); }
};

}  // namespace tessor
