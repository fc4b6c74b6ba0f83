/*
 * Checks the preview from palette words up to finished pixels: how a colour word widens to RGB,
 * how layouts are built for pictures, sprite sheets and tile maps, and how the renderer paints
 * them. Raw tile pixels go through tiles_of into encoded tiles, a layout says which tile, row and
 * flips each cell shows, and render_preview turns both into a picture that is read back pixel by
 * pixel. Expected colours come from the raw pixels and palette words, but through rgb_of_word, so
 * those checks lean on the test that pins that function to literal values. Random data has fixed
 * seeds, so failures repeat.
 */
#include "encoded_tiles.hpp"
#include "preview/preview_layout.hpp"
#include "preview/preview_renderer.hpp"
#include "tiles/reference_codec.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::tiles_of;

// Values run from 0 to colors - 1, so colors must be at least 1, and at most 256 for a value to
// fit its byte.
TilePixels random_tile(std::mt19937& random, int colors) {
    TilePixels pixels{};
    for (auto& pixel : pixels)
        pixel = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colors));
    return pixels;
}

// Fills every slot, even those a test then declares unwritten, so a renderer reading past the
// written count would show a stray colour instead of black. The mask keeps the unused top bit
// clear.
PaletteTable random_palette(std::mt19937& random) {
    PaletteTable palette;
    for (auto& word : palette.words)
        word = static_cast<std::uint16_t>(random() & 0x7FFFU);
    return palette;
}

