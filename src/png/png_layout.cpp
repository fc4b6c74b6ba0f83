/*
 * Works out sizes from the header alone: channels and depth give a pixel's bits, these the packed
 * row, and the rows of each pass the stream's length.
 */
#include "png/png_layout.hpp"

namespace tessor {

int png_channels(std::uint8_t color_type) {
    switch (color_type) {
        case png_grey:
        case png_palette:
            return 1;
        case png_grey_alpha:
            return 2;
        case png_truecolour:
            return 3;
        case png_truecolour_alpha:
            return 4;
        default:
            return 0;
    }
}

int png_pixel_bits(const PngHeader& header) {
    return header.bit_depth * png_channels(header.color_type);
}

std::uint64_t png_row_bytes(const PngHeader& header, std::uint64_t width) {
    // Rounds up to whole bytes: 9 one-bit pixels take (9 + 7) / 8 = 2.
    return (width * static_cast<std::uint64_t>(png_pixel_bits(header)) + 7) / 8;
}

std::uint64_t png_inflated_size(const PngHeader& header) {
    if (!header.interlaced)
        return std::uint64_t{header.height} * (1 + png_row_bytes(header, header.width));
    std::uint64_t size = 0;
    for (const InterlacePass& pass : interlace_passes) {
        const std::uint64_t columns = pass.columns(header.width);
        // Without this, a pass lacking columns would still count a filter byte per row; one
        // lacking rows adds zero by itself.
        if (columns == 0) continue;
        size += pass.rows(header.height) * (1 + png_row_bytes(header, columns));
    }
    return size;
}

}  // namespace tessor
