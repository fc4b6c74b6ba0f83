#include "preview/preview_renderer.hpp"

#include "tiles/reference_codec.hpp"

#include <algorithm>
#include <memory>

namespace tessor {
namespace {

constexpr std::size_t slot_count = 256;
using SlotColors = std::array<Color, slot_count>;

SlotColors slot_colors(const Palette& palette) {
    SlotColors colors{};  // slots past the written palette stay black
    const auto written = static_cast<std::size_t>(std::clamp<std::int32_t>(palette.words, 0, 256));
    for (std::size_t slot = 0; slot < written; ++slot) {
        colors[slot] = rgb_of_word(palette.table.words[slot]);
    }
    return colors;
}

// The colour of each pixel value a tile can hold, in the cell's palette row.
std::array<Color, slot_count> row_colors(const SlotColors& slots, std::int64_t tile_colors,
                                         std::int32_t palette_row) {
    std::array<Color, slot_count> colors{};
    colors[0] = slots[0];
    for (std::int64_t value = 1; value < tile_colors; ++value) {
        const std::int64_t slot = std::int64_t{palette_row} * tile_colors + value;
        if (slot >= 0 && slot < static_cast<std::int64_t>(slot_count)) {
            colors[static_cast<std::size_t>(value)] = slots[static_cast<std::size_t>(slot)];
        }
    }
    return colors;
}

void put(std::uint8_t* pixel, const Color& color) {
    pixel[0] = color.red;
    pixel[1] = color.green;
    pixel[2] = color.blue;
}

// `rows` holds the band's eight pixel rows, `row_bytes` apart; `left` is in pixels.
void draw_backdrop(std::uint8_t* rows, std::int64_t row_bytes, std::int64_t left,
                   const Color& backdrop) {
    for (std::int64_t r = 0; r < 8; ++r) {
        std::uint8_t* out = rows + r * row_bytes + 3 * left;
        for (std::size_t c = 0; c < 8; ++c)
            put(out + 3 * c, backdrop);
    }
}

void draw_tile(std::uint8_t* rows, std::int64_t row_bytes, std::int64_t left,
               const TilePixels& pixels, const PlacedCell& cell,
               const std::array<Color, slot_count>& colors) {
    for (std::size_t r = 0; r < 8; ++r) {
        const std::size_t source_row = cell.v_flip ? 7 - r : r;
        std::uint8_t* out = rows + static_cast<std::int64_t>(r) * row_bytes + 3 * left;
        for (std::size_t c = 0; c < 8; ++c) {
            const std::size_t source_column = cell.h_flip ? 7 - c : c;
            put(out + 3 * c, colors[pixels[8 * source_row + source_column]]);
        }
    }
}

// Draws one row of cells at a time. Cells mostly share a palette row: the
// row's colours are worked out again only when it changes. Drawing only reads
// the tiles, the layout and the slot colours, fixed once built; the colours of
// the current palette row belong to each call, so several threads may draw
// different bands at once (the PNG writer compresses bands on all cores).
struct BandDrawer {
    const EncodedTiles& tiles;
    const PreviewLayout& layout;
    SlotColors slots;

    BandDrawer(const EncodedTiles& encoded, const Palette& palette, const PreviewLayout& placed)
        : tiles(encoded), layout(placed), slots(slot_colors(palette)) {}

    void draw(std::int64_t cell_row, std::uint8_t* rows) const {
        const std::int64_t row_bytes = std::int64_t{24} * layout.columns;
        std::int32_t current_row = 0;
        std::array<Color, slot_count> colors = row_colors(slots, tiles.format.colors(), 0);
        for (std::int64_t x = 0; x < layout.columns; ++x) {
            const PlacedCell& cell =
                layout.cells[static_cast<std::size_t>(cell_row * layout.columns + x)];
            if (cell.tile < 0 || cell.tile >= tiles.count) {
                draw_backdrop(rows, row_bytes, 8 * x, slots[0]);
                continue;
            }
            if (cell.palette_row != current_row) {
                current_row = cell.palette_row;
                colors = row_colors(slots, tiles.format.colors(), current_row);
            }
            draw_tile(rows, row_bytes, 8 * x, decode_tile(tiles.tile(cell.tile), tiles.format),
                      cell, colors);
        }
    }
};

}  // namespace

RgbBands preview_bands(const EncodedTiles& tiles, const Palette& palette,
                       const PreviewLayout& layout) {
    auto drawer = std::make_shared<const BandDrawer>(tiles, palette, layout);
    return {8 * layout.columns, 8 * layout.rows,
            [drawer](std::int32_t first_row, std::int32_t /*count*/, std::uint8_t* rows) {
                // Bands are whole cell rows: the picture is a whole number of cells high.
                drawer->draw(first_row / 8, rows);
            }};
}

PreviewResult render_preview(const EncodedTiles& tiles, const Palette& palette,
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
    const BandDrawer drawer(tiles, palette, layout);
    for (std::int64_t y = 0; y < layout.rows; ++y)
        drawer.draw(y, picture.row(8 * y));
    return result;
}

}  // namespace tessor
