#include "tiles/sprite_sheet.hpp"

#include "bmp_builder.hpp"
#include "tiles/tile_kernels.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::BmpRecipe;
using testing::picture_of;
using Bytes = std::vector<std::uint8_t>;

const TileFormat sixteen_colors{4};
constexpr int tile_bytes = 32;

BmpRecipe random_picture(int width, int height, std::mt19937& random) {
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    // No zero pixels: every tile of the picture differs from a zero tile.
    for (int i = 0; i < width * height; ++i)
        recipe.pixels.push_back(static_cast<std::uint8_t>(1 + random() % 15));
    return recipe;
}

Bytes bytes_of(const EncodeResult& encoded) {
    EXPECT_FALSE(encoded.error);
    const auto view = encoded.tiles.bytes.view();
    return {view.begin(), view.end()};
}

Bytes sheet_of(const IndexedPicture& picture, int size, std::uint8_t shift = 0) {
    return bytes_of(encode_sprite_sheet(picture, sixteen_colors, shift, size));
}

// The placement written out tile by tile: tile (tx, ty) of the picture
// belongs to cell k, counted in reading order, and lands at tile
// band_start + cy * 16 + cell_in_band * N/8 + cx of the sheet.
Bytes reference_sheet(const IndexedPicture& picture, int size, std::uint8_t shift) {
    const Bytes plain = bytes_of(encode_tiles(picture, sixteen_colors, shift));
    const int columns = picture.width / 8;
    const int side = size / 8;
    const int cells_per_row = picture.width / size;
    const int cells_per_band = 128 / size;
    const int cells = cells_per_row * (picture.height / size);
    const int bands = (cells + cells_per_band - 1) / cells_per_band;
    Bytes sheet(static_cast<std::size_t>(bands * 16 * side * tile_bytes), 0);
    for (int ty = 0; ty < picture.height / 8; ++ty) {
        for (int tx = 0; tx < columns; ++tx) {
            const int cell = (ty / side) * cells_per_row + tx / side;
            const int band_start = cell / cells_per_band * 16 * side;
            const int slot =
                band_start + (ty % side) * 16 + cell % cells_per_band * side + tx % side;
            std::copy_n(plain.begin() + (ty * columns + tx) * tile_bytes, tile_bytes,
                        sheet.begin() + slot * tile_bytes);
        }
    }
    return sheet;
}

TEST(SpriteSheet, ASheet128PixelsWideKeepsThePlainTileOrder) {
    std::mt19937 random(7);
    for (const int size : {16, 32, 64}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const IndexedPicture picture = picture_of(random_picture(128, 2 * size, random));
        EXPECT_EQ(sheet_of(picture, size, 5), bytes_of(encode_tiles(picture, sixteen_colors, 5)));
    }
}

TEST(SpriteSheet, PlacesEveryTileAsThePpuFetchesIt) {
    std::mt19937 random(8);
    const std::pair<int, int> shapes[] = {{16, 16},  {48, 16},  {64, 32},   {192, 64},
                                          {256, 48}, {320, 64}, {640, 128}, {64, 192}};
    for (const int size : {16, 32, 64}) {
        for (const auto& [width, height] : shapes) {
            if (width % size != 0 || height % size != 0) continue;
            SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(width) + "x" +
                         std::to_string(height));
            const IndexedPicture picture = picture_of(random_picture(width, height, random));
            EXPECT_EQ(sheet_of(picture, size, 3), reference_sheet(picture, size, 3));
        }
    }
}

// Sprite 0 of a 16x16 picture takes tiles 0, 1, 16 and 17; the rest of its
// band (two rows of 16 tiles) is zero tiles.
TEST(SpriteSheet, FillsTheUnusedSlotsOfTheLastBandWithZeroTiles) {
    std::mt19937 random(9);
    for (const int width : {16, 48, 112}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const IndexedPicture picture = picture_of(random_picture(width, 16, random));
        const Bytes sheet = sheet_of(picture, 16);
        ASSERT_EQ(sheet.size(), std::size_t{32 * tile_bytes});
        const int used = width / 8;  // per tile row of the band
        for (int slot = 0; slot < 32; ++slot) {
            const auto tile = sheet.begin() + slot * tile_bytes;
            const bool zero =
                std::all_of(tile, tile + tile_bytes, [](std::uint8_t byte) { return byte == 0; });
            EXPECT_EQ(zero, slot % 16 >= used) << "slot " << slot;
        }
    }
}

TEST(SpriteSheet, TakesWholeCellsOnly) {
    IndexedPicture picture;
    picture.width = 48;
    picture.height = 32;
    EXPECT_TRUE(fits_sprite_cells(picture, 16));
    EXPECT_FALSE(fits_sprite_cells(picture, 32));
    picture.width = 64;
    EXPECT_TRUE(fits_sprite_cells(picture, 32));
    EXPECT_FALSE(fits_sprite_cells(picture, 64));
    picture.width = 0;
    picture.height = 0;
    EXPECT_TRUE(fits_sprite_cells(picture, 64));
    EXPECT_TRUE(sheet_of(picture, 64).empty());
}

// A picture a billion pixels wide and none high has no cells; nothing is
// allocated for a row of them.
TEST(SpriteSheet, APictureWithoutRowsNeedsNoMemory) {
    IndexedPicture picture;
    picture.width = 1 << 30;
    picture.height = 0;
    const EncodeResult sheet = encode_sprite_sheet(picture, sixteen_colors, 0, 64);
    EXPECT_FALSE(sheet.error);
    EXPECT_EQ(sheet.tiles.count, 0);
}

TEST(SpriteSheet, CountsWholeBands) {
    // 5 cells of 32 pixels: a band holds 4, so two bands of 64 tiles.
    const SpriteSheetShape shape{{20, 4}, 32};
    EXPECT_EQ(shape.cells(), 5);
    EXPECT_EQ(shape.sheet_tiles(), 128);
    // 4 cells of 64 pixels, two a band of 8 tile rows: every slot is used.
    EXPECT_EQ((SpriteSheetShape{{16, 16}, 64}).sheet_tiles(), 2 * 128);
}

TEST(SpriteSheet, EveryKernelGivesTheSameSheet) {
    std::mt19937 random(10);
    const IndexedPicture picture = picture_of(random_picture(96, 64, random));
    const Bytes expected = reference_sheet(picture, 32, 17);
    for (const TileKernel kernel : {TileKernel::portable, TileKernel::sse2, TileKernel::avx2}) {
        if (!tile_kernel_available(kernel)) continue;
        EXPECT_EQ(bytes_of(encode_sprite_sheet_with(kernel, picture, sixteen_colors, 17, 32)),
                  expected);
    }
}

}  // namespace
}  // namespace tessor
