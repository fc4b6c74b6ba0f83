/*
 * Feeds BMP files held in memory to parse_bmp and checks which error comes back, or which fields
 * describe an accepted picture. The table test starts from a small valid 4-bit file, changes
 * header fields or cuts bytes off, and expects the error of the check that fails first, so it also
 * pins the order of the checks. The other tests build files from a recipe and compare offsets,
 * counts and flags with values worked out by hand. Rows of the table share no state, because each
 * builds its own bytes.
 */
#include "bmp/bmp_loader.hpp"

#include "bmp_builder.hpp"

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

// The colour count matters for the size limit: at 16 colours a pixel takes half a byte of tile
// data, at 256 colours a whole byte.
LoadResult parse(const Bytes& bytes, int color_count = 16) {
    ConvertSettings settings;
    settings.color_count = color_count;
    return parse_bmp(testing::to_buffer(bytes), settings);
}

// The damaged rows rely on the default recipe passing each check, so a changed default can shift
// many expected errors at once. They assume an 8x8 picture with a 64-byte colour table at offset
// 54 and 32 bytes of pixel rows after it.
Bytes valid_4bpp() {
    return build_bmp(BmpRecipe{});
}

struct MalformedCase {
    std::string name;
    // Called inside the loop, so a file is built under the trace that carries its row's name.
    std::function<Bytes()> make;
    std::optional<LoadError> expected;  // nullopt: accepted
    int color_count = 16;
};

// Works on its own copy of the bytes, so calls can be nested to change several fields. The offsets
// passed are those of the BMP headers: 10 for the pixel offset, 14 for the info header size, 18
// for width, 22 for height and 30 for compression.
Bytes with_u32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    put_u32(bytes, offset, value);
    return bytes;
}

// The depth at offset 28 is two bytes wide; a 32-bit write there would spill into the compression
// field at 30.
Bytes with_u16(Bytes bytes, std::size_t offset, std::uint16_t value) {
    put_u16(bytes, offset, value);
    return bytes;
}

// Becomes 0x80000000 as unsigned. Its magnitude, 2^31, does not fit in an int32_t, so a height
// like this cannot simply be negated.
constexpr auto int32_min = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());

