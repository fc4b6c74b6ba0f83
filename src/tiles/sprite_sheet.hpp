// Sprite sheets: the picture cut into square cells of 16, 32 or 64 pixels in
// reading order, and their tiles placed the way the PPU fetches a sprite of
// that size from a sheet 16 tiles wide. An NxN sprite numbered t takes tile
// t + cx + 16 * cy for its tile (cx, cy), so the cells are packed side by side
// into bands N/8 tile rows high, 128/N cells a band.
#pragma once

#include "core/picture.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <span>

namespace tessor {

// The shape of one sheet: cells of `cell_size` pixels cut from a grid of tiles.
struct SpriteSheetShape {
    TileGrid grid;
    std::int32_t cell_size = 16;  // 16, 32 or 64

    [[nodiscard]] std::int32_t cell_tiles() const { return cell_size / 8; }  // a side
    [[nodiscard]] std::int32_t cells_per_band() const { return 128 / cell_size; }
    [[nodiscard]] std::int64_t band_tiles() const { return std::int64_t{16} * cell_tiles(); }
    [[nodiscard]] std::int64_t cells_per_row() const { return grid.columns / cell_tiles(); }
    [[nodiscard]] std::int64_t cell_rows() const { return grid.rows / cell_tiles(); }
    [[nodiscard]] std::int64_t cells() const { return cells_per_row() * cell_rows(); }
    // Whole bands: the last one is filled up with zero tiles.
    [[nodiscard]] std::int64_t sheet_tiles() const {
        return (cells() + cells_per_band() - 1) / cells_per_band() * band_tiles();
    }
};

// Only whole cells: the width and the height are multiples of the cell size.
bool fits_sprite_cells(const IndexedPicture& picture, std::int32_t cell_size);

// Copies the tiles of cell row `cell_row` (its cell_tiles() tile rows, in
// reading order, in `row_tiles`) to their places in `sheet`, which holds
// sheet_tiles() tiles of `tile_bytes` bytes each.
void place_cell_row(const SpriteSheetShape& shape, std::int64_t cell_row,
                    std::span<const std::uint8_t> row_tiles, std::size_t tile_bytes,
                    std::span<std::uint8_t> sheet);

// The picture's tiles as a sprite sheet, which must fit whole cells. Each
// cell row is encoded into a small buffer that stays in the cache and then
// copied into place, so the sheet costs little more than the plain order.
EncodeResult encode_sprite_sheet(const IndexedPicture& picture, const TileFormat& format,
                                 std::uint8_t shift, std::int32_t cell_size);
EncodeResult encode_sprite_sheet_with(TileKernel kernel, const IndexedPicture& picture,
                                      const TileFormat& format, std::uint8_t shift,
                                      std::int32_t cell_size);

}  // namespace tessor
