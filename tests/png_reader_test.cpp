#include "png/png_reader.hpp"

#include "bmp_builder.hpp"
#include "png/png_chunks.hpp"
#include "png_builder.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace tessor {
namespace {

using testing::PngRecipe;
using Bytes = std::vector<std::uint8_t>;

PictureResult parse(const Bytes& bytes, std::int64_t max_tiles = 1 << 20) {
    return read_png(testing::to_buffer(bytes), max_tiles);
}

// The pixel at (x, y) as the tile stage reads it.
std::uint8_t pixel(const IndexedPicture& picture, std::int64_t x, std::int64_t y) {
    const std::uint8_t* row = picture.row(y);
    if (picture.bits_per_pixel == 8) return row[x];
    const std::uint8_t byte = row[x / 2];
    return static_cast<std::uint8_t>(x % 2 == 0 ? byte >> 4 : byte & 15);
}

TEST(ReadPng, KeepsEveryIndexAtEveryDepth) {
    for (const int bits : {1, 2, 4, 8}) {
        const auto depth = static_cast<std::uint8_t>(bits);
        SCOPED_TRACE("depth " + std::to_string(depth));
        PngRecipe recipe;
        recipe.width = 24;
        recipe.height = 16;
        recipe.bit_depth = depth;
        const std::uint32_t values = 1U << depth;
        for (std::uint32_t i = 0; i < values; ++i)
            recipe.colors.push_back(
                {static_cast<std::uint8_t>(i), 1, static_cast<std::uint8_t>(255 - i)});
        for (std::uint32_t i = 0; i < recipe.width * recipe.height; ++i)
            recipe.pixels.push_back(static_cast<std::uint8_t>((i * 7 + i / 24) % values));
        const PictureResult read = parse(build_png(recipe));
        ASSERT_FALSE(read.error);
        const IndexedPicture& picture = std::get<IndexedPicture>(read.picture);
        EXPECT_EQ(picture.width, 24);
        EXPECT_EQ(picture.height, 16);
        EXPECT_EQ(picture.bits_per_pixel, depth == 8 ? 8U : 4U);
        ASSERT_EQ(picture.colors.size(), values);
        EXPECT_EQ(picture.colors.back().red, values - 1);
        EXPECT_EQ(picture.colors.back().blue, 256 - values);
        int mismatches = 0;
        for (std::int64_t y = 0; y < 16; ++y) {
            for (std::int64_t x = 0; x < 24; ++x) {
                if (pixel(picture, x, y) != recipe.pixels[static_cast<std::size_t>(y * 24 + x)])
                    ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(ReadPng, TheColourTableIsPlteCutToWhatTheDepthIndexes) {
    PngRecipe recipe;
    recipe.bit_depth = 2;
    recipe.colors.assign(9, Color{10, 20, 30});
    // Index 3 lies past a three-entry table; it is kept as it is.
    recipe.pixels = {3, 1};
    PictureResult read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(std::get<IndexedPicture>(read.picture).colors.size(), 4U);

    recipe.colors.erase(recipe.colors.begin() + 3, recipe.colors.end());
    read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(std::get<IndexedPicture>(read.picture).colors.size(), 3U);
    EXPECT_EQ(pixel(std::get<IndexedPicture>(read.picture), 0, 0), 3);
    EXPECT_EQ(pixel(std::get<IndexedPicture>(read.picture), 1, 0), 1);
}

TEST(ReadPng, SizeIsCheckedAgainstTheTileLimit) {
    PngRecipe recipe;
    recipe.width = 32;
    recipe.height = 16;  // 8 tiles
    EXPECT_FALSE(parse(build_png(recipe), 8).error);
    EXPECT_EQ(parse(build_png(recipe), 7).error, PictureError::bad_size);
}

TEST(PngChunks, SignatureAndStructure) {
    const Bytes file = build_png(PngRecipe{});
    EXPECT_TRUE(has_png_signature(file));
    EXPECT_FALSE(has_png_signature(Bytes(file.begin(), file.begin() + 7)));
    const PngStructure structure = walk_png_chunks(file);
    ASSERT_TRUE(structure.header);
    EXPECT_TRUE(structure.complete);
    EXPECT_EQ(structure.header->palette.size(), 3U);
    // The program's own CRC against the builder's bit-by-bit one, on a large chunk.
    PngRecipe large;
    large.width = 512;
    large.height = 512;
    for (std::uint32_t i = 0; i < 512 * 512; ++i)
        large.pixels.push_back(static_cast<std::uint8_t>(i * 2654435761U >> 24));
    EXPECT_TRUE(walk_png_chunks(build_png(large)).complete);
}

}  // namespace
}  // namespace tessor
