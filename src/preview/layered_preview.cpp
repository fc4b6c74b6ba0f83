/*
 * Draws a stack of tile maps into RGB rows, one row of 8x8 cells per call. Construction turns the
 * palette words into 256 colours once; each call then fills its eight pixel rows with slot 0 and
 * paints the shown layers in list order, so a later layer covers an earlier one. The picture's
 * size comes from the first layer alone, and an empty list gives an empty picture.
 */
#include "preview/layered_preview.hpp"

#include "tiles/reference_codec.hpp"

#include <algorithm>
#include <array>

namespace tessor {
namespace {

// Refers to the caller's tiles and layers but owns its colours. Nothing changes after
// construction, so calls to draw share no mutable state.
struct LayeredDrawer {
    const EncodedTiles& tiles;
    const std::vector<LayerMap>& layers;
    std::array<Color, 256> slots{};  // past the written palette: black
    std::int32_t columns = 0;

    LayeredDrawer(const EncodedTiles& encoded, const Palette& palette,
                  const std::vector<LayerMap>& maps)
        : tiles(encoded), layers(maps), columns(maps.empty() ? 0 : maps.front().columns) {
        const auto written = static_cast<std::size_t>(std::clamp(palette.words, 0, 256));
        for (std::size_t slot = 0; slot < written; ++slot)
            slots[slot] = rgb_of_word(palette.table.words[slot]);
    }

    void draw_cell(const MapEntry& entry, std::int64_t x, std::uint8_t* rows) const {
        // A tile number past the written tiles leaves the layers below visible.
        if (entry.tile >= tiles.count) return;
        const TilePixels pixels = decode_tile(tiles.tile(entry.tile), tiles.format);
        const std::int64_t colours = tiles.format.colors();
        for (std::int64_t r = 0; r < 8; ++r) {
            const std::int64_t source_row = entry.v_flip ? 7 - r : r;
            // A cell is 24 bytes wide: 8 pixels of 3 bytes.
            std::uint8_t* out = rows + r * 24 * columns + 24 * x;
            for (std::int64_t c = 0; c < 8; ++c, out += 3) {
                const std::int64_t source_column = entry.h_flip ? 7 - c : c;
                const std::uint8_t value =
                    pixels[static_cast<std::size_t>(8 * source_row + source_column)];
                if (value == 0) continue;  // transparent: the layer below shows
                // With 16 colours a tile, value 5 in palette row 2 takes slot 2 * 16 + 5 = 37; a
                // 256-colour tile ignores the row. Slots past the table are held at 255.
                const std::int64_t slot =
                    colours >= 256 ? value : entry.palette_row * colours + value;
                const Color& colour =
                    slots[static_cast<std::size_t>(std::min<std::int64_t>(slot, 255))];
                out[0] = colour.red;
                out[1] = colour.green;
                out[2] = colour.blue;
            }
        }
    }

    void draw(std::int32_t cell_row, std::uint8_t* rows) const {
        for (std::int64_t i = 0; i < std::int64_t{8} * columns; ++i) {
            rows[3 * i] = slots[0].red;
            rows[3 * i + 1] = slots[0].green;
            rows[3 * i + 2] = slots[0].blue;
        }
        for (std::int64_t r = 1; r < 8; ++r)
            std::copy_n(rows, 24 * columns, rows + r * 24 * columns);
        for (const LayerMap& layer : layers) {
            if (!layer.shown) continue;
            for (std::int32_t x = 0; x < layer.columns; ++x)
                draw_cell(layer.map.decoded(layer.layout.position(x, cell_row)), x, rows);
        }
    }
};

}  // namespace

RgbBands layered_preview_bands(const EncodedTiles& tiles, const Palette& palette,
                               const std::vector<LayerMap>& layers) {
    // The returned function shares ownership of the drawer, so the colours and column count
    // outlive this call.
    auto drawer = std::make_shared<const LayeredDrawer>(tiles, palette, layers);
    const std::int32_t rows = layers.empty() ? 0 : layers.front().rows;
    return {8 * drawer->columns, 8 * rows,
            [drawer](std::int32_t first_row, std::int32_t /*count*/, std::uint8_t* out) {
                // Bands are whole cell rows: the picture is a whole number of cells high.
                drawer->draw(first_row / 8, out);
            }};
}

}  // namespace tessor
