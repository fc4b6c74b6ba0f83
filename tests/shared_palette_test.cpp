/*
 * Builds pictures one tile high, passes pointers to them to build_shared_palette, and checks the
 * variant that comes back: a SharedPalette or a SharedPaletteError. The tests assert which
 * alternative is held before std::get reads it. Success is judged by looking each pixel's colour
 * word up through its built value; refusals are judged by the picture, tile column and counts they
 * carry.
 */
#include "palette/shared_palette.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace tessor {
namespace {

// Tiles of 8x8 pixels side by side, tile t cycling through colours[t]; a
// colour of alpha 0 is see-through.
struct Pixel {
    Color colour;
    bool see_through = false;
};
// Each inner list needs at least one pixel, because the pixel number is taken modulo its length. A
// list of 15 starts over at pixel 15, so its first four colours come up five times in the 64
// pixels.
ColorPicture tiles_of(const std::vector<std::vector<Pixel>>& tiles) {
    const auto width = static_cast<std::int32_t>(8 * tiles.size());
    ColorPicture picture{width, 8, allocate_bytes(static_cast<std::size_t>(4 * width * 8))};
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        for (std::size_t i = 0; i < 64; ++i) {
            const Pixel& pixel = tiles[t][i % tiles[t].size()];
            // Pixel 13 of tile 2 is row 1, column 16 + 5 = 21, so it starts at byte 84 of that
            // row.
            std::uint8_t* out = picture.row(static_cast<std::int64_t>(i / 8)) + 4 * (8 * t + i % 8);
            out[0] = pixel.colour.red;
            out[1] = pixel.colour.green;
            out[2] = pixel.colour.blue;
            // The colour bytes are written for see-through pixels too, so alpha alone sets such a
            // pixel apart from a visible one.
            out[3] = pixel.see_through ? ColorPicture::transparent : ColorPicture::opaque;
        }
    }
    return picture;
}

// Fifteen colours no other call gives: a full row of its own.
std::vector<Pixel> full_row(std::uint8_t which) {
    std::vector<Pixel> pixels;
    for (std::uint8_t i = 0; i < 15; ++i) {
        // Steps of 8 survive the five bits a channel of a SNES colour word, so the fifteen words
        // differ. Keep `which` below 32: 8 * 32 wraps to 0 and repeats row 0.
        pixels.push_back(
            {Color{static_cast<std::uint8_t>(8 * i), static_cast<std::uint8_t>(8 * which), 64}});
    }
    return pixels;
}

// Every pixel shows its own colour word through its value, or is colour 0.
void expect_shows(const ColorPicture& picture, const BuiltPalette& built, const Palette& palette,
                  std::optional<Color> backdrop) {
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* in = picture.row(y) + 4 * x;
            const std::uint8_t value = built.values.row(y)[x];
            const std::uint16_t word = snes_color(in[0], in[1], in[2]);
            // The backdrop is compared as a colour word, so a pixel that differs from it only in
            // bits the word drops counts as colour 0 as well.
            const bool zero =
                in[3] == ColorPicture::transparent || (backdrop && word == snes_color(*backdrop));
            if (zero) {
                EXPECT_EQ(value % 16, 0) << x << "," << y;
            } else {
                // A failed ASSERT leaves this helper only; the calling test carries on.
                ASSERT_NE(value % 16, 0) << x << "," << y;
                EXPECT_LT(value, palette.words);
                EXPECT_EQ(palette.table.words[value], word) << x << "," << y;
                // The value divided by 16 is the palette row. Indexing unit_rows by x / 8 alone
                // works because the pictures here are a single tile high.
                EXPECT_EQ(value / 16, built.unit_rows[static_cast<std::size_t>(x / 8)]);
            }
        }
    }
}

