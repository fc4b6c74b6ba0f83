#include "preview/preview_layout.hpp"

namespace tessor {
namespace {

constexpr std::int32_t screen_side = 32;
constexpr std::int64_t screen_entries = std::int64_t{screen_side} * screen_side;

std::size_t cell_count(std::int32_t columns, std::int32_t rows) {
    return static_cast<std::size_t>(std::int64_t{columns} * rows);
}

// Where the entry of cell (x, y) is stored in the map.
std::int64_t entry_index(std::int32_t x, std::int32_t y, std::int32_t columns) {
    if (columns <= screen_side) return std::int64_t{y} * columns + x;
    const std::int64_t screens_across = (std::int64_t{columns} + screen_side - 1) / screen_side;
    const std::int64_t screen = (y / screen_side) * screens_across + x / screen_side;
    return screen * screen_entries + std::int64_t{y % screen_side} * screen_side + x % screen_side;
}

}  // namespace

PreviewLayout picture_layout(std::int32_t columns, std::int32_t rows) {
    PreviewLayout layout{columns, rows, std::vector<PlacedCell>(cell_count(columns, rows))};
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
        layout.cells[i].tile = static_cast<std::int32_t>(i);
    }
    return layout;
}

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

PreviewLayout map_layout(std::span<const std::uint16_t> entries, std::int32_t columns,
                         std::int32_t rows, std::int32_t tile_base, std::int32_t palette_base) {
    PreviewLayout layout{columns, rows, std::vector<PlacedCell>(cell_count(columns, rows))};
    for (std::int32_t y = 0; y < rows; ++y) {
        for (std::int32_t x = 0; x < columns; ++x) {
            const std::int64_t index = entry_index(x, y, columns);
            if (index >= std::ssize(entries)) continue;
            const unsigned entry = entries[static_cast<std::size_t>(index)];
            const auto tile = static_cast<std::int32_t>(entry & 0x3FFU) - tile_base;
            PlacedCell& cell =
                layout.cells[static_cast<std::size_t>(std::int64_t{y} * columns + x)];
            cell.tile = tile < 0 ? PlacedCell::no_tile : tile;
            cell.palette_row = static_cast<std::int32_t>((entry >> 10) & 7U) - palette_base;
            cell.h_flip = (entry & 0x4000U) != 0;
            cell.v_flip = (entry & 0x8000U) != 0;
        }
    }
    return layout;
}

PreviewLayout mode7_map_layout(std::span<const std::uint16_t> entries, std::int32_t columns,
                               std::int32_t rows, std::int32_t tile_base) {
    constexpr std::int64_t row_entries = 128;
    PreviewLayout layout{columns, rows, std::vector<PlacedCell>(cell_count(columns, rows))};
    for (std::int32_t y = 0; y < rows; ++y) {
        for (std::int32_t x = 0; x < columns; ++x) {
            const std::int64_t index = y * row_entries + x;
            if (index >= std::ssize(entries)) continue;
            const std::int32_t tile = entries[static_cast<std::size_t>(index)] - tile_base;
            layout.cells[static_cast<std::size_t>(std::int64_t{y} * columns + x)].tile =
                tile < 0 ? PlacedCell::no_tile : tile;
        }
    }
    return layout;
}

}  // namespace tessor
