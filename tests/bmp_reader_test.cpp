/*
 * Builds small BMP files in memory, spoils chosen header fields, and compares what read_bmp
 * returns with an expected error or with the pixels that went in. A file starts as a BmpRecipe,
 * becomes bytes through build_bmp, may be patched by with_u16 or with_u32, and reaches the reader
 * through parse, which holds it to whole tiles. The any-width test also calls read_bmp directly,
 * to lift that restriction. The malformed cases depend on the order of the reader's checks, since
 * a file with two faults must report the one that is tested first.
 */
#include "bmp/bmp_reader.hpp"

#include "bmp_builder.hpp"
#include "tiles/tile_format.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::BmpRecipe;
using testing::build_bmp;
using testing::put_u16;
using testing::put_u32;

using Bytes = std::vector<std::uint8_t>;

// The colour count matters only through the tile limit: 256 selects 8 planes and 64 bytes a tile,
// anything else 4 planes and 32 bytes. It does not restrict the depth of the file, so an 8-bit BMP
// still parses with the default of 16.
PictureResult parse(const Bytes& bytes, int color_count = 16) {
    return read_bmp(testing::to_buffer(bytes),
                    max_tile_count(TileFormat{color_count == 256 ? 8 : 4}));
}

// The default recipe gives 150 bytes: 14 of file header, 40 of info header, 16 table entries of 4
// bytes, then 8 rows of 4 bytes. The offsets and lengths in the cases below rely on this layout.
Bytes valid_4bpp() {
    return build_bmp(BmpRecipe{});
}

// The file is built by a function when its row is run. color_count comes last and has a default,
// so only the cases about the tile limit at 256 colours need to give it.
struct MalformedCase {
    std::string name;
    std::function<Bytes()> make;
    std::optional<PictureError> expected;  // nullopt: accepted
    int color_count = 16;
};

// Takes its bytes by value and returns the patched copy, so calls can be nested to change several
// fields of one file. Offsets count from the start of the file: 10 is the pixel offset, 14 the
// header size, 18 the width, 22 the height, 30 the compression.
Bytes with_u32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    put_u32(bytes, offset, value);
    return bytes;
}

// The 16-bit twin, used for the depth at offset 28. A 32-bit write there would also overwrite the
// low half of the compression field at 30.
Bytes with_u16(Bytes bytes, std::size_t offset, std::uint16_t value) {
    put_u16(bytes, offset, value);
    return bytes;
}

// The bit pattern 0x80000000, in the unsigned type that with_u32 takes. As a height it is a
// multiple of 8, so it passes the alignment check, but its magnitude does not fit a signed 32-bit
// number.
constexpr auto int32_min = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());

