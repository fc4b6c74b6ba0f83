// Run-length compressed BMP pixels (RLE8 and RLE4) decoded into plain rows.
#pragma once

#include <cstdint>
#include <span>

namespace tessor {

// The rows the data describes, in the order the file stores them (the first
// row decoded is the file's first row), `stride` bytes apart in `rows`, which
// holds `height` of them: one byte a pixel for RLE8, two pixels a byte (left
// in the high nibble) for RLE4. Pixels the data never sets keep the value
// `rows` had; callers pass zeros. False when a run, an absolute block or a
// delta leaves the picture (the position may reach the start of the row after
// the last, never pass it), or the data ends before the end-of-bitmap escape.
bool decode_bmp_rle(std::span<const std::uint8_t> data, std::uint32_t bits_per_pixel,
                    std::int64_t width, std::int64_t height, std::int64_t stride,
                    std::span<std::uint8_t> rows);

}  // namespace tessor
