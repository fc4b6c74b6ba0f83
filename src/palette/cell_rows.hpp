// Which palette row each cell of a tile row uses. A pixel's shifted value v
// picks row v >> (colour bits of the tiles); a pixel whose colour bits are all
// zero is transparent and fits every row. A cell with only transparent
// pixels uses row 0.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <cstdint>
#include <span>

namespace tessor {

// In place of a row: the cell's visible pixels lie in more than one row.
constexpr std::uint8_t mixed_palette_rows = 0xFF;

// Writes the row of every cell of tile row `tile_row` into `rows` (one byte a
// cell, at most 63, or mixed_palette_rows). `colour_bits` is what a tile
// keeps of a value: 2 for 4-colour tiles, 4 for 16-colour ones; 256-colour
// tiles (8) have no rows, and every cell gets 0.
void find_palette_rows(const IndexedPicture& picture, unsigned colour_bits, std::uint8_t shift,
                       std::int32_t tile_row, std::span<std::uint8_t> rows);

// The rows of every cell of the picture, in reading order: one byte a cell,
// as find_palette_rows gives them. An empty buffer with a null `data` when
// memory runs out.
ByteBuffer cell_palette_rows(const IndexedPicture& picture, unsigned colour_bits,
                             std::uint8_t shift);

// How many pixels have a shifted value past the first row (16 or more for
// 16-colour tiles, 4 or more for 4-colour ones): without a map, their tiles
// keep only the colour bits and the row is lost. 0 for 256-colour tiles.
std::int64_t pixels_past_first_row(const IndexedPicture& picture, unsigned colour_bits,
                                   std::uint8_t shift);

}  // namespace tessor
