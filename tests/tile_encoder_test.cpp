/*
 * Checks the tile encoder against bytes worked out by hand and against the plain reference
 * encoder. A BmpRecipe goes through picture_of to an IndexedPicture, then through
 * encode_tiles_with for a chosen kernel, and comes back as a plain byte vector that tests can
 * compare. Loops over kernels skip those the processor lacks. Further tests cover size limits,
 * empty pictures, the choice of format and the zero-filled memory the encoder may rely on.
 */
#include "tiles/tile_encoder.hpp"

#include "bmp_builder.hpp"
#include "tiles/reference_codec.hpp"
#include "tiles/tile_kernels.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::BmpRecipe;
using testing::picture_of;
using Bytes = std::vector<std::uint8_t>;

// Ask tile_kernel_available before running one of these; the processor may lack its instructions.
const TileKernel all_kernels[] = {TileKernel::portable, TileKernel::sse2, TileKernel::avx2};

const char* kernel_name(TileKernel kernel) {
    switch (kernel) {
        case TileKernel::portable:
            return "portable";
        case TileKernel::sse2:
            return "sse2";
        case TileKernel::avx2:
            return "avx2";
    }
    return "?";
}

// The formats by their command-line names: 4, 16 and 256 colours, and Mode 7.
const TileFormat four_colors{2};
const TileFormat sixteen_colors{4};
const TileFormat all_colors{8};
const TileFormat mode7{8, true};
const TileFormat all_formats[] = {four_colors, sixteen_colors, all_colors, mode7};

// Mode 7 also has 256 colours, so `linear` is looked at first; otherwise two formats would share a
// name in the failure traces.
std::string format_name(const TileFormat& format) {
    return format.linear ? "Mode 7" : std::to_string(format.colors()) + " colours";
}

// Any count other than 256 or 4 gives the 16-colour format. Mode 7 cannot be reached by a count,
// so its tests pass the format itself.
TileFormat format_of(int color_count) {
    return color_count == 256 ? all_colors : (color_count == 4 ? four_colors : sixteen_colors);
}

// The shift is narrowed to a byte, so 256 would act as 0. Errors and a wrong tile count are
// reported here, which spares the callers from checking them.
Bytes encode(const IndexedPicture& picture, const TileFormat& format, int shift = 0,
             TileKernel kernel = fastest_tile_kernel()) {
    const EncodeResult encoded =
        encode_tiles_with(kernel, picture, format, static_cast<std::uint8_t>(shift));
    EXPECT_FALSE(encoded.error);
    EXPECT_EQ(encoded.tiles.count, std::int64_t{picture.width / 8} * (picture.height / 8));
    // The view points into `encoded`, which ends with this function, so the bytes are copied out.
    const auto view = encoded.tiles.bytes.view();
    return {view.begin(), view.end()};
}

Bytes encode(const IndexedPicture& picture, int color_count, int shift = 0,
             TileKernel kernel = fastest_tile_kernel()) {
    return encode(picture, format_of(color_count), shift, kernel);
}

Bytes convert(const BmpRecipe& recipe, const TileFormat& format, int shift = 0,
              TileKernel kernel = fastest_tile_kernel()) {
    return encode(picture_of(recipe), format, shift, kernel);
}

Bytes convert(const BmpRecipe& recipe, int color_count, int shift = 0,
              TileKernel kernel = fastest_tile_kernel()) {
    return encode(picture_of(recipe), color_count, shift, kernel);
}

// The plain encoder's bytes for every tile of the picture, in reading order.
Bytes reference_tiles(const IndexedPicture& picture, const TileFormat& format, int shift) {
    Bytes out;
    const auto size = static_cast<std::size_t>(format.bytes_per_tile());
    for (std::int32_t ty = 0; ty < picture.height / 8; ++ty) {
        for (std::int32_t tx = 0; tx < picture.width / 8; ++tx) {
            // Grows the output by one tile and encodes into that tail. The span is made anew each
            // time because resize may move the bytes.
            out.resize(out.size() + size);
            encode_tile(tile_pixels(picture, tx, ty, static_cast<std::uint8_t>(shift)), format,
                        std::span(out).last(size));
        }
    }
    return out;
}

