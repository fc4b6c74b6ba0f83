// How one 8x8 tile is stored: decided once from the settings, then read by
// the sizing, the kernels and the writers.
#pragma once

#include "core/picture.hpp"
#include "core/settings.hpp"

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
    constexpr bool operator==(const TileFormat&) const = default;
};

TileFormat tile_format_for(const ConvertSettings& settings);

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
