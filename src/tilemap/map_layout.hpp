// Where each cell's entry goes in the written map. A map at most 32 cells wide
// is written row by row. A wider one is cut into 32x32 screens, written left
// to right and then top to bottom, each complete: cells past the picture's
// edge are zero entries. This is the order in which the console reads
// 64x32 and 64x64 maps from consecutive screens. A Mode 7 map is one plane of
// 128x128 cells: rows of 128 entries, as many as the picture has tile rows.
#pragma once

#include "tiles/tile_format.hpp"

#include <cstdint>

namespace tessor {

struct MapLayout {
    static constexpr std::int32_t screen_side = 32;

    static constexpr std::int32_t mode7_side = 128;

    std::int32_t columns = 0;
    std::int32_t rows = 0;
    bool mode7 = false;

    [[nodiscard]] bool in_screens() const { return !mode7 && columns > screen_side; }

    [[nodiscard]] std::int64_t entry_count() const {
        if (mode7) return std::int64_t{mode7_side} * rows;
        if (!in_screens()) return std::int64_t{columns} * rows;
        return screens_across() * screens_down() * screen_side * screen_side;
    }

    [[nodiscard]] std::int64_t position(std::int32_t column, std::int32_t row) const {
        if (mode7) return std::int64_t{row} * mode7_side + column;
        if (!in_screens()) return std::int64_t{row} * columns + column;
        const std::int64_t screen = (row / screen_side) * screens_across() + column / screen_side;
        return screen * screen_side * screen_side + std::int64_t{row % screen_side} * screen_side +
               column % screen_side;
    }

private:
    [[nodiscard]] std::int64_t screens_across() const {
        return (std::int64_t{columns} + screen_side - 1) / screen_side;
    }
    [[nodiscard]] std::int64_t screens_down() const {
        return (std::int64_t{rows} + screen_side - 1) / screen_side;
    }
};

inline MapLayout map_layout(const TileGrid& grid, const TileFormat& format) {
    return {grid.columns, grid.rows, format.linear};
}

}  // namespace tessor
