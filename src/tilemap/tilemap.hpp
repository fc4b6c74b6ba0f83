// The tilemap stage: a picture's encoded cells added to a tile set, and one
// entry per cell (see map_entry.hpp) placed as map_layout.hpp says.
#pragma once

#include "core/byte_buffer.hpp"
#include "tilemap/map_entry.hpp"
#include "tilemap/map_layout.hpp"
#include "tilemap/map_settings.hpp"
#include "tilemap/tile_set.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>
#include <span>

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
    [[nodiscard]] MapEntry decoded(std::int64_t index) const {
        return entry_bytes == 1 ? MapEntry::decode_mode7(static_cast<std::uint8_t>(entry(index)))
                                : MapEntry::decode(entry(index));
    }
};

// A Mode 7 map covers 128x128 cells.
constexpr std::int32_t max_mode7_map_pixels = 1024;
// Whether a picture of that size fits the Mode 7 plane: at most 1024x1024 pixels.
constexpr bool fits_mode7_map(std::int32_t width, std::int32_t height) {
    return width <= max_mode7_map_pixels && height <= max_mode7_map_pixels;
}
// The rows an entry can name: 0-7.
constexpr std::int32_t palette_row_count = 8;
// In place of a cell's row: its visible pixels lie in more than one row.
constexpr std::uint8_t mixed_rows = 0xFF;

struct MapError {
    enum class Kind {
        mixed_palette_rows,    // a cell's visible pixels lie in more than one palette row
        palette_row_too_high,  // a cell's row plus the base is past the last row
        too_many_tiles,        // the last tile number is past what an entry holds
        out_of_memory,
    };
    Kind kind = Kind::out_of_memory;
    std::int32_t column = 0;  // the cell, for the palette errors; from 0, top-left
    std::int32_t row = 0;
    std::int32_t palette_row = 0;  // palette_row_too_high: the row, base included
    std::int64_t tile_count = 0;   // too_many_tiles: every tile the set needs
    std::int32_t tile_base = 0;
    std::int32_t highest_tile_number = 1023;  // too_many_tiles: what entries hold
};

struct MapResult {  // with an error, nothing else is meaningful
    TileMap map;
    // 1 + the highest row any cell uses, before the base: the palette rows the tiles need.
    std::int32_t palette_rows = 1;
    std::optional<MapError> error;
};

// What every entry of one picture's map gets besides its tile.
struct EntryStyle {
    std::int32_t palette_base = 0;  // 0-7, added to every row
    bool priority = false;
};

// Adds `cells`, the tiles of a picture of `grid` in reading order, to `set`
// and returns the picture's map. `cell_rows` holds each cell's palette row
// (or mixed_rows), one per cell in reading order; it is empty for tiles
// without rows (256 colours, Mode 7). Every cell's row is checked in reading
// order, so the first failing cell is the one reported, and the tile count
// (base + tiles in the set) after the whole picture is in the set.
MapResult add_picture(TileSet& set, EncodedTiles cells, const TileGrid& grid,
                      std::span<const std::uint8_t> cell_rows, const EntryStyle& style);

}  // namespace tessor
