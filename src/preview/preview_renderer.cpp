#include "preview/preview_renderer.hpp"

#include "tiles/reference_codec.hpp"

#include <algorithm>

namespace tessor {
namespace {

constexpr std::size_t slot_count = 256;
using SlotColors = std::array<Rgb, slot_count>;

SlotColors slot_colors(const WrittenPalette& palette) {
    SlotColors colors{};  // slots past the written palette stay black
    const auto written = static_cast<std::size_t>(std::clamp<std::int32_t>(palette.words, 0, 256));
    for (std::size_t slot = 0; slot < written; ++slot) {
        colors[slot] = rgb_of_word(palette.table.words[slot]);
    }
    return colors;
}

// The colour of each pixel value a tile can hold, in the cell's palette row.
std::array<Rgb, slot_count> row_colors(const SlotColors& slots, std::int64_t tile_colors,
                                       std::int32_t palette_row) {
    std::array<Rgb, slot_count> colors{};
    colors[0] = slots[0];
    for (std::int64_t value = 1; value < tile_colors; ++value) {
        const std::int64_t slot = std::int64_t{palette_row} * tile_colors + value;
        if (slot >= 0 && slot < static_cast<std::int64_t>(slot_count)) {
            colors[static_cast<std::size_t>(value)] = slots[static_cast<std::size_t>(slot)];
        }
    }
    return colors;
}

void put(std::uint8_t* pixel, const Rgb& color) {
    pixel[0] = color.red;
    pixel[1] = color.green;
    pixel[2] = color.blue;
}

void draw_backdrop(RgbPicture& picture, std::int64_t left, std::int64_t top, const Rgb& backdrop) {
    for (std::int64_t r = 0; r < 8; ++r) {
        std::uint8_t* out = picture.row(top + r) + 3 * left;
        for (std::size_t c = 0; c < 8; ++c)
            put(out + 3 * c, backdrop);
    }
}

void draw_tile(RgbPicture& picture, std::int64_t left, std::int64_t top, const TilePixels& pixels,
               const PlacedCell& cell, const std::array<Rgb, slot_count>& colors) {
    for (std::size_t r = 0; r < 8; ++r) {
        const std::size_t source_row = cell.v_flip ? 7 - r : r;
        std::uint8_t* out = picture.row(top + static_cast<std::int64_t>(r)) + 3 * left;
        for (std::size_t c = 0; c < 8; ++c) {
            const std::size_t source_column = cell.h_flip ? 7 - c : c;
            put(out + 3 * c, colors[pixels[8 * source_row + source_column]]);
        }
    }
}

}  // namespace

PreviewResult render_preview(const EncodedTiles& tiles, const WrittenPalette& palette,
                             const PreviewLayout& layout) {
    PreviewResult result;
    RgbPicture& picture = result.picture;
    picture.width = 8 * layout.columns;
    picture.height = 8 * layout.rows;
    const auto size = static_cast<std::size_t>(picture.row_bytes() * picture.height);
    picture.pixels = allocate_bytes(size);
    if (size > 0 && picture.pixels.data == nullptr) {
        result.error = PreviewError::out_of_memory;
        return result;
    }

    const SlotColors slots = slot_colors(palette);
    const std::int64_t tile_colors = tiles.format.colors();
    // Cells mostly share a palette row: the row's colours are worked out again
    // only when it changes.
    std::int32_t current_row = 0;
    std::array<Rgb, slot_count> colors = row_colors(slots, tile_colors, current_row);
    for (std::int64_t y = 0; y < layout.rows; ++y) {
        for (std::int64_t x = 0; x < layout.columns; ++x) {
            const PlacedCell& cell = layout.cells[static_cast<std::size_t>(y * layout.columns + x)];
            if (cell.tile < 0 || cell.tile >= tiles.count) {
                draw_backdrop(picture, 8 * x, 8 * y, slots[0]);
                continue;
            }
            if (cell.palette_row != current_row) {
                current_row = cell.palette_row;
                colors = row_colors(slots, tile_colors, current_row);
            }
            draw_tile(picture, 8 * x, 8 * y, decode_tile(tiles.tile(cell.tile), tiles.format), cell,
                      colors);
        }
    }
    return result;
}

}  // namespace tessor
