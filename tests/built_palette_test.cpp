/*
 * Checks how build_palette turns a colour picture into palette rows, a row number for each 8x8
 * unit and an 8-bit value for each pixel. Small pictures are made from lists of colours, and a
 * request sets how many colours and words a row has, how many rows are available and which rows
 * are given. The result is a variant holding either the built palette or an error, so each test
 * asserts the alternative before reading it. Several expectations rest on one rule: a pixel's
 * value is its row times the words per row, plus its place in that row.
 */
#include "palette/built_palette.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace tessor {
namespace {

// A picture of colours from one 8-bit colour per pixel (red, green, blue and
// opaque), in reading order.
ColorPicture picture_of(std::int32_t width, std::int32_t height, const std::vector<Color>& colours,
                        const std::vector<bool>& see_through = {}) {
    // Four bytes per pixel. The loop below fills as many pixels as there are colours, so the list
    // must hold width * height of them: fewer leave pixels unset, more run past the buffer.
    ColorPicture picture{width, height,
                         allocate_bytes(static_cast<std::size_t>(4 * width * height))};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        picture.pixels.data[4 * i] = colours[i].red;
        picture.pixels.data[4 * i + 1] = colours[i].green;
        picture.pixels.data[4 * i + 2] = colours[i].blue;
        // The list may be empty or shorter than the picture; pixels beyond its end are opaque.
        const bool hidden = i < see_through.size() && see_through[i];
        picture.pixels.data[4 * i + 3] = hidden ? ColorPicture::transparent : ColorPicture::opaque;
    }
    return picture;
}

// Tiles of 8x8 pixels side by side, tile t filled with colours[t] in turn.
ColorPicture tiles_of(const std::vector<std::vector<Color>>& tiles) {
    // The pixel index i counts within a tile, i / 8 being its row and i % 8 its column. With three
    // tiles the width is 24, so pixel 10 of tile 1 goes to 1 * 24 + 8 + 2 = 34. A tile's colours
    // repeat until its 64 pixels are filled, so its list must not be empty.
    const auto width = static_cast<std::int32_t>(8 * tiles.size());
    std::vector<Color> colours(static_cast<std::size_t>(width) * 8);
    for (std::size_t t = 0; t < tiles.size(); ++t)
        for (std::size_t i = 0; i < 64; ++i)
            colours[(i / 8) * static_cast<std::size_t>(width) + 8 * t + i % 8] =
                tiles[t][i % tiles[t].size()];
    return picture_of(width, 8, colours);
}

Color grey(std::uint8_t level) {
    return {level, level, level};
}

TEST(BuildPalette, ValuesNameTheirColourInTheUnitsRow) {
    const Color a{255, 0, 0};
    const Color b{0, 255, 0};
    const Color c{0, 0, 255};
    BuildRequest request;
    // Two colours in a row of four words: the first word is kept for colour 0 and one is left
    // over. Three colours cannot share such a row, so two rows is the minimum.
    request.row_colors = 2;
    request.row_words = 4;
    const BuildResult result = build_palette(tiles_of({{a, b}, {c}, {b, a}}), request);
    ASSERT_TRUE(std::holds_alternative<BuiltPalette>(result));
    const BuiltPalette& built = std::get<BuiltPalette>(result);
    EXPECT_EQ(built.unit_rows, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_TRUE(built.minimum_proven);
    ASSERT_EQ(built.palette.words, 8);
    const auto& words = built.palette.table.words;
    for (std::int32_t x = 0; x < 24; ++x) {
        const std::uint8_t value = built.values.row(0)[x];
        // Undoes the numbering: a value of 5 means row 1, word 1. The whole value also indexes the
        // words directly, as the comparison below does.
        const std::uint32_t row = value / 4U;
        EXPECT_EQ(row, built.unit_rows[static_cast<std::size_t>(x / 8)]);
        // Place 0 of a row is not a colour of its own, so an opaque pixel must not get it here.
        ASSERT_NE(value % 4, 0);
        // Tile 1 is all c. Tile 0 alternates starting with a and tile 2 starting with b: x = 0
        // gives a, x = 16 gives b and x = 17 gives a.
        const Color expected = x / 8 == 1 ? c : ((x % 8) % 2 == 0) == (x / 8 == 0) ? a : b;
        EXPECT_EQ(words[value], snes_color(expected)) << "pixel " << x;
    }
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[4], 0);
}