TEST(ParseBmp, RefusesEachMalformedFileWithTheFirstFailingCheck) {
    const MalformedCase cases[] = {
        {"empty", [] { return Bytes{}; }, LoadError::not_bmp},
        {"one byte B", [] { return Bytes{'B'}; }, LoadError::not_bmp},
        {"lower-case bm",
         [] {
             auto b = valid_4bpp();
             b[0] = 'b';
             b[1] = 'm';
             return b;
         },
         LoadError::not_bmp},
        {"MB",
         [] {
             auto b = valid_4bpp();
             b[0] = 'M';
             b[1] = 'B';
             return b;
         },
         LoadError::not_bmp},
        {"BM alone",
         [] {
             return Bytes{'B', 'M'};
         },
         LoadError::truncated},
        {"53 bytes",
         [] {
             auto b = valid_4bpp();
             // One byte less than the 14-byte file header and the 40-byte info header together.
             b.resize(53);
             return b;
         },
         LoadError::truncated},
        {"core header", [] { return with_u32(valid_4bpp(), 14, 12); }, LoadError::unsupported},
        // The depth is unreadable in a core header, so it wins over alignment.
        {"core header, width 12", [] { return with_u32(with_u32(valid_4bpp(), 14, 12), 18, 12); },
         LoadError::unsupported},
        {"width 12", [] { return with_u32(valid_4bpp(), 18, 12); }, LoadError::misaligned},
        {"height 7", [] { return with_u32(valid_4bpp(), 22, 7); }, LoadError::misaligned},
        {"height -12", [] { return with_u32(valid_4bpp(), 22, static_cast<std::uint32_t>(-12)); },
         LoadError::misaligned},
        // Alignment is checked before compression.
        {"RLE4, width 12", [] { return with_u32(with_u32(valid_4bpp(), 30, 2), 18, 12); },
         LoadError::misaligned},
        {"RLE4", [] { return with_u32(valid_4bpp(), 30, 2); }, LoadError::unsupported},
        {"RLE8", [] { return with_u32(with_u16(valid_4bpp(), 28, 8), 30, 1); },
         LoadError::unsupported},
        {"1 bit", [] { return with_u16(valid_4bpp(), 28, 1); }, LoadError::unsupported},
        {"24 bits", [] { return with_u16(valid_4bpp(), 28, 24); }, LoadError::unsupported},
        {"width -8", [] { return with_u32(valid_4bpp(), 18, static_cast<std::uint32_t>(-8)); },
         LoadError::bad_size},
        {"height INT32_MIN", [] { return with_u32(valid_4bpp(), 22, int32_min); },
         LoadError::bad_size},
        // 2^31 bytes of tiles: one over the limit.
        {"tiles of 2 GiB", [] { return with_u32(with_u32(valid_4bpp(), 18, 65536), 22, 32768); },
         LoadError::bad_size, 256},
        // Size is checked before the pixel rows are looked for.
        {"huge and truncated",
         [] {
             // The largest multiple of 8 an int32_t can hold, so the alignment check passes and
             // the size check is the one reached.
             auto b = with_u32(valid_4bpp(), 18, 0x7FFFFFF8);
             return b;
         },
         LoadError::bad_size},
        {"table past the end",
         [] {
             auto b = valid_4bpp();
             // Sixteen entries of four bytes need 64 bytes, and one is missing. Height 0 asks for
             // no pixel rows, so only the table can be short.
             b.resize(54 + 63);
             return with_u32(b, 22, 0);
         },
         LoadError::truncated},
        {"huge biSize", [] { return with_u32(valid_4bpp(), 14, 0xFFFFFFFF); },
         LoadError::truncated},
        {"rows one byte short",
         [] {
             auto b = valid_4bpp();
             b.pop_back();
             return b;
         },
         LoadError::truncated},
        {"negative bfOffBits", [] { return with_u32(valid_4bpp(), 10, 0xFFFFFFF0); },
         LoadError::truncated},
        {"bfOffBits INT32_MAX", [] { return with_u32(valid_4bpp(), 10, 0x7FFFFFFF); },
         LoadError::truncated},
        {"rows past the end", [] { return with_u32(valid_4bpp(), 22, 16); }, LoadError::truncated},
        {"valid", valid_4bpp, std::nullopt},
        {"height 0", [] { return with_u32(valid_4bpp(), 22, 0); }, std::nullopt},
        {"width 0", [] { return with_u32(valid_4bpp(), 18, 0); }, std::nullopt},
        {"height -8", [] { return with_u32(valid_4bpp(), 22, static_cast<std::uint32_t>(-8)); },
         std::nullopt},
        {"just under 2 GiB of tiles",
         [] {
             // 65528 * 32768 is 2147221504 bytes at one byte per pixel, below 2^31. The size check
             // passes and the missing rows are reported instead.
             auto b = with_u32(with_u32(valid_4bpp(), 18, 65528), 22, 32768);
             return b;
         },
         LoadError::truncated, 256},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const LoadResult result = parse(row.make(), row.color_count);
        // An empty optional on both sides means the file was accepted as expected.
        EXPECT_EQ(result.error, row.expected);
    }
}

TEST(ParseBmp, DescribesTheValidatedPicture) {
    BmpRecipe recipe;
    recipe.width = 24;
    recipe.height = 16;
    recipe.bits_per_pixel = 8;
    recipe.top_down = true;
    const Bytes bytes = build_bmp(recipe);
    // The settings ask for 16 colours while the file has 8 bits per pixel; the 256 table entries
    // expected below follow the file's depth.
    const LoadResult result = parse(bytes);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.image.width, 24);
    EXPECT_EQ(result.image.height, 16);
    EXPECT_TRUE(result.image.top_down);
    EXPECT_EQ(result.image.bits_per_pixel, 8U);
    EXPECT_EQ(result.image.pixel_offset, 54 + 1024);
    EXPECT_EQ(result.image.color_table_offset, 54);
    EXPECT_EQ(result.image.color_table_entries, 256);
    EXPECT_EQ(result.image.file_bytes.size, bytes.size());

    // The rest of the recipe stays the same, so the flag can only follow the row order.
    recipe.top_down = false;
    EXPECT_FALSE(parse(build_bmp(recipe)).image.top_down);
}

TEST(ParseBmp, FindsTheColourTableBehindLargerHeadersAndHonoursShortTables) {
    BmpRecipe recipe;
    recipe.info_header_size = 124;
    recipe.clr_used = 5;
    const LoadResult result = parse(build_bmp(recipe));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.image.color_table_offset, 14 + 124);
    EXPECT_EQ(result.image.color_table_entries, 5);

    // A count the depth cannot hold means the full table.
    recipe.clr_used = 300;
    recipe.info_header_size = 108;
    recipe.bits_per_pixel = 8;
    const LoadResult full = parse(build_bmp(recipe));
    ASSERT_FALSE(full.error);
    EXPECT_EQ(full.image.color_table_offset, 14 + 108);
    EXPECT_EQ(full.image.color_table_entries, 256);
}

}  // namespace
}  // namespace tessor