TEST(ReadBmp, RefusesEachMalformedFileWithTheFirstFailingCheck) {
    const MalformedCase cases[] = {
        {"empty", [] { return Bytes{}; }, PictureError::not_bmp},
        {"one byte B", [] { return Bytes{'B'}; }, PictureError::not_bmp},
        {"lower-case bm",
         [] {
             // The signature is compared exactly, so lower case is refused although the rest of
             // the file is sound.
             auto b = valid_4bpp();
             b[0] = 'b';
             b[1] = 'm';
             return b;
         },
         PictureError::not_bmp},
        {"MB",
         [] {
             auto b = valid_4bpp();
             b[0] = 'M';
             b[1] = 'B';
             return b;
         },
         PictureError::not_bmp},
        {"BM alone",
         [] {
             // The signature is complete here, so the error moves on from not_bmp to truncation.
             return Bytes{'B', 'M'};
         },
         PictureError::bmp_truncated},
        {"53 bytes",
         [] {
             // One byte less than the 14 + 40 bytes of the two headers.
             auto b = valid_4bpp();
             b.resize(53);
             return b;
         },
         PictureError::bmp_truncated},
        {"core header", [] { return with_u32(valid_4bpp(), 14, 12); },
         PictureError::bmp_unsupported},
        // The depth is unreadable in a core header, so it wins over alignment.
        {"core header, width 12", [] { return with_u32(with_u32(valid_4bpp(), 14, 12), 18, 12); },
         PictureError::bmp_unsupported},
        {"width 12", [] { return with_u32(valid_4bpp(), 18, 12); }, PictureError::misaligned},
        {"height 7", [] { return with_u32(valid_4bpp(), 22, 7); }, PictureError::misaligned},
        {"height -12", [] { return with_u32(valid_4bpp(), 22, static_cast<std::uint32_t>(-12)); },
         PictureError::misaligned},
        // Alignment is checked before compression.
        {"RLE4, width 12", [] { return with_u32(with_u32(valid_4bpp(), 30, 2), 18, 12); },
         PictureError::misaligned},
        // Run-length compression only at the depth it is defined for.
        {"RLE8 at 4 bits", [] { return with_u32(valid_4bpp(), 30, 1); },
         PictureError::bmp_unsupported},
        {"RLE4 at 8 bits", [] { return with_u32(with_u16(valid_4bpp(), 28, 8), 30, 2); },
         PictureError::bmp_unsupported},
        {"RLE at 1 bit", [] { return with_u32(with_u16(valid_4bpp(), 28, 1), 30, 1); },
         PictureError::bmp_unsupported},
        {"bit fields", [] { return with_u32(with_u16(valid_4bpp(), 28, 8), 30, 3); },
         PictureError::bmp_unsupported},
        {"2 bits", [] { return with_u16(valid_4bpp(), 28, 2); }, PictureError::bmp_unsupported},
        // The zero rows of the 4-bit file read as RLE4: end-of-line escapes
        // running past the last row.
        {"RLE4 of plain rows", [] { return with_u32(valid_4bpp(), 30, 2); },
         PictureError::bmp_truncated},
        // Its 32 bytes of rows hold eight padded 1-bit rows.
        {"1 bit", [] { return with_u16(valid_4bpp(), 28, 1); }, std::nullopt},
        // A picture of colours now, whose 8 rows of 24 bytes the 4-bit file lacks.
        {"24 bits", [] { return with_u16(valid_4bpp(), 28, 24); }, PictureError::bmp_truncated},
        {"12 bits", [] { return with_u16(valid_4bpp(), 28, 12); }, PictureError::bmp_unsupported},
        {"width -8", [] { return with_u32(valid_4bpp(), 18, static_cast<std::uint32_t>(-8)); },
         PictureError::bad_size},
        {"height INT32_MIN", [] { return with_u32(valid_4bpp(), 22, int32_min); },
         PictureError::bad_size},
        // 2^31 bytes of tiles: one over the limit.
        {"tiles of 2 GiB", [] { return with_u32(with_u32(valid_4bpp(), 18, 65536), 22, 32768); },
         PictureError::bad_size, 256},
        // Size is checked before the pixel rows are looked for.
        {"huge and truncated",
         [] {
             // The width is a multiple of 8, so alignment passes. One row of 268435455 tiles at 32
             // bytes each is almost 8 GiB, far over the limit.
             auto b = with_u32(valid_4bpp(), 18, 0x7FFFFFF8);
             return b;
         },
         PictureError::bad_size},
        {"table past the end",
         [] {
             // One byte short of the 64-byte colour table. The height of 0 asks for no pixel rows,
             // so the error can only come from the table.
             auto b = valid_4bpp();
             b.resize(54 + 63);
             return with_u32(b, 22, 0);
         },
         PictureError::bmp_truncated},
        {"huge biSize", [] { return with_u32(valid_4bpp(), 14, 0xFFFFFFFF); },
         PictureError::bmp_truncated},
        {"rows one byte short",
         [] {
             // Leaves 149 of the 150 bytes, so headers and table are whole and only the last pixel
             // row is cut.
             auto b = valid_4bpp();
             b.pop_back();
             return b;
         },
         PictureError::bmp_truncated},
        {"negative bfOffBits", [] { return with_u32(valid_4bpp(), 10, 0xFFFFFFF0); },
         PictureError::bmp_truncated},
        {"bfOffBits INT32_MAX", [] { return with_u32(valid_4bpp(), 10, 0x7FFFFFFF); },
         PictureError::bmp_truncated},
        {"rows past the end", [] { return with_u32(valid_4bpp(), 22, 16); },
         PictureError::bmp_truncated},
        {"valid", valid_4bpp, std::nullopt},
        {"height 0", [] { return with_u32(valid_4bpp(), 22, 0); }, std::nullopt},
        {"width 0", [] { return with_u32(valid_4bpp(), 18, 0); }, std::nullopt},
        {"height -8", [] { return with_u32(valid_4bpp(), 22, static_cast<std::uint32_t>(-8)); },
         std::nullopt},
        {"just under 2 GiB of tiles",
         [] {
             // 8191 x 4096 tiles of 64 bytes make 2147221504 bytes, 262144 below 2^31. The size
             // check lets this through, and the error comes from the missing rows instead.
             auto b = with_u32(with_u32(valid_4bpp(), 18, 65528), 22, 32768);
             return b;
         },
         PictureError::bmp_truncated, 256},
    };
    // The trace names the case in a failure message, and EXPECT_EQ lets the remaining cases run
    // after one fails. An expected nullopt equals the empty error of an accepted file.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const PictureResult result = parse(row.make(), row.color_count);
        EXPECT_EQ(result.error, row.expected);
    }
}

