/*
 * Decides which tile, palette row and flips each cell of a preview shows, in a grid stored row by
 * row. The product's placement picks the arrangement: a tilemap takes its cells from the map's
 * entries and returns at once, while sprite sheets and picture order number their tiles in
 * sequence and then take palette rows from the product's tile rows. Cells that nothing is assigned
 * to keep the defaults of PlacedCell.
 */
#include "preview/preview_layout.hpp"

namespace tessor {
namespace {

// Widened before multiplying, so a large grid doesn't overflow 32 bits.
std::size_t cell_count(std::int32_t columns, std::int32_t rows) {
    return static_cast<std::size_t>(std::int64_t{columns} * rows);
}

}  // namespace

PreviewLayout picture_layout(std::int32_t columns, std::int32_t rows) {
    PreviewLayout layout{columns, rows, std::vector<PlacedCell>(cell_count(columns, rows))};
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
        layout.cells[i].tile = static_cast<std::int32_t>(i);
    }
    return layout;
}

// Rows are rounded up: 20 tiles give 2 rows of 16, and the last 12 cells stay unassigned.
PreviewLayout sprite_sheet_layout(std::int64_t tile_count) {
    constexpr std::int32_t sheet_columns = 16;
    const auto rows = static_cast<std::int32_t>((tile_count + sheet_columns - 1) / sheet_columns);
    PreviewLayout layout{sheet_columns, rows,
                         std::vector<PlacedCell>(cell_count(sheet_columns, rows))};
    for (std::int64_t i = 0; i < tile_count; ++i) {
        layout.cells[static_cast<std::size_t>(i)].tile = static_cast<std::int32_t>(i);
    }
    return layout;
}

PreviewLayout tilemap_layout(const TileMap& map, const MapLayout& placement, std::int32_t tile_base,
                             std::int32_t palette_base) {
    PreviewLayout layout{placement.columns, placement.rows,
                         std::vector<PlacedCell>(cell_count(placement.columns, placement.rows))};
    for (std::int32_t y = 0; y < placement.rows; ++y) {
        for (std::int32_t x = 0; x < placement.columns; ++x) {
            // The map's own order may differ from the grid's, so this index only reads the map;
            // the cell is found by y * columns + x.
            const std::int64_t index = placement.position(x, y);
            if (index >= map.count) continue;
            const MapEntry entry = map.decoded(index);
            // Map entries count from the tile base: entry 261 with base 256 shows tile 5. One
            // below the base has no tile to show.
            const auto tile = static_cast<std::int32_t>(entry.tile) - tile_base;
            PlacedCell& cell =
                layout.cells[static_cast<std::size_t>(std::int64_t{y} * placement.columns + x)];
            cell.tile = tile < 0 ? PlacedCell::no_tile : tile;
            cell.palette_row = static_cast<std::int32_t>(entry.palette_row) - palette_base;
            cell.h_flip = entry.h_flip;
            cell.v_flip = entry.v_flip;
        }
    }
    return layout;
}

PreviewLayout preview_layout(const Product& product) {
    const Placement& placement = product.placement;
    switch (placement.kind) {
        case Placement::Kind::tilemap:
            if (product.map) {
                return tilemap_layout(*product.map, placement.map_layout, placement.tile_base,
                                      placement.palette_base);
            }
            // A tilemap placement without a map falls through to picture order.
            break;
        case Placement::Kind::sprite_sheet:
        case Placement::Kind::picture_order:
            break;
    }
    PreviewLayout layout = placement.kind == Placement::Kind::sprite_sheet
                               ? sprite_sheet_layout(product.tiles.count)
                               : picture_layout(placement.grid.columns, placement.grid.rows);
    // A built palette's rows, one for each written tile.
    for (PlacedCell& cell : layout.cells) {
        // Cells without a tile, or whose tile has no entry in tile_rows, keep the palette row they
        // have.
        if (cell.tile >= 0 && static_cast<std::size_t>(cell.tile) < product.tile_rows.size()) {
            cell.palette_row = product.tile_rows[static_cast<std::size_t>(cell.tile)];
        }
    }
    return layout;
}

}  // namespace tessor
