/*
 * Walks a BMP's pixel data one row of 8x8 tiles at a time and writes the encoded tiles one after
 * another into a buffer supplied by the caller. locate_tile_rows hides the row order and pixel
 * depth behind eight pointers, so the loop need not know either. The buffer's write_pos is the
 * output cursor and ends as the number of bytes written.
 */
#include "tiles/tile_converter.hpp"

#include "tiles/tile_kernels.hpp"
#include "tiles/tile_layout.hpp"

namespace tessor {
namespace {

TileFormat format_of(const BmpImage& image, const ConvertSettings& settings, bool zeros_present) {
    return {image.bits_per_pixel == 8, settings.color_count == 256, zeros_present};
}

}  // namespace

TileRowSpan locate_tile_rows(const BmpImage& image, std::int32_t tile_row) {
    // No padding is added: BMP rows are padded to 4 bytes, and widths that are multiples of 8
    // already meet that at both depths.
    const std::int64_t stride = image.bits_per_pixel == 8 ? image.width : image.width / 2;
    const std::uint8_t* pixels = image.file_bytes.data.get() + image.pixel_offset;
    TileRowSpan span;
    for (std::int32_t r = 0; r < 8; ++r) {
        const std::int64_t y = std::int64_t{8} * tile_row + r;
        // Bottom-up files store the picture's last row first.
        const std::int64_t stored_row = image.top_down ? y : image.height - 1 - y;
        span.rows[static_cast<std::size_t>(r)] = pixels + stored_row * stride;
    }
    return span;
}

void convert_all_tiles(const BmpImage& image, const ConvertSettings& settings, TileBuffer& tiles) {
    convert_all_tiles_with(fastest_tile_kernel(), image, settings, tiles);
}

void convert_all_tiles_with(TileKernel kernel, const BmpImage& image,
                            const ConvertSettings& settings, TileBuffer& tiles) {
    // Reset before the early return, so an empty picture leaves no stale length behind.
    tiles.write_pos = 0;
    const std::int32_t tiles_x = image.width / 8;
    const std::int32_t tiles_y = image.height / 8;
    // A zero-width picture may still claim a billion rows; there is nothing to visit.
    if (tiles_x == 0) return;
    const auto shift = static_cast<std::uint8_t>(settings.color_shift);
    const TileRowEncoder encode =
        tile_row_encoder(kernel, format_of(image, settings, tiles.bytes.zero_filled));
    const std::size_t tile_row_bytes = static_cast<std::size_t>(tiles_x) *
                                       static_cast<std::size_t>(tile_size(settings.color_count));
    // Whole tile rows at a time: each row's eight row addresses are found once.
    for (std::int32_t ty = 0; ty < tiles_y; ++ty) {
        encode(locate_tile_rows(image, ty), 0, tiles_x, shift,
               tiles.bytes.data.get() + tiles.write_pos);
        tiles.write_pos += tile_row_bytes;
    }
}

}  // namespace tessor
