// Pictures of colours from BMPs of 16, 24 and 32 bits: the layouts of their
// pixels, the masks refused, the order of the checks and files written by
// third-party encoders (see fixtures/real/make_real_fixtures.py).
#include "bmp/bmp_bit_fields.hpp"
#include "bmp/bmp_color_rows.hpp"
#include "bmp/bmp_reader.hpp"
#include "bmp_builder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

namespace fs = std::filesystem;
using testing::BmpRecipe;
using testing::build_bmp;
using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;
using Masks = std::array<std::uint32_t, 4>;

// The two alpha values the tables expect: a stored alpha is decided at half, so partial ones end
// up as one or the other.
constexpr std::uint8_t on = ColorPicture::opaque;
constexpr std::uint8_t off = ColorPicture::transparent;
constexpr std::int64_t no_limit = std::numeric_limits<std::int64_t>::max();

PictureResult parse(const Bytes& bytes, std::int64_t max_tiles = no_limit) {
    return read_bmp(testing::to_buffer(bytes), max_tiles);
}

// Four bytes a pixel in the order red, green, blue, alpha, with row 0 at the top. Neither x nor y
// is checked, so both must lie inside the picture.
Rgba pixel_at(const ColorPicture& picture, std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = picture.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A field of n bits scales by 255 / (2^n - 1), rounded to nearest: 16 of 5 bits is 131.6 and gives
// 132. The two 20-bit rows lie just either side of 127.5, where a scaling that loses low bits
// could go wrong.
TEST(ScaleToEightBits, RoundsEachWidthToNearest) {
    const struct {
        std::uint32_t value;
        std::uint32_t width;
        std::uint8_t expected;
    } cases[] = {
        {0, 1, 0},
        {1, 1, 255},
        {1, 2, 85},
        {2, 2, 170},
        {3, 3, 109},
        {7, 4, 119},
        {8, 4, 136},
        {16, 5, 132},
        {3, 5, 25},
        {31, 5, 255},
        {32, 6, 130},
        {11, 6, 45},
        {64, 7, 129},
        {200, 8, 200},
        {512, 10, 128},
        {1023, 10, 255},
        {32768, 16, 128},
        {65535, 16, 255},
        {0x80000, 20, 128},
        {0x7FFFF, 20, 127},
        {0x80000000, 32, 128},
        {0xFFFFFFFF, 32, 255},
        {1, 32, 0},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(scale_to_8_bits(row.value, row.width), row.expected)
            << row.value << " of " << row.width << " bits";
    }
    // Nearest: the scaled value is within half a step of v * 255 / (2^n - 1).
    for (std::uint32_t width = 1; width <= 16; ++width) {
        // Both sides are multiplied by the largest value to stay in whole numbers: for 3 of 3
        // bits, 109 * 7 = 763 against 3 * 255 = 765, and twice the difference of 2 is below 7. The
        // divisor is odd, so an exact half cannot occur and strictly less is the right test.
        // Stopping at 16 bits keeps this to 131070 values; wider fields are sampled by the table.
        const std::int64_t largest = (std::int64_t{1} << width) - 1;
        for (std::int64_t value = 0; value <= largest; ++value) {
            const std::int64_t scaled = scale_to_8_bits(static_cast<std::uint32_t>(value), width);
            ASSERT_LT(2 * std::abs(scaled * largest - value * 255), largest)
                << value << " of " << width << " bits";
        }
    }
}

// What a pixel becomes, worked out plainly from the masks, bit by bit.
Rgba reference_pixel(std::uint32_t stored, const Masks& masks) {
    Rgba out{0, 0, 0, on};
    for (std::size_t channel = 0; channel < 4; ++channel) {
        // Gathers the channel's bits from the top down, while largest collects a 1 for each bit of
        // the mask. In 0x0C63 with the 5-5-5 masks, red comes to 3 of 31, and (3 * 255 + 15) / 31
        // gives 25. The sums need 64 bits because a 32-bit field times 255 overflows 32.
        std::uint64_t value = 0;
        std::uint64_t largest = 0;
        for (int bit = 31; bit >= 0; --bit) {
            if ((masks[channel] >> bit & 1U) == 0) continue;
            value = 2 * value + (stored >> bit & 1U);
            largest = 2 * largest + 1;
        }
        if (largest == 0) continue;  // no alpha field: opaque
        const auto scaled = static_cast<std::uint8_t>((value * 255 + largest / 2) / largest);
        // Half is judged on the scaled alpha: 7 of 15 scales to 119 and is transparent, 8 of 15 to
        // 136 and is opaque.
        out[channel] = channel < 3 ? scaled : (scaled < 128 ? off : on);
    }
    return out;
}

// One pixel layout with stored values and the pixels they must become. Both layout tests go
// through the whole table; `pixels` must not be empty, because one of them takes an index modulo
// its size.
struct LayoutCase {
    const char* name;
    std::uint16_t bits;
    std::uint32_t compression;
    std::uint32_t header;
    Masks masks;  // with compression 3 the file's; with 0 the layout the depth implies
    std::vector<std::pair<std::uint32_t, Rgba>> pixels;
};

const Masks masks_555{0x7C00, 0x03E0, 0x001F, 0};
// Red has the highest byte of the three, which puts blue first in a little-endian file.
const Masks masks_bgr{0xFF0000, 0xFF00, 0xFF, 0};
const Masks masks_bgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};

