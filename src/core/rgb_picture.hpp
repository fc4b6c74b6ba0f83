// A picture of 8-bit red, green and blue values: what the preview renders and
// the PNG writer encodes. It sits below both so neither has to see the other.
#pragma once

#include "core/byte_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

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

// The same kind of picture drawn a band of rows at a time, so that a large one
// never sits in memory whole: a preview of 8192x8192 pixels would take 192 MiB.
struct RgbBands {
    static constexpr std::int32_t band_rows = 8;

    std::int32_t width = 0;
    std::int32_t height = 0;
    // Fills `rows` with the `count` rows (at most band_rows) from `first_row`
    // on, row_bytes() each, one after the other. The PNG writer calls it from
    // several threads at once for different bands, so it may only read what
    // it draws from.
    std::function<void(std::int32_t first_row, std::int32_t count, std::uint8_t* rows)> draw;
    // 3 for colours; 1 for a picture of palette indices drawn the same way.
    std::int32_t bytes_per_pixel = 3;

    [[nodiscard]] std::int64_t row_bytes() const { return std::int64_t{bytes_per_pixel} * width; }
};

// A whole picture handed over band by band.
inline RgbBands bands_of(const RgbPicture& picture) {
    return {picture.width, picture.height,
            [&picture](std::int32_t first_row, std::int32_t count, std::uint8_t* rows) {
                std::memcpy(rows, picture.row(first_row),
                            static_cast<std::size_t>(picture.row_bytes() * count));
            }};
}

}  // namespace tessor