// Rows hold three bytes a pixel in the order red, green, blue. Nothing checks the bounds, so x and
// y must lie inside the picture.
Color pixel_at(const RgbPicture& picture, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = picture.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

TEST(Preview, WidensFiveBitChannelsByRepeatingTheirTopBits) {
    EXPECT_EQ(rgb_of_word(0x0000), (Color{0, 0, 0}));
    EXPECT_EQ(rgb_of_word(0x7FFF), (Color{255, 255, 255}));
    // Red is the low five bits, green the next five and blue the five above them.
    EXPECT_EQ(rgb_of_word(0x001F), (Color{255, 0, 0}));
    EXPECT_EQ(rgb_of_word(0x03E0), (Color{0, 255, 0}));
    EXPECT_EQ(rgb_of_word(0x7C00), (Color{0, 0, 255}));
    // 1 -> 8, 16 -> 132, 15 -> 123: c << 3 | c >> 2.
    EXPECT_EQ(rgb_of_word(0x0001 | (16 << 5) | (15 << 10)), (Color{8, 132, 123}));
    // The top bit is ignored, as on the console.
    EXPECT_EQ(rgb_of_word(0x8000), (Color{0, 0, 0}));
}

// Every pixel of every placed cell against the colour rule stated plainly:
// value 0 is slot 0, value v is slot row * colours + v, unwritten slots are black.
TEST(Preview, ColoursEveryPixelFromTheWrittenPaletteThroughRowsAndFlips) {
    struct Case {
        int planes;
        std::int32_t palette_words;
    };
    // Each depth comes with a full palette and a short one. With 4 planes and 16 words only row 0
    // is written, so a nonzero pixel in row 1 or above must be black; with 8 planes and 16 words,
    // values from 16 up must be.
    const Case cases[] = {{4, 16}, {4, 128}, {2, 4}, {2, 32}, {8, 256}, {8, 16}};
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE("planes " + std::to_string(c.planes) + ", words " +
                     std::to_string(c.palette_words));
        const TileFormat format{c.planes};
        std::vector<TilePixels> pixels;
        for (int i = 0; i < 5; ++i)
            pixels.push_back(random_tile(random, format.colors()));
        // The expected colours below read the raw pixels, not these encoded tiles, so a mistake in
        // encoding or decoding shows up as a wrong pixel.
        const EncodedTiles tiles = tiles_of(pixels, format);
        const PaletteTable palette = random_palette(random);

        PreviewLayout layout{4, 3, {}};
        for (std::int32_t i = 0; i < 12; ++i) {
            PlacedCell cell;
            // Tiles 0-4, a cell without a tile, indices past the tiles, and
            // rows past what the palette holds.
            cell.tile = i == 5 ? PlacedCell::no_tile : i % 7;
            // At 8 planes one row already takes 256 slots, so only row 0 makes sense there.
            cell.palette_row = format.planes == 8 ? 0 : i % 8;
            // The two low bits of i step through all four orientations.
            cell.h_flip = (i & 1) != 0;
            cell.v_flip = (i & 2) != 0;
            layout.cells.push_back(cell);
        }
        const PreviewResult result = render_preview(tiles, {palette, c.palette_words}, layout);
        ASSERT_FALSE(result.error);
        ASSERT_EQ(result.picture.width, 32);
        ASSERT_EQ(result.picture.height, 24);

        // The count is tested before the table is read, which also keeps the index in range.
        const auto color_of_slot = [&](int slot) {
            return slot < c.palette_words
                       ? rgb_of_word(palette.words[static_cast<std::size_t>(slot)])
                       : Color{};
        };
        for (std::int32_t y = 0; y < 24; ++y) {
            for (std::int32_t x = 0; x < 32; ++x) {
                // Pixel (13, 17) lies in cell 17 / 8 * 4 + 13 / 8 = 9, which holds tile 2 in row
                // 1, flipped horizontally. Its source column is 7 - 5 = 2 and its source row 1, so
                // the value is pixel 10 of that tile.
                const PlacedCell& cell = layout.cells[static_cast<std::size_t>(y / 8 * 4 + x / 8)];
                int slot = 0;
                if (cell.tile != PlacedCell::no_tile && cell.tile < tiles.count) {
                    const int r = cell.v_flip ? 7 - y % 8 : y % 8;
                    const int col = cell.h_flip ? 7 - x % 8 : x % 8;
                    const int value = pixels[static_cast<std::size_t>(cell.tile)]
                                            [static_cast<std::size_t>(8 * r + col)];
                    // Value 0 ignores the row: at 4 planes, row 3 with value 5 is slot 53, but row
                    // 3 with value 0 is slot 0, not 48.
                    slot = value == 0 ? 0 : cell.palette_row * format.colors() + value;
                }
                ASSERT_EQ(pixel_at(result.picture, x, y), color_of_slot(slot))
                    << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(Preview, PictureLayoutShowsTileIAtCellIUnflippedInRowZero) {
    const PreviewLayout layout = picture_layout(3, 2);
    ASSERT_EQ(layout.cells.size(), 6U);
    for (std::int32_t i = 0; i < 6; ++i) {
        const PlacedCell& cell = layout.cells[static_cast<std::size_t>(i)];
        EXPECT_EQ(cell.tile, i);
        EXPECT_EQ(cell.palette_row, 0);
        EXPECT_FALSE(cell.h_flip || cell.v_flip);
    }
    // No columns means no cells, whatever the number of rows.
    EXPECT_TRUE(picture_layout(0, 5).cells.empty());
}

TEST(Preview, SpriteSheetIsSixteenTilesWideWithTheBackdropAfterTheLastTile) {
    const PreviewLayout layout = sprite_sheet_layout(20);
    EXPECT_EQ(layout.columns, 16);
    EXPECT_EQ(layout.rows, 2);
    ASSERT_EQ(layout.cells.size(), 32U);
    for (std::int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(layout.cells[static_cast<std::size_t>(i)].tile, i < 20 ? i : PlacedCell::no_tile);
    }
    // An exact multiple of sixteen must not gain an empty row.
    EXPECT_EQ(sprite_sheet_layout(16).rows, 1);
}

// A map holding exactly these 16-bit entries, as the map stage writes them.
TileMap map_of(const std::vector<std::uint16_t>& entries) {
    TileMap map{allocate_bytes(2 * entries.size()), std::ssize(entries), 2};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are stored low byte first: 0x0805 becomes 05, 08.
        map.entries.data[2 * i] = static_cast<std::uint8_t>(entries[i] & 0xFFU);
        map.entries.data[2 * i + 1] = static_cast<std::uint8_t>(entries[i] >> 8);
    }
    return map;
}

// Tile in bits 0-9, row in 10-12, then priority, horizontal and vertical flip. Nothing is masked,
// so a tile above 1023 or a row above 7 would spill into the next field. Tile 5 in row 2 gives
// 0x0805.
std::uint16_t entry(unsigned tile, unsigned row, bool priority, bool h_flip, bool v_flip) {
    return static_cast<std::uint16_t>(tile | row << 10 | unsigned{priority} << 13 |
                                      unsigned{h_flip} << 14 | unsigned{v_flip} << 15);
}

TEST(Preview, MapEntriesGiveTileRowAndFlipsLessTheBases) {
    const std::vector<std::uint16_t> entries = {
        entry(5, 2, false, false, false),   entry(4, 7, true, true, false),
        entry(1023, 3, false, false, true), entry(3, 2, true, true, true),
        entry(6, 2, false, false, false),  // the second row is cut short: a backdrop cell follows
    };
    // Tile base 4 and row base 2 are subtracted from each entry, so tile 4 in row 7 becomes tile 0
    // in row 5. That entry also has priority set, which would turn the row into 13 if the bit
    // leaked into it.
    const PreviewLayout layout = tilemap_layout(map_of(entries), MapLayout{3, 2}, 4, 2);
    ASSERT_EQ(layout.cells.size(), 6U);
    struct Expected {
        std::int32_t tile;
        std::int32_t row;
        bool h_flip;
        bool v_flip;
    };
    const Expected expected[] = {
        {1, 0, false, false},   {0, 5, true, false},
        {1019, 1, false, true}, {PlacedCell::no_tile, 0, true, true},  // tile 3 is below the base 4
        {2, 0, false, false},   {PlacedCell::no_tile, 0, false, false},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        const PlacedCell& cell = layout.cells[i];
        EXPECT_EQ(cell.tile, expected[i].tile);
        // A cell without a tile shows slot 0 in any row, so its row is left unchecked; its flips
        // are still compared.
        if (expected[i].tile != PlacedCell::no_tile) {
            EXPECT_EQ(cell.palette_row, expected[i].row);
        }
        EXPECT_EQ(cell.h_flip, expected[i].h_flip);
        EXPECT_EQ(cell.v_flip, expected[i].v_flip);
    }
}

// A map wider than 32 cells is read as 32x32 screens, left to right, then
// down, each complete; cells of the picture come from their screen's place.
TEST(Preview, WideMapsAreReadAsThirtyTwoByThirtyTwoScreens) {
    struct Case {
        std::int32_t columns;
        std::int32_t rows;
    };
    // 32 columns is the widest map read row by row, even with 40 rows; 33 is the narrowest that
    // needs screens. 64x32 fills two screens exactly, and 70x65 leaves the right and bottom ones
    // of its nine partly used.
    for (const Case c : {Case{32, 40}, Case{33, 2}, Case{64, 32}, Case{70, 65}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        const std::int32_t screens_across = (c.columns + 31) / 32;
        const std::int32_t screens_down = (c.rows + 31) / 32;
        const bool screens = c.columns > 32;
        // Screens are complete, so 33x2 takes 2048 entries for 66 cells. Entries outside the
        // picture stay zero.
        std::vector<std::uint16_t> entries(
            screens ? static_cast<std::size_t>(screens_across * screens_down * 1024)
                    : static_cast<std::size_t>(c.columns * c.rows));
        // Every cell's entry names the cell, by a number unique below 1024.
        const auto name_of = [&](std::int32_t x, std::int32_t y) {
            // Staying below 1024 keeps the name within the ten tile bits, so row and flips are
            // zero. Cells 1021 apart share a name.
            return static_cast<std::uint16_t>((y * c.columns + x) % 1021);
        };
        for (std::int32_t y = 0; y < c.rows; ++y) {
            for (std::int32_t x = 0; x < c.columns; ++x) {
                // In the 70x65 map, cell (40, 33) is in screen 1 * 3 + 1 = 4, at 4 * 1024 + 1 * 32
                // + 8 = 4136.
                const std::int32_t index =
                    screens ? ((y / 32) * screens_across + x / 32) * 1024 + (y % 32) * 32 + x % 32
                            : y * c.columns + x;
                entries[static_cast<std::size_t>(index)] = name_of(x, y);
            }
        }
        const PreviewLayout layout =
            tilemap_layout(map_of(entries), MapLayout{c.columns, c.rows}, 0, 0);
        for (std::int32_t y = 0; y < c.rows; ++y) {
            for (std::int32_t x = 0; x < c.columns; ++x) {
                ASSERT_EQ(layout.cells[static_cast<std::size_t>(y * c.columns + x)].tile,
                          name_of(x, y))
                    << "cell " << x << "," << y;
            }
        }
    }
}

TEST(Preview, MapDrawnThroughTheRendererFlipsTheTile) {
    // One tile whose pixels name their own place; the map shows it in all
    // four orientations, in palette row 1.
    TilePixels pixels{};
    // Values run from 1 to 15 and never 0, so no pixel falls back to the backdrop and hides a
    // wrong row.
    for (std::size_t i = 0; i < 64; ++i)
        pixels[i] = static_cast<std::uint8_t>(1 + i % 15);
    const EncodedTiles tiles = tiles_of({pixels}, TileFormat{4});
    PaletteTable palette;
    // 33 is 1 + 32, so each slot number lands in both red and green, and all 32 slots differ in
    // colour.
    for (std::size_t slot = 0; slot < 32; ++slot)
        palette.words[slot] = static_cast<std::uint16_t>(slot * 33);
    const std::vector<std::uint16_t> entries = {
        entry(7, 1, false, false, false), entry(7, 1, false, true, false),
        entry(7, 1, false, false, true), entry(7, 1, false, true, true)};
    // Tile base 7 maps the entries' tile 7 to tile 0, the only one there is.
    const PreviewResult result = render_preview(
        tiles, {palette, 32}, tilemap_layout(map_of(entries), MapLayout{4, 1}, 7, 0));
    ASSERT_FALSE(result.error);
    for (std::int32_t cell = 0; cell < 4; ++cell) {
        for (std::int32_t y = 0; y < 8; ++y) {
            for (std::int32_t x = 0; x < 8; ++x) {
                // The cell number's bits follow the order of the entries: bit 0 is the horizontal
                // flip, bit 1 the vertical.
                const std::int32_t sx = (cell & 1) != 0 ? 7 - x : x;
                const std::int32_t sy = (cell & 2) != 0 ? 7 - y : y;
                // Row 1 of a 16-colour palette starts at slot 16, so the slots used are 17 to 31.
                const auto slot =
                    static_cast<std::size_t>(16 + pixels[static_cast<std::size_t>(8 * sy + sx)]);
                ASSERT_EQ(pixel_at(result.picture, 8 * cell + x, y),
                          rgb_of_word(palette.words[slot]));
            }
        }
    }
}

}  // namespace
}  // namespace tessor