TEST(SharedPalette, PicturesThatShareColoursShareRows) {
    // Each picture needs 3 rows alone; together 4, not 6.
    const ColorPicture first = tiles_of({full_row(0), full_row(1), full_row(2)});
    const ColorPicture second = tiles_of({full_row(1), full_row(3), full_row(0)});
    const std::vector<const ColorPicture*> pictures = {&first, &second};
    // Blue is 200 here and 64 in full_row, so no tile colour is taken for the backdrop.
    const Color backdrop{8, 16, 200};
    const SharedPaletteResult result = build_shared_palette(pictures, {15, 16, 8, backdrop});
    ASSERT_TRUE(std::holds_alternative<SharedPalette>(result));
    const SharedPalette& shared = std::get<SharedPalette>(result);
    EXPECT_EQ(shared.rows, 4);
    // The two pictures hold 4 * 15 = 60 different colours, and a row takes 15 besides its slot 0,
    // so fewer than 4 rows cannot do.
    EXPECT_TRUE(shared.minimum_proven);
    ASSERT_EQ(shared.palette.words, 64);
    for (std::int32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(shared.palette.table.words[static_cast<std::size_t>(16 * row)],
                  snes_color(backdrop));
    }
    ASSERT_EQ(shared.pictures.size(), 2U);
    expect_shows(first, shared.pictures[0], shared.palette, backdrop);
    expect_shows(second, shared.pictures[1], shared.palette, backdrop);
    // The same tile takes the same row in either picture.
    EXPECT_EQ(shared.pictures[0].unit_rows[1], shared.pictures[1].unit_rows[0]);
    EXPECT_EQ(shared.pictures[0].unit_rows[0], shared.pictures[1].unit_rows[2]);
}

TEST(SharedPalette, BackdropAndSeeThroughPixelsAreColourZero) {
    const Color backdrop{0, 0, 0};
    const Color red{248, 0, 0};
    // Only red needs a slot: the first tile cycles through backdrop, red and see-through red, the
    // second through a near-black and red.
    const ColorPicture picture =
        tiles_of({{{backdrop}, {red}, {red, true}}, {{Color{0, 0, 7}}, {red}}});
    const std::vector<const ColorPicture*> pictures = {&picture};
    const SharedPaletteResult result = build_shared_palette(pictures, {3, 4, 8, backdrop});
    ASSERT_TRUE(std::holds_alternative<SharedPalette>(result));
    const SharedPalette& shared = std::get<SharedPalette>(result);
    EXPECT_EQ(shared.rows, 1);
    // (0, 0, 7) has the backdrop's word too.
    EXPECT_EQ(shared.palette.words, 4);
    EXPECT_EQ(shared.palette.table.words[1], snes_color(red));
    EXPECT_EQ(shared.palette.table.words[2], 0);
}

TEST(SharedPalette, RefusalsNameThePictureOrTheRows) {
    const ColorPicture fine = tiles_of({full_row(0)});
    std::vector<Pixel> sixteen = full_row(1);
    sixteen.push_back({Color{255, 255, 255}});
    const ColorPicture busy = tiles_of({full_row(2), sixteen});
    const std::vector<const ColorPicture*> with_busy = {&fine, &busy};
    SharedPaletteResult result = build_shared_palette(with_busy, {15, 16, 8, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<SharedPaletteError>(result));
    // A copy, since `result` is assigned again further down.
    SharedPaletteError error = std::get<SharedPaletteError>(result);
    // Pictures and columns count from 0: the second picture is at fault, in its second tile, as
    // its first has just fifteen colours.
    EXPECT_EQ(error.picture, 1U);
    EXPECT_EQ(error.error.kind, BuildError::Kind::unit_colors);
    EXPECT_EQ(error.error.column, 1);
    EXPECT_EQ(error.error.colors, 16);

    const ColorPicture other = tiles_of({full_row(1), full_row(2)});
    const std::vector<const ColorPicture*> three_rows = {&fine, &other};
    // The limit is 2 rows, while the three tiles hold three full rows with no colour in common, so
    // none can be merged.
    result = build_shared_palette(three_rows, {15, 16, 2, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<SharedPaletteError>(result));
    error = std::get<SharedPaletteError>(result);
    EXPECT_EQ(error.error.kind, BuildError::Kind::rows_needed);
    EXPECT_EQ(error.error.rows, 3);
    EXPECT_EQ(error.error.available, 2);
}

}  // namespace
}  // namespace tessor