// Stored values must fit the depth, since build_bmp drops higher bits. Expected values follow the
// rounding: in 5-6-5, 0x8410 holds 16 of 31, 32 of 63 and 16 of 31, hence 132, 130, 132. In
// 10-10-10-2 an alpha of 2 of 3 scales to 170 and is opaque, 1 of 3 to 85 and is transparent. With
// compression 0 the masks do not reach the file; they serve reference_pixel alone.
const LayoutCase layout_cases[] = {
    {"16 bits uncompressed: 5-5-5, bit 15 unused",
     16,
     0,
     40,
     masks_555,
     {{0x7FFF, {255, 255, 255, on}},
      {0x7C00, {255, 0, 0, on}},
      {0x03E0, {0, 255, 0, on}},
      {0x001F, {0, 0, 255, on}},
      {0x8000, {0, 0, 0, on}},
      {0x4210, {132, 132, 132, on}},
      {0x0C63, {25, 25, 25, on}}}},
    {"5-6-5 in the 12 bytes behind a 40-byte header",
     16,
     3,
     40,
     {0xF800, 0x07E0, 0x001F, 0},
     {{0xFFFF, {255, 255, 255, on}},
      {0x0400, {0, 130, 0, on}},
      {0xF800, {255, 0, 0, on}},
      {0x8410, {132, 130, 132, on}},
      {0x0160, {0, 45, 0, on}}}},
    {"5-5-5 in a 124-byte header with no alpha mask",
     16,
     3,
     124,
     masks_555,
     {{0xFFFF, {255, 255, 255, on}}, {0x4210, {132, 132, 132, on}}}},
    {"1-5-5-5 with alpha in a 124-byte header",
     16,
     3,
     124,
     {0x7C00, 0x03E0, 0x001F, 0x8000},
     {{0x7FFF, {255, 255, 255, off}}, {0xFC00, {255, 0, 0, on}}, {0x0000, {0, 0, 0, off}}}},
    {"4-4-4-4: alpha 7 of 15 is below half, 8 is not",
     16,
     3,
     108,
     {0x0F00, 0x00F0, 0x000F, 0xF000},
     {{0x7F00, {255, 0, 0, off}}, {0x8F00, {255, 0, 0, on}}, {0xF123, {17, 34, 51, on}}}},
    {"an alpha mask of a 40-byte header's masks does not exist",
     16,
     3,
     40,
     {0x7C00, 0x03E0, 0x001F, 0},
     {{0x8000, {0, 0, 0, on}}}},
    {"24 bits uncompressed: blue, green, red",
     24,
     0,
     40,
     masks_bgr,
     {{0x123456, {0x12, 0x34, 0x56, on}}, {0xFFFFFF, {255, 255, 255, on}}}},
    {"24 bits with the usual masks behind a 40-byte header",
     24,
     3,
     40,
     masks_bgr,
     {{0x123456, {0x12, 0x34, 0x56, on}}}},
    {"24 bits, red and blue masks swapped",
     24,
     3,
     124,
     {0xFF, 0xFF00, 0xFF0000, 0},
     {{0x123456, {0x56, 0x34, 0x12, on}}}},
    {"32 bits uncompressed: the fourth byte is unused",
     32,
     0,
     124,
     masks_bgr,
     {{0x00123456, {0x12, 0x34, 0x56, on}}, {0xFF123456, {0x12, 0x34, 0x56, on}}}},
    {"8-8-8-8 with alpha in a 124-byte header",
     32,
     3,
     124,
     masks_bgra,
     {{0x80FF0000, {255, 0, 0, on}},
      {0x7F00FF00, {0, 255, 0, off}},
      {0xFF0000FF, {0, 0, 255, on}}}},
    {"8-8-8 with no alpha mask in a 108-byte header",
     32,
     3,
     108,
     masks_bgr,
     {{0x00123456, {0x12, 0x34, 0x56, on}}}},
    {"8-8-8 behind a 40-byte header: the top byte is unused",
     32,
     3,
     40,
     masks_bgr,
     {{0x00123456, {0x12, 0x34, 0x56, on}}}},
    {"8-8-8-8 in the other byte order",
     32,
     3,
     124,
     {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
     {{0x80563412, {0x12, 0x34, 0x56, on}}, {0x00563412, {0x12, 0x34, 0x56, off}}}},
    {"10-10-10-2 with alpha",
     32,
     3,
     124,
     {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
     {{(2U << 30) | (512U << 20) | (1023U << 10), {128, 255, 0, on}},
      {(1U << 30) | 1023U, {0, 0, 255, off}},
      {(3U << 30) | (1U << 20) | (1022U << 10) | 2U, {0, 255, 0, on}}}},
    {"odd widths: 3, 7 and 1 bits",
     32,
     3,
     124,
     {0x7U << 20, 0x7FU << 4, 0x1U, 0},
     {{(3U << 20) | (64U << 4) | 1U, {109, 129, 255, on}}, {0xFF000000, {0, 0, 0, on}}}},
    {"a field of 20 bits",
     32,
     3,
     124,
     {0xFFFFF000, 0xF00, 0xFF, 0},
     {{0x80000F80, {128, 255, 128, on}}, {0x7FFFF000, {127, 0, 0, on}}}},
    {"the three colour masks inside a 52-byte header",
     16,
     3,
     52,
     {0xF800, 0x07E0, 0x001F, 0},
     {{0xF800, {255, 0, 0, on}}, {0x8000, {132, 0, 0, on}}}},
    {"alpha inside a 56-byte header",
     32,
     3,
     56,
     masks_bgra,
     {{0x7F0000FF, {0, 0, 255, off}}, {0x80FF0000, {255, 0, 0, on}}}},
    {"a 2-bit alpha in a 16-bit pixel",
     16,
     3,
     124,
     {0x3E00, 0x01F0, 0x000F, 0xC000},
     {{0x8000, {0, 0, 0, on}}, {0x4000, {0, 0, 0, off}}, {0x3FFF, {255, 255, 255, off}}}},
};

// The picture is 16 by 8, so `values` should have 128 entries; missing ones would be stored as 0.
// The width cannot be chosen freely: one such as 12 is reported as misaligned.
BmpRecipe layout_recipe(const LayoutCase& row, std::vector<std::uint32_t> values, bool top_down) {
    BmpRecipe recipe;
    recipe.width = 16;
    recipe.height = 8;
    recipe.bits_per_pixel = row.bits;
    recipe.compression = row.compression;
    recipe.info_header_size = row.header;
    recipe.masks = row.masks;
    recipe.top_down = top_down;
    recipe.values = std::move(values);
    return recipe;
}

// Each layout goes through the file both ways up, and both must give the same picture: the stored
// row order must not show in it.
TEST(ReadColorBmp, EveryLayoutGivesItsColoursAndAlpha) {
    for (const LayoutCase& row : layout_cases) {
        for (const bool top_down : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (top_down ? ", top-down" : ", bottom-up"));
            std::vector<std::uint32_t> values;
            // Repeats the list over 128 pixels. Where its length does not divide 16, as with the
            // seven values of the first layout, the next row starts at another value (0, then 2),
            // so rows out of order are noticed.
            for (std::size_t i = 0; i < 128; ++i)
                values.push_back(row.pixels[i % row.pixels.size()].first);
            const ColorPicture picture =
                testing::color_picture_of(layout_recipe(row, values, top_down));
            ASSERT_EQ(picture.width, 16);
            ASSERT_EQ(picture.height, 8);
            for (std::int64_t i = 0; i < 128; ++i) {
                EXPECT_EQ(pixel_at(picture, i % 16, i / 16),
                          row.pixels[static_cast<std::size_t>(i) % row.pixels.size()].second)
                    << "pixel " << i;
            }
        }
    }
}

// The listed values check chosen points; here the bits that belong to no field are random too,
// such as bit 15 of 5-5-5, and must not change the pixel. reference_pixel works from the masks
// alone and calls nothing of the reader.
TEST(ReadColorBmp, RandomPixelsOfEveryLayoutMatchThePlainReading) {
    std::mt19937 random(1234);
    for (const LayoutCase& row : layout_cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint32_t> values;
        for (int i = 0; i < 128; ++i) {
            const auto value = static_cast<std::uint32_t>(random());
            // Shifting a 32-bit 1 by 32 is undefined, so full-width values skip the mask. The
            // others are cut to the pixel: at 16 bits the mask is 0xFFFF.
            values.push_back(row.bits == 32 ? value : value & ((1U << row.bits) - 1));
        }
        const ColorPicture picture = testing::color_picture_of(layout_recipe(row, values, false));
        for (std::int64_t i = 0; i < 128; ++i) {
            const std::uint32_t stored = values[static_cast<std::size_t>(i)];
            EXPECT_EQ(pixel_at(picture, i % 16, i / 16), reference_pixel(stored, row.masks))
                << "pixel " << i << ", stored 0x" << std::hex << stored;
        }
    }
}

// Bad masks are reported as bmp_truncated. A mask has to be one unbroken run of bits, inside the
// pixel and apart from the other masks, and the three colours must each have one; alpha alone may
// be 0.
TEST(ReadColorBmp, RefusesMasksThatAreZeroOverlapOrBroken) {
    // Some cases break more than one rule: alpha 0x8001 shares bit 0 with blue and is also in two
    // runs. 0x1F800 is a proper run but reaches bit 16, one past a 16-bit pixel. The last three
    // must pass, so that refusing everything does not satisfy the test.
    const struct {
        const char* name;
        std::uint16_t bits;
        std::uint32_t header;
        Masks masks;
        std::optional<PictureError> expected;
    } cases[] = {
        {"no red", 16, 124, {0, 0x03E0, 0x001F, 0}, PictureError::bmp_truncated},
        {"no green", 32, 124, {0xFF0000, 0, 0xFF, 0}, PictureError::bmp_truncated},
        {"no blue", 32, 40, {0xFF0000, 0xFF00, 0, 0}, PictureError::bmp_truncated},
        {"no masks at all", 16, 40, {0, 0, 0, 0}, PictureError::bmp_truncated},
        {"red and green share a bit",
         16,
         124,
         {0xF800, 0x0FE0, 0x001F, 0},
         PictureError::bmp_truncated},
        {"the same mask thrice", 32, 40, {0xFF, 0xFF, 0xFF, 0}, PictureError::bmp_truncated},
        {"alpha overlaps blue",
         16,
         124,
         {0x7C00, 0x03E0, 0x001F, 0x8001},
         PictureError::bmp_truncated},
        {"alpha is all of them",
         32,
         124,
         {0xFF0000, 0xFF00, 0xFF, 0xFFFFFFFF},
         PictureError::bmp_truncated},
        {"red in two runs", 16, 124, {0xF001, 0x07E0, 0x001E, 0}, PictureError::bmp_truncated},
        {"green with a hole", 32, 40, {0xFF0000, 0xF700, 0xFF, 0}, PictureError::bmp_truncated},
        {"alpha in two runs",
         32,
         124,
         {0xFF0000, 0xFF00, 0xFF, 0x81000000},
         PictureError::bmp_truncated},
        {"red past a 16-bit pixel",
         16,
         124,
         {0x1F0000, 0x03E0, 0x001F, 0},
         PictureError::bmp_truncated},
        {"alpha past a 24-bit pixel",
         24,
         124,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         PictureError::bmp_truncated},
        {"red reaching past a 16-bit pixel",
         16,
         124,
         {0x1F800, 0x07E0, 0x001F, 0},
         PictureError::bmp_truncated},
        // The same masks with the bits apart are fine.
        {"every bit of the pixel used",
         32,
         124,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         std::nullopt},
        {"a 40-byte header's fourth word is pixels, not alpha",
         32,
         40,
         {0xFF0000, 0xFF00, 0xFF, 0},
         std::nullopt},
        {"one-bit fields", 16, 124, {0x4, 0x2, 0x1, 0x8000}, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The rest keeps the recipe's defaults, 8 by 8 pixels of value 0, which leave the masks as
        // the thing to object to. Behind a 40-byte header only three masks are written; the fourth
        // stays out of the file.
        BmpRecipe recipe;
        recipe.bits_per_pixel = row.bits;
        recipe.compression = 3;
        recipe.info_header_size = row.header;
        recipe.masks = row.masks;
        EXPECT_EQ(parse(build_bmp(recipe)).error, row.expected);
    }
}

// Each kernel against the plain reading, on rows of every width up to 40, each
// in memory of exactly its own size so that a read past it is seen by the
// sanitizer builds.
TEST(ColorRows, EveryKernelConvertsRowsOfAnyWidthAlike) {
    std::mt19937 random(99);
    const ColorLayout layout = plain_color_layout(24);
    for (const RowKernel kernel : {RowKernel::portable, RowKernel::sse2, RowKernel::ssse3}) {
        if (!row_kernel_available(kernel)) continue;
        const ColorConversion conversion = color_conversion(layout, kernel);
        // If color_conversion fell back to another kernel or to a more general conversion, the
        // loop below could pass without having tried the kernel named here.
        ASSERT_EQ(conversion.kind, ColorConversion::Kind::bgr24);
        ASSERT_EQ(conversion.kernel, kernel);
        // These widths give 3 to 120 stored bytes, so rows shorter than a 16-byte register occur
        // as well as many different leftovers after whole ones.
        for (std::int64_t width = 1; width <= 40; ++width) {
            SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", width " +
                         std::to_string(width));
            const auto count = static_cast<std::size_t>(width);
            const auto stored = std::make_unique<std::uint8_t[]>(3 * count);
            for (std::size_t i = 0; i < 3 * count; ++i)
                stored[i] = static_cast<std::uint8_t>(random());
            // Four bytes more than the row needs: a write just past its end lands in memory the
            // vector owns and changes the 0x5A looked at below.
            std::vector<std::uint8_t> rgba(4 * count + 4, 0x5A);
            convert_color_row(conversion, stored.get(), width, rgba.data());
            for (std::size_t x = 0; x < count; ++x) {
                const Rgba want{stored[3 * x + 2], stored[3 * x + 1], stored[3 * x], on};
                ASSERT_EQ((Rgba{rgba[4 * x], rgba[4 * x + 1], rgba[4 * x + 2], rgba[4 * x + 3]}),
                          want)
                    << "pixel " << x;
            }
            // Nothing written past the row.
            EXPECT_EQ(rgba[4 * count], 0x5A);
        }
    }
}

// A valid file for the cases below to damage: 16 by 8 pixels, two tiles. The masks are set
// whatever the compression, but build_bmp writes them only for 3, and alpha only into a header of
// 56 bytes or more. At 16 bits the values are cut to their low 16 bits.
Bytes colour_file(std::uint16_t bits, std::uint32_t compression = 0, std::uint32_t header = 40) {
    BmpRecipe recipe;
    recipe.width = 16;
    recipe.bits_per_pixel = bits;
    recipe.compression = compression;
    recipe.info_header_size = header;
    recipe.masks = bits == 16 ? Masks{0xF800, 0x07E0, 0x001F, 0} : masks_bgra;
    for (std::uint32_t i = 0; i < 128; ++i)
        recipe.values.push_back(i * 0x01020305U);
    return build_bmp(recipe);
}

// Takes the file by value and returns the changed copy, so calls can be nested to alter several
// fields. Offsets in use below: 10 pixel offset, 14 header size, 18 width, 22 height, 30
// compression, 46 clr_used, 54 the first mask behind a 40-byte header.
Bytes with_u32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    testing::put_u32(bytes, offset, value);
    return bytes;
}

