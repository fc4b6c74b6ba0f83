#include "tiles/tile_converter.hpp"

#include "tiles/bitplanes.hpp"

namespace tessor {

TileRowSpan locate_tile_rows(const BmpImage& image, std::int32_t tile_row) {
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

void convert_tile(const TileRowSpan& rows, std::int32_t tile_column, const BmpImage& image,
                  const ConvertSettings& settings, TileBuffer& tiles) {
    // Only the low bits of the shift matching the input's depth reach a pixel.
    const auto shift = static_cast<std::uint8_t>(settings.color_shift);
    std::array<PixelRow, 8> block{};
    for (std::size_t r = 0; r < 8; ++r) {
        if (image.bits_per_pixel == 8) {
            block[r] =
                add_shift_8bpp(load_row_8bpp(rows.rows[r] + std::int64_t{8} * tile_column), shift);
        } else {
            block[r] =
                add_shift_4bpp(load_row_4bpp(rows.rows[r] + std::int64_t{4} * tile_column), shift);
        }
    }

    // Plane pairs follow each other; within a pair the rows interleave the
    // low plane's byte and the high plane's byte.
    const int plane_pairs = settings.color_count == 256 ? 4 : 2;
    std::uint8_t* out = tiles.bytes.data.get() + tiles.write_pos;
    for (int pair = 0; pair < plane_pairs; ++pair) {
        for (std::size_t r = 0; r < 8; ++r) {
            *out++ = plane_byte(block[r], 2 * pair);
            *out++ = plane_byte(block[r], 2 * pair + 1);
        }
    }
    tiles.write_pos += static_cast<std::size_t>(16 * plane_pairs);
}

void convert_all_tiles(const BmpImage& image, const ConvertSettings& settings, TileBuffer& tiles) {
    tiles.write_pos = 0;
    const std::int32_t tiles_x = image.width / 8;
    const std::int32_t tiles_y = image.height / 8;
    // A zero-width picture may still claim a billion rows; there is nothing to visit.
    if (tiles_x == 0) return;
    for (std::int32_t ty = 0; ty < tiles_y; ++ty) {
        const TileRowSpan rows = locate_tile_rows(image, ty);
        for (std::int32_t tx = 0; tx < tiles_x; ++tx)
            convert_tile(rows, tx, image, settings, tiles);
    }
}

}  // namespace tessor
