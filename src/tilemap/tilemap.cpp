/*
 * Turns one picture's encoded cells into map entries in three steps. Palette rows are checked
 * first, so a bad row fails before the tile set is touched. The set then takes the cells and fills
 * in one placement per cell. Last, each placement is joined with its palette row and the picture's
 * style, and written where the layout puts that cell. The set keeps its tiles between calls, so a
 * later picture can reuse them.
 */
#include "tilemap/tilemap.hpp"

#include <algorithm>

namespace tessor {
namespace {

MapResult failure(MapError error) {
    return {TileMap{}, 1, error};
}

MapError cell_error(MapError::Kind kind, std::int32_t column, std::int32_t row,
                    std::int32_t palette_row = 0) {
    return {kind, column, row, palette_row, 0, 0};
}

}  // namespace

MapResult add_picture(TileSet& set, EncodedTiles cells, const TileGrid& grid,
                      std::span<const std::uint8_t> cell_rows, const EntryStyle& style) {
    const TileFormat format = set.format();
    const bool mode7 = format.mode7();
    // Every cell's row first, in reading order: the first failing cell wins.
    std::int32_t highest_row = 0;
    if (!cell_rows.empty()) {
        for (std::int64_t cell = 0; cell < grid.cells(); ++cell) {
            const std::uint8_t found_row = cell_rows[static_cast<std::size_t>(cell)];
            const auto column = static_cast<std::int32_t>(cell % grid.columns);
            const auto row = static_cast<std::int32_t>(cell / grid.columns);
            // Tested before the base is added; otherwise 255 plus the base would be reported as a
            // row that is too high.
            if (found_row == mixed_rows) {
                return failure(cell_error(MapError::Kind::mixed_palette_rows, column, row));
            }
            const std::int32_t palette_row = found_row + style.palette_base;
            if (palette_row >= palette_row_count) {
                return failure(
                    cell_error(MapError::Kind::palette_row_too_high, column, row, palette_row));
            }
            // Kept without the base, because the result counts the rows the tiles need: rows 0 and
            // 2 with base 4 give 3, not 7.
            highest_row = std::max<std::int32_t>(highest_row, found_row);
        }
    }

    // Every cell's tile, before any entry: the count check needs the whole picture.
    ByteBuffer placed_bytes =
        allocate_bytes(static_cast<std::size_t>(grid.cells()) * sizeof(CellTile));
    if (!placed_bytes.data && grid.cells() > 0) return failure({MapError::Kind::out_of_memory});
    const std::span<CellTile> placed(reinterpret_cast<CellTile*>(placed_bytes.data.get()),
                                     static_cast<std::size_t>(grid.cells()));
    // From here on the set has changed: a failure further down still leaves this picture's tiles
    // in it.
    if (!set.add_cells(std::move(cells), placed)) return failure({MapError::Kind::out_of_memory});
    const TileSetRules& rules = set.rules();
    // Base 1000 with 24 tiles ends at number 1023 and fits a limit of 1024; a 25th tile does not.
    if (!set.within_limit()) {
        return failure(
            {MapError::Kind::too_many_tiles, 0, 0, 0, set.count(), rules.base, rules.limit - 1});
    }

    const MapLayout layout = map_layout(grid, format);
    const std::int32_t entry_bytes = mode7 ? 1 : 2;
    TileMap map{allocate_bytes(static_cast<std::size_t>(layout.entry_count() * entry_bytes)),
                layout.entry_count(), entry_bytes};
    if (!map.entries.data && map.entries.size > 0) return failure({MapError::Kind::out_of_memory});
    // Cells past the picture's edge stay zero entries.
    if (!map.entries.zero_filled) std::fill_n(map.entries.data.get(), map.entries.size, 0);
    for (std::int32_t ty = 0; ty < grid.rows; ++ty) {
        for (std::int32_t tx = 0; tx < grid.columns; ++tx) {
            const std::int64_t cell = std::int64_t{ty} * grid.columns + tx;
            const CellTile& tile = placed[static_cast<std::size_t>(cell)];
            const auto number = static_cast<std::uint32_t>(rules.base + tile.tile());
            // Positions count entries, so they are scaled to bytes: position 5 is byte 10 with
            // two-byte entries, byte 5 in Mode 7.
            const auto at = static_cast<std::size_t>(layout.position(tx, ty) * entry_bytes);
            if (mode7) {
                map.entries.data[at] = static_cast<std::uint8_t>(number);
                continue;
            }
            const std::uint32_t row =
                cell_rows.empty() ? 0U : cell_rows[static_cast<std::size_t>(cell)];
            const std::uint16_t entry =
                MapEntry{number, row + static_cast<std::uint32_t>(style.palette_base),
                         style.priority, (tile.flip() & 1U) != 0, (tile.flip() & 2U) != 0}
                    .encode();
            // Low byte first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
            map.entries.data[at] = static_cast<std::uint8_t>(entry & 0xFFU);
            map.entries.data[at + 1] = static_cast<std::uint8_t>(entry >> 8);
        }
    }
    return {std::move(map), highest_row + 1, std::nullopt};
}

}  // namespace tessor
