// The tile formats stated plainly, pixel by pixel and bit by bit, in
// both directions. The fast kernels must give exactly these bytes; the
// decoder turns written tiles back into pixel values.
#pragma once

#include "core/picture.hpp"
#include "tiles/tile_format.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace tessor {

// One tile's pixel values, rows from the top, each row from the left.
using TilePixels = std::array<std::uint8_t, 64>;

// The values the tile at (column, row) of the grid encodes: every pixel of the
// picture raised by `shift`, modulo 256. The format keeps the low bits.
TilePixels tile_pixels(const IndexedPicture& picture, std::int32_t column, std::int32_t row,
                       std::uint8_t shift);

// Planar: row r of bitplane 2p + b goes to byte 16p + 2r + b; the leftmost
// pixel is the most significant bit. Linear (Mode 7): pixel (c, r) is byte
// 8r + c, all eight bits of it. `out` holds format.bytes_per_tile() bytes.
void encode_tile(const TilePixels& pixels, const TileFormat& format, std::span<std::uint8_t> out);

// The pixel values `tile` holds, each below format.colors().
TilePixels decode_tile(std::span<const std::uint8_t> tile, const TileFormat& format);

}  // namespace tessor