TEST(BuildPalette, ColourZeroIsTransparencyTheTransparentColourAndTheBackdropsWord) {
    const std::vector<Color> colours = {grey(10), grey(200), grey(100), grey(103),
                                        grey(50), grey(60),  grey(70),  grey(80)};
    std::vector<Color> pixels;
    for (int i = 0; i < 64; ++i)
        pixels.push_back(colours[static_cast<std::size_t>(i % 8)]);
    std::vector<bool> hidden(64, false);
    // Hides only the fifth pixel of the top row. The same grey in the rows below stays visible and
    // must get a value other than 0.
    hidden[4] = true;
    BuildRequest request;
    request.transparent = grey(200);
    request.backdrop = grey(100);  // 103 has its word too
    const BuildResult result = build_palette(picture_of(8, 8, pixels, hidden), request);
    ASSERT_TRUE(std::holds_alternative<BuiltPalette>(result));
    const BuiltPalette& built = std::get<BuiltPalette>(result);
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint8_t value = built.values.row(static_cast<std::int64_t>(i / 8))[i % 8];
        // Column 1 has the transparent colour, column 2 the backdrop and column 3 a grey that
        // shares the backdrop's word; pixel 4 is the hidden one.
        const bool zero = i % 8 == 1 || i % 8 == 2 || i % 8 == 3 || i == 4;
        EXPECT_EQ(value == 0, zero) << "pixel " << i;
    }
    EXPECT_EQ(built.palette.table.words[0], snes_color(grey(100)));
    EXPECT_EQ(built.palette.words, 16);
}

TEST(BuildPalette, ReportsTheFirstUnitInReadingOrderAndTheRowsNeeded) {
    // Greys 0 to 120 in steps of 8, which stay distinct as 5-bit channels. That is one colour more
    // than the 15 a default row offers.
    std::vector<Color> sixteen;
    for (std::uint8_t i = 0; i < 16; ++i)
        sixteen.push_back(grey(static_cast<std::uint8_t>(8 * i)));
    BuildRequest request;
    const BuildResult too_many = build_palette(tiles_of({{grey(0)}, sixteen, sixteen}), request);
    ASSERT_TRUE(std::holds_alternative<BuildError>(too_many));
    const BuildError& error = std::get<BuildError>(too_many);
    EXPECT_EQ(error.kind, BuildError::Kind::unit_colors);
    // Tiles 1 and 2 both have too many colours; the leftmost is reported.
    EXPECT_EQ(error.column, 1);
    EXPECT_EQ(error.colors, 16);
    EXPECT_EQ(error.available, 15);

    // Three tiles of two colours none shares, rows of two: three rows.
    request.row_colors = 2;
    request.row_words = 4;
    // Six colours at two per row need three rows, one more than allowed here.
    request.available_rows = 2;
    const BuildResult rows = build_palette(
        tiles_of({{grey(8), grey(16)}, {grey(24), grey(32)}, {grey(40), grey(48)}}), request);
    ASSERT_TRUE(std::holds_alternative<BuildError>(rows));
    EXPECT_EQ(std::get<BuildError>(rows).kind, BuildError::Kind::rows_needed);
    EXPECT_EQ(std::get<BuildError>(rows).rows, 3);
    EXPECT_EQ(std::get<BuildError>(rows).available, 2);
}

