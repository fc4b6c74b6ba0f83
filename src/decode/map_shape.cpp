/*
 * Splits a map file's bytes into rows of cells and finds the cell each entry index falls on.
 * map_shape settles the layout and accepts the byte count only as a positive multiple of one row's
 * or one row of screens' bytes. cell_of divides by that layout, so both must keep the same three
 * cases: Mode 7, plain rows and screens.
 */
#include "decode/map_shape.hpp"

namespace tessor {

std::optional<MapShape::Cell> MapShape::cell_of(std::int64_t entry) const {
    constexpr std::int64_t side = MapLayout::screen_side;
    std::int64_t column = 0;
    std::int64_t row = 0;
    if (layout.mode7) {
        column = entry % MapLayout::mode7_side;
        row = entry / MapLayout::mode7_side;
    } else if (!layout.in_screens()) {
        column = entry % layout.columns;
        row = entry / layout.columns;
    } else {
        // A width of 40 cells takes 2 screens across, so entry 1024 opens screen 1 and lands at
        // column 32, row 0.
        const std::int64_t across = (std::int64_t{layout.columns} + side - 1) / side;
        const std::int64_t screen = entry / (side * side);
        const std::int64_t within = entry % (side * side);
        column = screen % across * side + within % side;
        row = screen / across * side + within / side;
    }
    // Mode 7 rows and whole screens can reach past the picture: at 40 columns, entry 1032 falls on
    // column 40 and has no cell.
    if (column >= layout.columns) return std::nullopt;
    return Cell{static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)};
}

MapShapeResult map_shape(std::int64_t bytes, const TileFormat& format, std::int32_t width) {
    constexpr std::int64_t side = MapLayout::screen_side;
    MapShape shape;
    shape.layout.mode7 = format.mode7();
    shape.entry_bytes = format.mode7() ? 1 : 2;
    shape.layout.columns = width != 0       ? width
                           : format.mode7() ? MapLayout::mode7_side
                                            : MapLayout::screen_side;
    // The entries of one row of cells: a Mode 7 row is always 128 entries; a
    // map wider than a screen is written a row of screens at a time.
    std::int64_t row_entries = shape.layout.columns;
    std::int64_t rows_per_unit = 1;
    if (shape.layout.mode7) {
        row_entries = MapLayout::mode7_side;
    } else if (shape.layout.in_screens()) {
        // At 40 columns this is 2048 entries, or 4096 bytes, covering 32 rows of cells.
        row_entries = (shape.layout.columns + side - 1) / side * side * side;
        rows_per_unit = side;
    }
    shape.row_bytes = row_entries * shape.entry_bytes;
    // A picture's height in pixels is a 32-bit number.
    constexpr std::int64_t most_rows = std::int64_t{1} << 24;
    if (bytes <= 0 || bytes % shape.row_bytes != 0 ||
        bytes / shape.row_bytes * rows_per_unit > most_rows) {
        return {std::nullopt, shape.row_bytes};
    }
    shape.entries = bytes / shape.entry_bytes;
    shape.layout.rows = static_cast<std::int32_t>(bytes / shape.row_bytes * rows_per_unit);
    return {shape, shape.row_bytes};
}

}  // namespace tessor