Bytes with_u16(Bytes bytes, std::size_t offset, std::uint16_t value) {
    testing::put_u16(bytes, offset, value);
    return bytes;
}

// The order shows where a file is broken twice: a red mask of 0 with width 12 must come out as
// misaligned, and with a width of 2^31-8 as bad_size, since that is 268435455 tiles across against
// a limit of 1048576. If the masks were checked first, both would be bmp_truncated.
TEST(ReadColorBmp, ChecksInTheOrderOfTheIndexedOnes) {
    const struct {
        const char* name;
        std::function<Bytes()> make;
        std::optional<PictureError> expected;
        // In tiles: 16 by 8 pixels make two, so a limit of 1 refuses the file and 2 lets it pass.
        std::int64_t max_tiles = no_limit;
    } cases[] = {
        {"24 bits", [] { return colour_file(24); }, std::nullopt},
        {"16 bits", [] { return colour_file(16); }, std::nullopt},
        {"32 bits", [] { return colour_file(32); }, std::nullopt},
        {"bit fields at 16 bits", [] { return colour_file(16, 3); }, std::nullopt},
        {"bit fields at 32 bits, 124-byte header", [] { return colour_file(32, 3, 124); },
         std::nullopt},
        // Depths and compressions that stay refused.
        {"RLE8 at 24 bits", [] { return with_u32(colour_file(24), 30, 1); },
         PictureError::bmp_unsupported},
        {"RLE4 at 16 bits", [] { return with_u32(colour_file(16), 30, 2); },
         PictureError::bmp_unsupported},
        {"JPEG at 24 bits", [] { return with_u32(colour_file(24), 30, 4); },
         PictureError::bmp_unsupported},
        {"PNG at 32 bits", [] { return with_u32(colour_file(32), 30, 5); },
         PictureError::bmp_unsupported},
        {"alpha bit fields (6)", [] { return with_u32(colour_file(32), 30, 6); },
         PictureError::bmp_unsupported},
        {"12 bits", [] { return with_u16(colour_file(16), 28, 12); },
         PictureError::bmp_unsupported},
        {"64 bits", [] { return with_u16(colour_file(32), 28, 64); },
         PictureError::bmp_unsupported},
        {"core header", [] { return with_u32(colour_file(24), 14, 12); },
         PictureError::bmp_unsupported},
        // Bad masks come after alignment, depth and size, with the truncation checks.
        {"bad masks, width 12",
         [] { return with_u32(with_u32(colour_file(16, 3), 54, 0), 18, 12); },
         PictureError::misaligned},
        {"bad masks, 2^31-8 wide",
         [] { return with_u32(with_u32(colour_file(16, 3), 54, 0), 18, 0x7FFFFFF8); },
         PictureError::bad_size, 1 << 20},
        // As ImageMagick writes a 16-bit file with a 40-byte header: no masks.
        {"pixels where the masks behind the header should be",
         [] { return with_u32(colour_file(16, 3), 10, 54); }, PictureError::bmp_truncated},
        {"pixels inside the masks behind the header",
         [] { return with_u32(colour_file(16, 3), 10, 65); }, PictureError::bmp_truncated},
        {"pixels right behind the masks", [] { return with_u32(colour_file(16, 3), 10, 66); },
         std::nullopt},
        {"masks behind the header cut off",
         [] {
             // The masks fill bytes 54 to 65; a length of 60 ends in the middle of the green one.
             Bytes b = colour_file(16, 3);
             b.resize(60);
             return b;
         },
         PictureError::bmp_truncated},
        // The size limit counts tiles, whatever the depth.
        {"over the tile limit", [] { return colour_file(32); }, PictureError::bad_size, 1},
        {"at the tile limit", [] { return colour_file(32); }, std::nullopt, 2},
        // A colour table is not needed, but one the header declares must be there.
        {"biClrUsed past the end", [] { return with_u32(colour_file(24), 46, 200); },
         PictureError::bmp_truncated},
        {"biClrUsed 2^32-1", [] { return with_u32(colour_file(24), 46, 0xFFFFFFFF); },
         PictureError::bmp_truncated},
        {"rows one byte short",
         [] {
             // Sixteen 24-bit pixels take 48 bytes, already a multiple of four, so the byte
             // removed is pixel data and not padding.
             Bytes b = colour_file(24);
             b.pop_back();
             return b;
         },
         PictureError::bmp_truncated},
        {"bfOffBits past the end", [] { return with_u32(colour_file(24), 10, 5000); },
         PictureError::bmp_truncated},
        {"negative bfOffBits", [] { return with_u32(colour_file(24), 10, 0xFFFFFFF0); },
         PictureError::bmp_truncated},
        {"bfOffBits 0: the headers read as pixels", [] { return with_u32(colour_file(32), 10, 0); },
         std::nullopt},
        // Four bytes a pixel times rows of this many would not fit in 64 bits.
        {"2^31-8 square, 32 bits",
         [] { return with_u32(with_u32(colour_file(32), 18, 0x7FFFFFF8), 22, 0x7FFFFFF8); },
         PictureError::bmp_truncated},
        {"width 0, a billion rows",
         [] { return with_u32(with_u32(colour_file(24), 18, 0), 22, 0xC0000000); }, std::nullopt},
        {"height 0", [] { return with_u32(colour_file(32, 3, 124), 22, 0); }, std::nullopt},
    };
    // The numbers behind some cases: 200 declared colours would need 54 + 800 bytes of a 438-byte
    // file; with a pixel offset of 0 the 512 bytes of 32-bit rows still fit in a file of 566; a
    // height of 0xC0000000 is -1073741824, top-down rows that are all empty at width 0.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.make(), row.max_tiles).error, row.expected);
    }
}

