// The tilemap stage: from the encoded cells of a picture to the distinct
// tiles and one 16-bit entry per cell.
//
// Entry bits: 0-9 tile number (the tile base plus the tile's index among the
// written tiles), 10-12 palette row (plus the palette base), 13 priority,
// 14 horizontal flip, 15 vertical flip.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"
#include "core/settings.hpp"
#include "tiles/palette.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

struct TileMap {
    // Little-endian 16-bit entries in the order they are written; a Mode 7
    // map's entries are one byte, the tile number.
    ByteBuffer entries;
    std::int64_t count = 0;
    std::int32_t entry_bytes = 2;

    [[nodiscard]] std::uint16_t entry(std::int64_t index) const {
        const auto at = static_cast<std::size_t>(index) * static_cast<std::size_t>(entry_bytes);
        if (entry_bytes == 1) return entries.data[at];
        return static_cast<std::uint16_t>(entries.data[at] | (entries.data[at + 1] << 8));
    }
};

// The highest tile number an entry can hold, and a Mode 7 map's byte.
constexpr std::int32_t max_tile_number = 1023;
constexpr std::int32_t max_mode7_tile_number = 255;
// A Mode 7 map covers 128x128 cells.
constexpr std::int32_t max_mode7_map_pixels = 1024;

// Whether a picture fits the Mode 7 plane: at most 1024x1024 pixels.
bool fits_mode7_map(const IndexedPicture& picture);
// The rows an entry can name: 0-7.
constexpr std::int32_t palette_row_count = 8;

struct MapError {
    enum class Kind {
        mixed_palette_rows,    // a cell's visible pixels lie in more than one palette row
        palette_row_too_high,  // a cell's row plus the base is past the last row
        too_many_tiles,        // the last tile number is past max_tile_number
        out_of_memory,
    };
    Kind kind = Kind::out_of_memory;
    std::int32_t column = 0;  // the cell, for the palette errors; from 0, top-left
    std::int32_t row = 0;
    std::int32_t palette_row = 0;  // palette_row_too_high: the row, base included
    std::int64_t tile_count = 0;   // too_many_tiles: every tile the picture needs
    std::int32_t tile_base = 0;
    std::int32_t highest_tile_number = max_tile_number;  // too_many_tiles: what entries hold
};

struct MapResult {       // with an error, nothing else is meaningful
    EncodedTiles tiles;  // the written tiles only, in order of first appearance
    TileMap map;
    // 1 + the highest row any cell uses, before the base: the palette rows the tiles need.
    std::int32_t palette_rows = 1;
    std::optional<MapError> error;
};

// `cells` are the tiles of `picture` in reading order, encoded with `shift`;
// the picture gives the palette rows. Mode 7 tiles are matched exactly (the
// hardware has no flip bits) and have no palette rows. The cells' buffer becomes the written
// tiles' one. Every cell is looked at, so the first failing one in reading
// order is the one reported; the tile count is checked after the last.
MapResult build_tilemap(EncodedTiles cells, const IndexedPicture& picture,
                        const MapSettings& settings, std::uint8_t shift);

// With a map of 4- or 16-colour tiles, the palette holds just the rows the
// tiles use: slot s gets the colour of table entry i where (i + shift) mod W
// is s, W being the number of values a pixel of the picture can take. Other
// tiles keep the whole palette of their format.
struct MapPalette {
    PaletteTable table;
    std::int32_t words = 0;
};
MapPalette map_palette(const IndexedPicture& picture, const TileFormat& format, std::int32_t shift,
                       std::int32_t palette_rows);

}  // namespace tessor
