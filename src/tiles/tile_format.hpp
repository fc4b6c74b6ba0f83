// How one 8x8 tile is stored: decided once from the options, then read by
// the sizing, the kernels, the map stage, the writers and the preview.
#pragma once

#include "core/picture.hpp"

#include <cstdint>

namespace tessor {

struct TileFormat {
    // Planar tiles: 2, 4 or 8 bitplanes, stored as pairs of row-interleaved
    // planes (row r of planes 2p and 2p + 1 at bytes 16p + 2r and 16p + 2r + 1).
    int planes = 4;
    // Mode 7 tiles instead: one byte per pixel, rows from the top (planes is 8).
    bool linear = false;

    [[nodiscard]] constexpr int bytes_per_tile() const { return linear ? 64 : 8 * planes; }
    // Pixel values a tile can hold, which is also the palette's size in words.
    [[nodiscard]] constexpr int colors() const { return 1 << planes; }
    [[nodiscard]] constexpr int plane_pairs() const { return planes / 2; }
    // The bits of a pixel value a tile keeps; what is above them picks the palette row.
    [[nodiscard]] constexpr unsigned colour_bits() const { return static_cast<unsigned>(planes); }
    // The one test for Mode 7 everywhere: its tiles, maps and palette differ.
    [[nodiscard]] constexpr bool mode7() const { return linear; }
    constexpr bool operator==(const TileFormat&) const = default;
};

// 4, 16 or 256 colours, or Mode 7 (whose tiles hold 256 colours).
TileFormat tile_format_for(std::int32_t colors, bool mode7);

// The picture's cells: whole tiles only. A picture without columns has no
// cells at all, whatever height it claims, so nothing visits its rows.
struct TileGrid {
    std::int32_t columns = 0;
    std::int32_t rows = 0;

    [[nodiscard]] std::int64_t cells() const { return std::int64_t{columns} * rows; }
};

TileGrid tile_grid(const IndexedPicture& picture);

// The most tiles a picture may have: their bytes must stay addressable by the
// signed 32-bit sizes that headers and build scripts take.
std::int64_t max_tile_count(const TileFormat& format);

}  // namespace tessor