TEST(ReadColorBmp, DecodesIntoItsOwnRowsFromTheTop) {
    BmpRecipe recipe;
    recipe.width = 8;
    recipe.height = 16;
    recipe.bits_per_pixel = 24;
    // Three entries of four bytes move the pixels from offset 54 to 66, so a reader that assumed
    // they follow the header would take the table for colours.
    recipe.clr_used = 3;  // a table nobody needs: the pixels lie behind it
    // Red is the pixel's number, blue is 255 less that and green is 0: all 128 pixels differ, so
    // exchanged rows, columns or channels show.
    for (std::uint32_t i = 0; i < 128; ++i)
        recipe.values.push_back(i << 16 | (255 - i));
    for (const bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        recipe.top_down = top_down;
        const Bytes file = build_bmp(recipe);
        PictureResult read = parse(file);
        ASSERT_FALSE(read.error);
        ASSERT_TRUE(std::holds_alternative<ColorPicture>(read.picture));
        const ColorPicture& picture = std::get<ColorPicture>(read.picture);
        EXPECT_EQ(picture.width, 8);
        EXPECT_EQ(picture.height, 16);
        EXPECT_EQ(picture.pixels.size, std::size_t{4 * 8 * 16});
        for (std::int64_t y = 0; y < 16; ++y) {
            for (std::int64_t x = 0; x < 8; ++x) {
                const auto i = static_cast<std::uint8_t>(8 * y + x);
                EXPECT_EQ(pixel_at(picture, x, y),
                          (Rgba{i, 0, static_cast<std::uint8_t>(255 - i), on}));
            }
        }
    }
}