// Checks the geometry handed to the tile code for both row orders. At 24 pixels of 8 bits a row
// takes 24 bytes, already a multiple of four, so the step equals the width with no padding.
TEST(ReadBmp, DescribesTheValidatedPicture) {
    BmpRecipe recipe;
    recipe.width = 24;
    recipe.height = 16;
    recipe.bits_per_pixel = 8;
    recipe.top_down = true;
    const Bytes bytes = build_bmp(recipe);
    const PictureResult result = parse(bytes);
    // Must stop the test on failure, because std::get throws when the variant holds no
    // IndexedPicture.
    ASSERT_FALSE(result.error);
    const IndexedPicture& picture = std::get<IndexedPicture>(result.picture);
    EXPECT_EQ(picture.width, 24);
    EXPECT_EQ(picture.height, 16);
    EXPECT_EQ(picture.bits_per_pixel, 8U);
    EXPECT_EQ(picture.colors.size(), 256U);
    EXPECT_EQ(picture.storage.size, bytes.size());
    // Rows are read where they lie in the file.
    const std::uint8_t* pixels = picture.storage.data.get() + 54 + 1024;
    EXPECT_EQ(picture.top_row, pixels);
    EXPECT_EQ(picture.row_step, 24);

    // Stored bottom-up, the top row of the picture is the last in the file: 54 + 1024 + 15 * 24 =
    // 1438 bytes in. The step turns negative so that adding it still moves down the picture.
    recipe.top_down = false;
    const PictureResult bottom_up = parse(build_bmp(recipe));
    ASSERT_FALSE(bottom_up.error);
    EXPECT_EQ(std::get<IndexedPicture>(bottom_up.picture).top_row,
              std::get<IndexedPicture>(bottom_up.picture).storage.data.get() + 54 + 1024 + 15 * 24);
    EXPECT_EQ(std::get<IndexedPicture>(bottom_up.picture).row_step, -24);
}

// With a 124-byte header the table starts at byte 138 instead of 54, so a reader that assumed the
// 40-byte header would take header fields for colours. The three channels of an entry differ,
// which exposes a swap of red and blue, stored in the file as blue, green, red.
TEST(ReadBmp, FindsTheColourTableBehindLargerHeadersAndHonoursShortTables) {
    BmpRecipe recipe;
    recipe.info_header_size = 124;
    recipe.clr_used = 5;
    recipe.colors = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}};
    const PictureResult result = parse(build_bmp(recipe));
    ASSERT_FALSE(result.error);
    ASSERT_EQ(std::get<IndexedPicture>(result.picture).colors.size(), 5U);
    EXPECT_EQ(std::get<IndexedPicture>(result.picture).colors[4].red, 13);
    EXPECT_EQ(std::get<IndexedPicture>(result.picture).colors[4].green, 14);
    EXPECT_EQ(std::get<IndexedPicture>(result.picture).colors[4].blue, 15);

    // A count the depth cannot hold means the full table.
    recipe.clr_used = 300;
    recipe.info_header_size = 108;
    recipe.bits_per_pixel = 8;
    const PictureResult full = parse(build_bmp(recipe));
    ASSERT_FALSE(full.error);
    EXPECT_EQ(std::get<IndexedPicture>(full.picture).colors.size(), 256U);
}