TEST(BuildPalette, GivenRowsAreTakenFirstFitAndWrittenAsGiven) {
    BuildRequest request;
    request.row_colors = 3;
    request.row_words = 4;
    // Row 0 holds a word with bit 15 set, which no pixel has; row 1 holds 8 and 16.
    request.given =
        std::vector<std::uint16_t>{0x1234,
                                   static_cast<std::uint16_t>(0x8000U | snes_color(grey(8))),
                                   0,
                                   0,
                                   0x1234,
                                   snes_color(grey(16)),
                                   snes_color(grey(8)),
                                   7};
    const BuildResult result = build_palette(tiles_of({{grey(8)}, {grey(16), grey(8)}}), request);
    ASSERT_TRUE(std::holds_alternative<BuiltPalette>(result));
    const BuiltPalette& built = std::get<BuiltPalette>(result);
    // Both units get row 1. Choosing row 0 for the first would mean that bit 15 had been ignored
    // in the comparison.
    EXPECT_EQ(built.unit_rows, (std::vector<std::uint8_t>{1, 1}));
    // Grey 8 is at place 2 of row 1, so its value is 6; grey 16 at place 1 gives 5.
    EXPECT_EQ(built.values.row(0)[0], 4 + 2);
    EXPECT_EQ(built.values.row(0)[8], 4 + 1);
    EXPECT_EQ(built.palette.words, 8);
    // No pixel uses this word, yet it has to come through unchanged.
    EXPECT_EQ(built.palette.table.words[7], 7);

    // The first tile still fits row 1, but no given row has grey 40, so the error names column 1.
    const BuildResult missing = build_palette(tiles_of({{grey(8)}, {grey(40)}}), request);
    ASSERT_TRUE(std::holds_alternative<BuildError>(missing));
    EXPECT_EQ(std::get<BuildError>(missing).kind, BuildError::Kind::no_row_holds);
    EXPECT_EQ(std::get<BuildError>(missing).column, 1);
}

TEST(BuildPalette, OneRowOfUpTo255ColoursForTheWholePicture) {
    // Each tile has 32 reds times 2 blues, 64 colours, and its own green, so no two tiles share a
    // colour.
    std::vector<std::vector<Color>> tiles;
    for (std::uint8_t t = 0; t < 3; ++t) {  // 192 colours
        std::vector<Color> colours;
        for (std::uint8_t i = 0; i < 64; ++i)
            colours.push_back({static_cast<std::uint8_t>(8 * (i % 32)),
                               static_cast<std::uint8_t>(8 * t),
                               static_cast<std::uint8_t>(8 * (i / 32))});
        tiles.push_back(colours);
    }
    BuildRequest request;
    request.row_colors = 255;
    request.row_words = 256;
    const BuildResult result = build_palette(tiles_of(tiles), request);
    ASSERT_TRUE(std::holds_alternative<BuiltPalette>(result));
    EXPECT_EQ(std::get<BuiltPalette>(result).palette.words, 256);
    tiles.push_back(tiles.back());
    // Green 255 differs from the 0, 8 and 16 of the other tiles, so the copy adds 64 new colours
    // and the total goes from 192 to 256, one above the limit.
    for (auto& colour : tiles.back())
        colour.green = 255;
    const BuildResult over = build_palette(tiles_of(tiles), request);
    ASSERT_TRUE(std::holds_alternative<BuildError>(over));
    EXPECT_EQ(std::get<BuildError>(over).kind, BuildError::Kind::picture_colors);
    EXPECT_EQ(std::get<BuildError>(over).colors, 256);
}

// A picture without columns has no pixels, whatever height it claims: no row
// of it is visited (a billion rows would take seconds), and one empty row is built.
TEST(BuildPalette, APictureWithoutColumnsVisitsNoRow) {
    // The pixel buffer is empty too, so there is nothing to read at any row.
    const ColorPicture empty{0, 1 << 30, ByteBuffer{}};
    const BuildResult result = build_palette(empty, BuildRequest{});
    ASSERT_TRUE(std::holds_alternative<BuiltPalette>(result));
    EXPECT_EQ(std::get<BuiltPalette>(result).palette.words, 16);
    EXPECT_TRUE(std::get<BuiltPalette>(result).unit_rows.empty());
}

}  // namespace
}  // namespace tessor
