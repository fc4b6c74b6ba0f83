/*
 * Puts a picture's map entries in the order its map slot is read, and builds the starting image of
 * video memory from the layers' tiles and maps and the sprite tiles. A layer's map must already be
 * in slot order when it is handed over for the image, because it is copied as it stands. Every
 * size and address is checked against the plan before a byte is written, so a mismatch returns an
 * error and no bytes.
 */
#include "scene/video_memory.hpp"

#include <algorithm>

namespace tessor {

std::vector<std::uint8_t> slot_map(const TileMap& map, const TileGrid& grid, MapSize size) {
    constexpr std::int32_t side = MapLayout::screen_side;
    const MapLayout written{grid.columns, grid.rows, false};
    const std::int32_t across = map_width_entries(size) / side;
    const auto screen_of = [across](std::int32_t column, std::int32_t row) {
        return std::int64_t{row / side} * across + column / side;
    };
    // An empty grid has no last cell, and its column of -1 must not reach the division.
    const std::int64_t last_screen =
        grid.cells() == 0 ? 0 : screen_of(grid.columns - 1, grid.rows - 1);
    // 40x28 cells in a 64-wide slot end in screen 1, so both screens are written whole: 2048
    // entries. 20x28 cells stay in screen 0 and take 32 * 28 = 896.
    const std::int64_t entries =
        last_screen == 0 ? std::int64_t{side} * grid.rows : (last_screen + 1) * side * side;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(2 * entries), 0);
    for (std::int32_t row = 0; row < grid.rows; ++row) {
        for (std::int32_t column = 0; column < grid.columns; ++column) {
            const std::uint16_t entry = map.entry(written.position(column, row));
            // In a 64-wide slot, column 33 of row 2 lies in screen 1: 1024 + 2 * 32 + 1 = entry
            // 1089, bytes 2178 and 2179.
            const std::int64_t at = screen_of(column, row) * side * side +
                                    std::int64_t{row % side} * side + column % side;
            bytes[static_cast<std::size_t>(2 * at)] = static_cast<std::uint8_t>(entry & 0xFFU);
            bytes[static_cast<std::size_t>(2 * at + 1)] = static_cast<std::uint8_t>(entry >> 8);
        }
    }
    return bytes;
}

VideoMemoryResult video_memory(const VramPlan& plan, std::span<const LayerBytes> layers,
                               std::span<const std::uint8_t> sprite_tiles) {
    VideoMemoryResult result;
    const auto sprite_bytes = static_cast<std::int64_t>(sprite_tiles.size());
    const auto inside = [](std::int64_t at, std::int64_t bytes) {
        return at >= 0 && bytes >= 0 && at + bytes <= vram_size;
    };
    // Without a sprite address in the plan, the sprite tiles must be empty.
    bool matches = layers.size() == plan.layers.size() &&
                   sprite_bytes == (plan.sprites_at ? plan.sprite_tile_bytes : 0) &&
                   (!plan.sprites_at || inside(*plan.sprites_at, sprite_bytes));
    for (std::size_t i = 0; matches && i < layers.size(); ++i) {
        const LayerPlacement& placed = plan.layers[i];
        const auto tile_bytes = static_cast<std::int64_t>(layers[i].tiles.size());
        const auto map_size = static_cast<std::int64_t>(layers[i].map.size());
        // Tiles must match exactly, but a map may be shorter than its slot; the slot's remainder
        // stays 0, as does an animation's room after the tile set.
        matches = tile_bytes == placed.tile_bytes && map_size <= map_bytes(placed.map_size) &&
                  inside(placed.tiles_at, tile_bytes) && inside(placed.map_at, map_size);
    }
    if (!matches) {
        result.error = VideoMemoryError::mismatched_bytes;
        return result;
    }
    result.bytes.assign(static_cast<std::size_t>(vram_size), 0);
    const auto put = [&result](std::int64_t at, std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(),
                  result.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (std::size_t i = 0; i < layers.size(); ++i) {
        put(plan.layers[i].tiles_at, layers[i].tiles);
        put(plan.layers[i].map_at, layers[i].map);
    }
    if (plan.sprites_at) put(*plan.sprites_at, sprite_tiles);
    return result;
}

}  // namespace tessor
