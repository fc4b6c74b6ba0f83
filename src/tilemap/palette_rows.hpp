// Which palette row each cell of a tile row uses. A pixel's shifted value v
// picks row v >> (colour bits of the tiles); a pixel whose colour bits are all
// zero is transparent and fits every row. A cell with only transparent
// pixels uses row 0.
#pragma once

#include "core/picture.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <span>

namespace tessor {

// In place of a row: the cell's visible pixels lie in more than one row.
constexpr std::uint8_t mixed_palette_rows = 0xFF;

// Writes the row of every cell of tile row `tile_row` into `rows` (one byte a
// cell, at most 63, or mixed_palette_rows). 256-colour tiles have no rows:
// every cell gets 0.
void find_palette_rows(const IndexedPicture& picture, const TileFormat& format, std::uint8_t shift,
                       std::int32_t tile_row, std::span<std::uint8_t> rows);

}  // namespace tessor
