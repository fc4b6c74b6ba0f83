/*
 * Hands each raw output to the sink in a single call and returns the sink's result; only the
 * palette is serialised first, into a local buffer.
 */
#include "output/binary_writer.hpp"

#include <array>

namespace tessor {

bool render_tile_file(const EncodedTiles& tiles, const ByteSink& sink) {
    return sink(tiles.bytes.view());
}

bool render_palette_file(const Palette& palette, const ByteSink& sink) {
    // Sized for the whole table, so palette.words must lie between 0 and its slot count.
    std::array<std::uint8_t, sizeof palette.table.words> bytes{};
    const auto count = static_cast<std::size_t>(palette.words);
    for (std::size_t slot = 0; slot < count; ++slot) {
        // Shifting fixes the order on any host: 0x1234 becomes 0x34, 0x12.
        bytes[2 * slot] = static_cast<std::uint8_t>(palette.table.words[slot] & 0xFFU);
        bytes[2 * slot + 1] = static_cast<std::uint8_t>(palette.table.words[slot] >> 8);
    }
    // Unused slots stay out: 16 words give 32 bytes.
    return sink(std::span<const std::uint8_t>(bytes.data(), 2 * count));
}

bool render_rows_file(const std::vector<std::uint8_t>& rows, const ByteSink& sink) {
    return sink(rows);
}

bool render_map_file(const TileMap& map, const ByteSink& sink) {
    return sink(map.entries.view());
}

}  // namespace tessor
