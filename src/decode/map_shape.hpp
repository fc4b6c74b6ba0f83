// Where a map file's entries stand in its picture: the map stage's own layout
// (rows, 32x32 screens, or the Mode 7 plane) read the other way.
#pragma once

#include "tilemap/map_layout.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

struct MapShape {
    MapLayout layout;              // the picture's cells and how entries are placed
    std::int32_t entry_bytes = 2;  // 1 for Mode 7
    std::int64_t entries = 0;
    // Bytes of one row of the layout: the file holds a whole number of them.
    std::int64_t row_bytes = 0;

    // The cell an entry shows, or nullopt for one past the picture's width.
    struct Cell {
        std::int32_t column = 0;
        std::int32_t row = 0;
    };
    [[nodiscard]] std::optional<Cell> cell_of(std::int64_t entry) const;
};

// The shape of a map file of `bytes` bytes drawn `width` cells wide (0: its
// own rows, 32 cells, or 128 in Mode 7); nullopt when the file holds no
// entries or not whole rows (row_bytes then says what it should hold).
struct MapShapeResult {
    std::optional<MapShape> shape;
    std::int64_t row_bytes = 0;
};
MapShapeResult map_shape(std::int64_t bytes, const TileFormat& format, std::int32_t width);

}  // namespace tessor