// Indices must be below `size`; they are not checked. If one is listed twice, the later value
// stays.
Bytes zeros_with(std::size_t size, std::vector<std::pair<std::size_t, std::uint8_t>> set) {
    Bytes bytes(size, 0);
    for (const auto& [index, value] : set)
        bytes[index] = value;
    return bytes;
}

TEST(ConvertAllTiles, EncodesTheDocumentedExampleTiles) {
    BmpRecipe ramp;  // 4-bit, top row 0..7
    ramp.pixels = {0, 1, 2, 3, 4, 5, 6, 7};
    // Bit 0 of the pixels 0 to 7 reads 01010101, which is 0x55; bit 1 reads 00110011, 0x33; bit 2
    // reads 00001111, 0x0F. Planes 0 and 1 alternate through the first 16 bytes, so plane 2 starts
    // at byte 16.
    EXPECT_EQ(convert(ramp, 16), zeros_with(32, {{0, 0x55}, {1, 0x33}, {16, 0x0F}}));
    EXPECT_EQ(convert(ramp, 256), zeros_with(64, {{0, 0x55}, {1, 0x33}, {16, 0x0F}}));

    BmpRecipe second_row;  // 4-bit, row 1 all 15
    second_row.pixels.assign(16, 0);
    for (int x = 8; x < 16; ++x)
        second_row.pixels[static_cast<std::size_t>(x)] = 15;
    // Each row has two bytes in a plane pair, so row 1 sits at bytes 2 and 3, and again at 16 + 2
    // and 16 + 3.
    EXPECT_EQ(convert(second_row, 16),
              zeros_with(32, {{2, 0xFF}, {3, 0xFF}, {18, 0xFF}, {19, 0xFF}}));

    BmpRecipe counting;  // 8-bit, pixel (x, y) = x + 8y
    counting.bits_per_pixel = 8;
    for (int i = 0; i < 64; ++i)
        counting.pixels.push_back(static_cast<std::uint8_t>(i));
    // In x + 8y the bits 0 to 2 come from x and are alike in all rows, while bits 3 to 5 come from
    // y. Plane 3 therefore flips between 0x00 and 0xFF from row to row.
    Bytes expected;
    for (int r = 0; r < 8; ++r)
        expected.insert(expected.end(), {0x55, 0x33});
    for (int r = 0; r < 8; ++r)
        expected.insert(expected.end(),
                        {0x0F, static_cast<std::uint8_t>(r % 2 == 0 ? 0x00 : 0xFF)});
    // Plane 4 is set in rows 2, 3, 6 and 7, plane 5 in rows 4 to 7. Row 2 thus gives 0xFF, 0 and
    // row 4 gives 0, 0xFF.
    expected.insert(expected.end(),
                    {0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // Values stay below 64, so planes 6 and 7 are zero.
    expected.resize(64, 0);
    EXPECT_EQ(convert(counting, 256), expected);

    // 4 colours: planes 0 and 1 only, 16 bytes a tile.
    EXPECT_EQ(convert(ramp, 4), zeros_with(16, {{0, 0x55}, {1, 0x33}}));
    EXPECT_EQ(convert(second_row, 4), zeros_with(16, {{2, 0xFF}, {3, 0xFF}}));
    Bytes low_planes;
    for (int r = 0; r < 8; ++r)
        low_planes.insert(low_planes.end(), {0x55, 0x33});
    EXPECT_EQ(convert(counting, 4), low_planes);

    // Mode 7: the pixel values themselves, row after row, shifted modulo 256.
    Bytes values;
    // From pixel 56 on the sum wraps: 56 + 200 is 256, stored as 0.
    for (int i = 0; i < 64; ++i)
        values.push_back(static_cast<std::uint8_t>(i + 200));
    EXPECT_EQ(convert(counting, mode7, 200), values);
    Bytes raised_ramp(64, 3);  // a 4-bit picture keeps the carry: 15 + 3 is 18
    for (std::uint8_t c = 0; c < 8; ++c)
        raised_ramp[c] = static_cast<std::uint8_t>(c + 3);
    EXPECT_EQ(convert(ramp, mode7, 3), raised_ramp);
    BmpRecipe fifteen;
    fifteen.pixels.assign(64, 15);
    EXPECT_EQ(convert(fifteen, mode7, 3), Bytes(64, 18));
}

TEST(ConvertAllTiles, WrapsTheShiftModulo256) {
    BmpRecipe four_bit;
    four_bit.pixels = {0, 1, 2, 3, 4, 5, 6, 15};
    // With 16 colours only the low four bits count: 15 + 17 = 32 and 15 + 1 = 16 both end in 0.
    EXPECT_EQ(convert(four_bit, 16, 17), convert(four_bit, 16, 1));
    // 256-colour tiles of a 4-bit picture keep the carry: 15 + 1 is 16, not 0.
    BmpRecipe fifteen;
    fifteen.pixels.assign(64, 15);
    BmpRecipe sixteen;
    sixteen.bits_per_pixel = 8;
    sixteen.pixels.assign(64, 16);
    EXPECT_EQ(convert(fifteen, 256, 1), convert(sixteen, 256, 0));
    // Both sums are 256 and wrap to 0, so the carry past 15 is kept but the one past 255 is not.
    EXPECT_EQ(convert(fifteen, 256, 241), convert(sixteen, 256, 240));

    BmpRecipe eight_bit;  // pixel 10 with shift 250 is encoded as 4
    eight_bit.bits_per_pixel = 8;
    eight_bit.pixels.assign(64, 10);
    BmpRecipe fours = eight_bit;
    fours.pixels.assign(64, 4);
    EXPECT_EQ(convert(eight_bit, 256, 250), convert(fours, 256, 0));
}

TEST(ConvertAllTiles, OrdersTilesLeftToRightThenDownInEitherStoredOrientation) {
    BmpRecipe recipe;  // 16x16, each tile filled with its own value
    recipe.width = 16;
    recipe.height = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            recipe.pixels.push_back(static_cast<std::uint8_t>(1 + x / 8 + 2 * (y / 8)));
    }
    const Bytes bottom_up = convert(recipe, 16);
    // Only the order in which rows are stored changes; the picture described is the same, so the
    // tiles must be too.
    recipe.top_down = true;
    EXPECT_EQ(convert(recipe, 16), bottom_up);

    // The expected bytes come from four pictures of one tile, so they do not depend on how the
    // encoder walks a larger one.
    BmpRecipe single;
    Bytes expected;
    for (std::uint8_t value = 1; value <= 4; ++value) {
        single.pixels.assign(64, value);
        const Bytes tile = convert(single, 16);
        expected.insert(expected.end(), tile.begin(), tile.end());
    }
    EXPECT_EQ(bottom_up, expected);
}

TEST(ConvertAllTiles, EmptyPicturesGiveNoTiles) {
    BmpRecipe recipe;
    recipe.height = 0;
    EXPECT_TRUE(convert(recipe, 16).empty());
    recipe.height = 8;
    recipe.width = 0;
    EXPECT_TRUE(convert(recipe, 256).empty());
}

// A picture without columns may claim a billion rows; none of them is visited.
TEST(ConvertAllTiles, APictureWithoutColumnsHasNoTileRows) {
    IndexedPicture picture;
    picture.width = 0;
    // The largest multiple of 8 that fits, 2147483640. Only the grid is computed, so the pixels
    // need no memory.
    picture.height = std::numeric_limits<std::int32_t>::max() & ~7;
    EXPECT_EQ(tile_grid(picture).rows, 0);
    EXPECT_EQ(tile_grid(picture).cells(), 0);
    picture.width = 8;
    EXPECT_EQ(tile_grid(picture).rows, picture.height / 8);
}

TEST(ConvertAllTiles, RefusesMoreTilesThanSizesCanAddress) {
    IndexedPicture picture;  // never read: the size is refused first
    // 8192 columns by 4096 rows are 2^25 tiles; at 64 bytes each that is 2^31 bytes, one more than
    // the limit.
    picture.width = 65536;
    picture.height = 32768;  // 2^25 tiles: 2 GiB at 256 colours
    EXPECT_EQ(encode_tiles(picture, TileFormat{8}, 0).error, EncodeError::too_large);
    picture.height = 65536;  // 2 GiB at 16 colours
    EXPECT_EQ(encode_tiles(picture, TileFormat{4}, 0).error, EncodeError::too_large);
    // The largest size that passes: 2^31 - 1 bytes, rounded down to whole tiles.
    EXPECT_EQ(max_tile_count(TileFormat{4}), 67108863);
    EXPECT_EQ(max_tile_count(TileFormat{8}), 33554431);
    EXPECT_EQ(max_tile_count(mode7), 33554431);
    // 2147483647 / 16, rounded down.
    EXPECT_EQ(max_tile_count(four_colors), 134217727);
}

TEST(TileFormatFor, FollowsTheOptions) {
    EXPECT_EQ(tile_format_for(16, false), sixteen_colors);
    EXPECT_EQ(tile_format_for(4, false), four_colors);
    EXPECT_EQ(four_colors.bytes_per_tile(), 16);
    EXPECT_EQ(tile_format_for(256, false), all_colors);
    EXPECT_EQ(tile_format_for(256, true), mode7);
    // The Mode 7 option outweighs the colour count: 16 colours with it still give the 8-bit linear
    // format.
    EXPECT_EQ(tile_format_for(16, true), mode7);
    EXPECT_TRUE(mode7.mode7());
    // Eight planes alone do not make Mode 7, although both formats have 256 colours and 64 bytes a
    // tile.
    EXPECT_FALSE(all_colors.mode7());
    EXPECT_EQ(mode7.bytes_per_tile(), 64);
    EXPECT_EQ(mode7.colors(), 256);
}

// Every kernel the processor has, every depth combination, shifts that wrap,
// both orientations, random pixels: the bytes of the reference encoder.
TEST(ConvertAllTiles, EveryKernelMatchesTheReferenceEncoderOnRandomPictures) {
    // The fixed seed makes the pictures the same on each run, so a failure can be repeated; the
    // trace below names the combination.
    std::mt19937 random(20261222);
    for (const TileKernel kernel : all_kernels) {
        if (!tile_kernel_available(kernel)) continue;
        for (const int bits : {4, 8}) {
            for (const TileFormat& format : all_formats) {
                // 16 is a whole turn for 4-bit values, while 130 and 255 push many 8-bit sums past
                // 255.
                for (const int shift : {0, 1, 15, 16, 130, 255}) {
                    for (const bool top_down : {false, true}) {
                        BmpRecipe recipe;
                        recipe.bits_per_pixel = static_cast<std::uint16_t>(bits);
                        recipe.width = 8 * static_cast<int>(1 + random() % 5);
                        recipe.height = 8 * static_cast<int>(1 + random() % 4);
                        recipe.top_down = top_down;
                        for (int i = 0; i < recipe.width * recipe.height; ++i) {
                            recipe.pixels.push_back(
                                static_cast<std::uint8_t>(random() % (1U << bits)));
                        }
                        SCOPED_TRACE(std::string(kernel_name(kernel)) + ", " +
                                     std::to_string(bits) + " bits, " + format_name(format) +
                                     ", shift " + std::to_string(shift) +
                                     (top_down ? ", top-down" : ", bottom-up"));
                        const IndexedPicture picture = picture_of(recipe);
                        EXPECT_EQ(encode(picture, format, shift, kernel),
                                  reference_tiles(picture, format, shift));
                    }
                }
            }
        }
    }
}

// Decoding undoes encoding: every pixel comes back as its low `planes` bits.
TEST(ReferenceCodec, DecodesWhatItEncodes) {
    std::mt19937 random(11);
    for (const TileFormat& format : all_formats) {
        for (int round = 0; round < 50; ++round) {
            TilePixels pixels{};
            for (auto& pixel : pixels)
                pixel = static_cast<std::uint8_t>(random());
            Bytes tile(static_cast<std::size_t>(format.bytes_per_tile()));
            encode_tile(pixels, format, tile);
            const TilePixels decoded = decode_tile(tile, format);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                // Bits above the format's planes are lost in encoding: 183 comes back as 3 from 2
                // planes, as 7 from 4, and unchanged from 8.
                ASSERT_EQ(decoded[i], pixels[i] % format.colors())
                    << format_name(format) << ", pixel " << i;
            }
        }
    }
}