// Each NAME.bmp in fixtures/real/colour beside the RGBA pixels a third-party
// decoder sees in it.
TEST(ReadColorBmp, FilesThirdPartyEncodersWrote) {
    const fs::path folder = fs::path(TESSOR_SOURCE_DIR) / "tests" / "fixtures" / "real" / "colour";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the files come in the same order on every
    // machine.
    std::sort(files.begin(), files.end());
    // An empty folder would let the loop below pass without checking a file.
    ASSERT_GE(files.size(), 10U) << "fixtures missing in " << folder;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        // The suffix is added to the full name, as in NAME.bmp.rgba. If that file is missing,
        // read_file gives an empty vector and the size check below fails for a picture that has
        // pixels.
        const Bytes expected = testing::read_file(path.string() + ".rgba");
        PictureResult read = parse(testing::read_file(path.string()));
        ASSERT_FALSE(read.error);
        ASSERT_TRUE(std::holds_alternative<ColorPicture>(read.picture));
        const ColorPicture& picture = std::get<ColorPicture>(read.picture);
        ASSERT_EQ(expected.size(), picture.pixels.size);
        int mismatches = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The decoder's alpha, decided at half as the reader decides it.
            const std::uint8_t want = i % 4 != 3 ? expected[i] : (expected[i] < 128 ? off : on);
            // The && lets only differing bytes be counted: the first five are reported one by one,
            // the rest just add to the total checked after the loop.
            if (picture.pixels.data[i] != want && mismatches++ < 5) {
                ADD_FAILURE() << "byte " << i << " (pixel " << i / 4
                              << "): " << int{picture.pixels.data[i]} << " != " << int{want};
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace tessor
