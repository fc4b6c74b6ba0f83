// What IHDR implies for the inflated image data: how many bytes each row of
// each pass holds, and so how many bytes the whole stream inflates to. Both
// decoders stop the stream there, and the tests build files from the same
// geometry.
#pragma once

#include "png/png_chunks.hpp"

#include <array>
#include <cstdint>

namespace tessor {

// Samples a pixel holds for each colour type (0 for an invalid one).
[[nodiscard]] int png_channels(std::uint8_t color_type);

// Bits a pixel takes in a row of the file: depth times the channels.
[[nodiscard]] int png_pixel_bits(const PngHeader& header);

// Bytes of `width` pixels packed as the file stores them, without the filter byte.
[[nodiscard]] std::uint64_t png_row_bytes(const PngHeader& header, std::uint64_t width);

// One of the seven passes of an interlaced picture: it holds the pixels at
// x = x0 + k * dx and y = y0 + k * dy.
struct InterlacePass {
    std::uint32_t x0;
    std::uint32_t y0;
    std::uint32_t dx;
    std::uint32_t dy;

    [[nodiscard]] std::uint64_t columns(std::uint64_t width) const {
        return width > x0 ? (width - x0 + dx - 1) / dx : 0;
    }
    [[nodiscard]] std::uint64_t rows(std::uint64_t height) const {
        return height > y0 ? (height - y0 + dy - 1) / dy : 0;
    }
};
inline constexpr std::array<InterlacePass, 7> interlace_passes = {{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

// Every byte the zlib stream must inflate to: a filter byte and the packed
// pixels for each row of each pass (a pass without pixels has no rows).
[[nodiscard]] std::uint64_t png_inflated_size(const PngHeader& header);

}  // namespace tessor