TEST(ConvertAllTiles, TheFastestKernelIsAvailable) {
    EXPECT_TRUE(tile_kernel_available(fastest_tile_kernel()));
    // The loops over kernels skip what is unavailable, so without the portable one they could pass
    // on some processors without checking anything.
    EXPECT_TRUE(tile_kernel_available(TileKernel::portable));
}

// Large buffers come zero-filled from the system, and the encoder then skips
// the zero planes of unshifted 4-bit pictures; small ones get them written.
TEST(ConvertAllTiles, UpperPlanesOfUnshiftedFourBitPicturesAreZeroInEveryKindOfBuffer) {
    BmpRecipe recipe;
    recipe.width = 2048;
    recipe.height = 4096;  // 8 MiB of 256-colour tiles
    std::mt19937 random(5);
    recipe.pixels.resize(static_cast<std::size_t>(recipe.width) *
                         static_cast<std::size_t>(recipe.height));
    for (auto& pixel : recipe.pixels)
        pixel = static_cast<std::uint8_t>(random() & 15);
    for (const TileKernel kernel : all_kernels) {
        if (!tile_kernel_available(kernel)) continue;
        SCOPED_TRACE(kernel_name(kernel));
        const Bytes sixteen = convert(recipe, 16, 0, kernel);
        const Bytes large = convert(recipe, 256, 0, kernel);
        // The loop below walks both buffers by the tile count of the smaller one, so their sizes
        // have to match first.
        ASSERT_EQ(large.size(), 2 * sixteen.size());
        for (std::ptrdiff_t tile = 0; tile < std::ssize(sixteen) / 32; ++tile) {
            const auto encoded = large.begin() + 64 * tile;
            // The first 32 bytes of a 256-colour tile are planes 0 to 3, the same as the whole
            // 16-colour tile. The other 32 are planes 4 to 7, empty because pixels stay below 16
            // without a shift.
            ASSERT_TRUE(std::equal(encoded, encoded + 32, sixteen.begin() + 32 * tile))
                << "tile " << tile;
            ASSERT_TRUE(std::all_of(encoded + 32, encoded + 64,
                                    [](std::uint8_t byte) { return byte == 0; }))
                << "tile " << tile;
        }
    }
}

TEST(AllocateBytes, FreshSystemMemoryReallyReadsAsZeros) {
    const ByteBuffer buffer = allocate_bytes(std::size_t{9} << 20);
    ASSERT_NE(buffer.data, nullptr);
    // A buffer without this flag promises nothing about its contents, so there is nothing to
    // check.
    if (buffer.zero_filled) {
        const auto view = buffer.view();
        EXPECT_TRUE(
            std::all_of(view.begin(), view.end(), [](std::uint8_t byte) { return byte == 0; }));
    }
}

}  // namespace
}  // namespace tessor