// A picture read for its pixels alone (a gradient) may have any width: rows
// padded to four bytes from a part-full last byte, in every storage.
TEST(ReadBmp, ReadsAnyWidthWhenNotHeldToTiles) {
    struct Storage {
        std::uint16_t bits;
        std::uint32_t compression;
    };
    // Pairs of depth and compression: plain rows at 1, 4, 8 and 24 bits, then RLE8 and RLE4.
    for (const Storage storage : {Storage{1, 0}, Storage{4, 0}, Storage{8, 0}, Storage{8, 1},
                                  Storage{4, 2}, Storage{24, 0}}) {
        // None of these widths is a multiple of 8, and they leave different amounts of padding. A
        // width of 13 needs 7 bytes padded to 8 at 4 bits, and 39 padded to 40 at 24 bits.
        for (const std::int32_t width : {1, 3, 5, 13}) {
            for (const bool top_down : {false, true}) {
                SCOPED_TRACE(std::to_string(storage.bits) + " bits, compression " +
                             std::to_string(storage.compression) + ", width " +
                             std::to_string(width) + (top_down ? ", top down" : ""));
                BmpRecipe recipe;
                recipe.width = width;
                recipe.height = 3;
                recipe.bits_per_pixel = storage.bits;
                recipe.compression = storage.compression;
                // Run-length data is defined for bottom-up files only, so compressed storages keep
                // that order in both passes of the loop.
                recipe.top_down = top_down && storage.compression == 0;
                const auto across = static_cast<std::uint32_t>(width);
                const std::uint32_t count = across * 3;
                const std::uint32_t values = storage.bits == 24 ? 1U << 24 : 1U << storage.bits;
                for (std::uint32_t i = 0; i < count; ++i) {
                    // Since 5 is odd and the number of values a power of two, neighbouring pixels
                    // differ: at 4 bits they run 3, 8, 13, 2, 7. A shift by one pixel therefore
                    // shows up.
                    recipe.pixels.push_back(static_cast<std::uint8_t>((i * 5 + 3) % values));
                    // Red, green and blue rise by 1, 3 and 5 a pixel from 0x20, 0x30 and 0x40. At
                    // the last pixel of the widest picture, i = 38, blue reaches 64 + 190 = 254,
                    // so no channel carries into the next.
                    recipe.values.push_back((i * 0x010305U + 0x203040U) % values);
                }
                for (std::uint32_t i = 0; i < std::min(values, 256U); ++i)
                    recipe.colors.push_back({static_cast<std::uint8_t>(i), 7, 9});
                const Bytes file = build_bmp(recipe);
                // The same file is refused when held to tiles, which shows that the success below
                // comes from PictureAlignment::pixels.
                EXPECT_EQ(parse(file, 256).error, PictureError::misaligned);
                const PictureResult read =
                    read_bmp(testing::to_buffer(file), 1 << 20, PictureAlignment::pixels);
                ASSERT_FALSE(read.error);
                std::uint32_t mismatches = 0;
                if (storage.bits == 24) {
                    const ColorPicture& colours = std::get<ColorPicture>(read.picture);
                    ASSERT_EQ(colours.width, width);
                    for (std::uint32_t i = 0; i < count; ++i) {
                        // A colour picture holds four bytes a pixel, red first. The fourth is not
                        // compared.
                        const std::uint8_t* at = colours.row(i / across) + 4 * (i % across);
                        const std::uint32_t value = recipe.values[i];
                        if (at[0] != (value >> 16) || at[1] != ((value >> 8) & 255U) ||
                            at[2] != (value & 255U))
                            ++mismatches;
                    }
                } else {
                    const IndexedPicture& picture = std::get<IndexedPicture>(read.picture);
                    ASSERT_EQ(picture.width, width);
                    ASSERT_EQ(picture.height, 3);
                    for (std::uint32_t i = 0; i < count; ++i) {
                        const std::uint8_t* row = picture.row(i / across);
                        const std::uint32_t x = i % across;
                        // A picture that is not 8-bit is read as two pixels a byte, the left one
                        // in the high half: at width 13 the last pixel, x = 12, is the high half
                        // of row[6]. The 1-bit files pass through here too, so the reader has to
                        // widen them to 4 or 8 bits.
                        const unsigned shown = picture.bits_per_pixel == 8
                                                   ? row[x]
                                                   : (row[x / 2] >> (x % 2 == 0 ? 4U : 0U)) & 15U;
                        // The recipe lists pixels from the top row whatever the stored order, so
                        // one comparison serves both. Mismatches are counted so that a broken row
                        // gives one failure, not one for each pixel.
                        if (shown != recipe.pixels[i]) ++mismatches;
                    }
                }
                EXPECT_EQ(mismatches, 0U);
            }
        }
    }
}

}  // namespace
}  // namespace tessor
