/*
 * Paints one frame of a sheet into a new transparent Frame. For each pixel of an entry draw_frame
 * undoes the flip, asks fetched_tile for the tile under that point, decodes it and looks the value
 * up in the entry's palette row. The row index is not checked, so rows needs an element for each
 * entry.row that draws.
 */
#include "metasprite/sprite_drawing.hpp"

#include "tiles/reference_codec.hpp"

namespace tessor {

std::uint16_t fetched_tile(std::uint16_t tile, std::int32_t column, std::int32_t row) {
    const std::uint32_t half = tile & 0x100u;
    // Row and column wrap on their own, with no carry into each other or into the half: tile 0x1ff
    // at column 1, row 1 gives 0x100.
    const std::uint32_t sheet_row = ((tile >> 4u & 0xfu) + static_cast<std::uint32_t>(row)) & 0xfu;
    const std::uint32_t sheet_column = ((tile & 0xfu) + static_cast<std::uint32_t>(column)) & 0xfu;
    return static_cast<std::uint16_t>(half | sheet_row << 4u | sheet_column);
}

Frame draw_frame(const MetaspriteSheet& sheet, std::size_t frame, SpriteSizes sizes,
                 std::span<const PaletteRow> rows, Origin origin, std::int32_t width,
                 std::int32_t height) {
    Frame drawn{
        width, height,
        std::vector<std::uint16_t>(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height), transparent_pixel)};
    const TileFormat format{4};
    const std::vector<SpriteEntry>& entries = sheet.frames[frame];
    // Back to front: each entry paints over those listed after it.
    for (std::size_t i = entries.size(); i-- > 0;) {
        const SpriteEntry& entry = entries[i];
        const std::int32_t side = sizes.side(entry.large);
        for (std::int32_t y = 0; y < side; ++y) {
            for (std::int32_t x = 0; x < side; ++x) {
                // The mirror spans the whole sprite, not each tile: with side 16 and h_flip, x 0
                // reads sx 15, pixel 7 of tile column 1.
                const std::int32_t sx = entry.h_flip ? side - 1 - x : x;
                const std::int32_t sy = entry.v_flip ? side - 1 - y : y;
                const std::size_t tile = fetched_tile(entry.tile, sx / 8, sy / 8);
                // The tile data may end before tile 511, and a tile past its end draws nothing:
                // with 512 bytes, tile 16 would need 544.
                if ((tile + 1) * sprite_tile_bytes > sheet.tiles.size()) continue;
                const TilePixels pixels =
                    decode_tile(std::span<const std::uint8_t>(sheet.tiles)
                                    .subspan(tile * sprite_tile_bytes, sprite_tile_bytes),
                                format);
                const std::uint8_t value = pixels[static_cast<std::size_t>((sy % 8) * 8 + sx % 8)];
                if (value == 0) continue;
                const std::int32_t px = origin.x + entry.dx + x;
                const std::int32_t py = origin.y + entry.dy + y;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                drawn.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(px)] = rows[entry.row][value];
            }
        }
    }
    return drawn;
}

}  // namespace tessor
