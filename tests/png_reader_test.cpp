/*
 * Tests read_png from file bytes to picture, and the chunk walker, the row decoder and the size
 * calculation on their own. Pictures are described by a PngRecipe and built in memory; where a
 * test needs damage or an unusual chunk, it edits the chunk list before png_file joins it, so the
 * CRCs still match. Results are compared with the recipe's own samples, with colours worked out
 * separately by expected_colours, or with zlib's verdict on the same stream. Palette pictures come
 * first, then pictures of colours, chunk rules, sizes, damaged streams and widths that do not fill
 * whole tiles.
 */
#include "png/png_reader.hpp"

#include "bmp_builder.hpp"
#include "png/png_chunks.hpp"
#include "png/png_decoder.hpp"
#include "png/png_layout.hpp"
#include "png_builder.hpp"
#include "zlib_reference.hpp"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tessor {
namespace {

using testing::PngChunk;
using testing::PngRecipe;
using Bytes = std::vector<std::uint8_t>;

// The default limit is exactly the 1024 x 1024 tiles of the 8192x8192 picture below, the largest
// read here; a smaller default would refuse it for its size.
PictureResult parse(const Bytes& bytes, std::int64_t max_tiles = 1 << 20) {
    return read_png(testing::to_buffer(bytes), max_tiles);
}

// The pixel at (x, y) as the tile stage reads it.
std::uint8_t pixel(const IndexedPicture& picture, std::int64_t x, std::int64_t y) {
    // Pictures of 1, 2 and 4 bits are all held at 4 bits a pixel, with the left pixel of each pair
    // in the high half of the byte.
    const std::uint8_t* row = picture.row(y);
    if (picture.bits_per_pixel == 8) return row[x];
    const std::uint8_t byte = row[x / 2];
    return static_cast<std::uint8_t>(x % 2 == 0 ? byte >> 4 : byte & 15);
}

// Rows filtered as none, and every filter type in turn (each row's
// prediction then depends on the one above, and on the pass's first row).
const std::vector<std::uint8_t> filter_choices[] = {{}, {1, 2, 3, 4, 0}, {4, 4, 3, 3, 2, 1}};

// Depths below 4 are widened to 4 bits in the picture that comes back, but the index values must
// come through unchanged and not be scaled up as grey levels would be.
TEST(ReadPng, KeepsEveryIndexAtEveryDepth) {
    for (const int bits : {1, 2, 4, 8}) {
        for (const bool interlaced : {false, true}) {
            for (const std::vector<std::uint8_t>& filters : filter_choices) {
                const auto depth = static_cast<std::uint8_t>(bits);
                SCOPED_TRACE("depth " + std::to_string(depth) + (interlaced ? ", interlaced" : "") +
                             ", " + std::to_string(filters.size()) + " filters");
                PngRecipe recipe;
                recipe.width = 40;
                recipe.height = 16;
                recipe.bit_depth = depth;
                recipe.interlaced = interlaced;
                recipe.filters = filters;
                const std::uint32_t values = 1U << depth;
                // Red counts up and blue counts down, so the last entry shows that the table is
                // whole and in order: at depth 2 it must be red 3 and blue 252.
                for (std::uint32_t i = 0; i < values; ++i)
                    recipe.colors.push_back(
                        {static_cast<std::uint8_t>(i), 1, static_cast<std::uint8_t>(255 - i)});
                // The row number and the square of `i` are mixed in so that rows differ from each
                // other; a row or column put in the wrong place then shows up as mismatches.
                for (std::uint32_t i = 0; i < recipe.width * recipe.height; ++i)
                    recipe.pixels.push_back(
                        static_cast<std::uint8_t>((i * 7 + i / 40 + i * i / 13) % values));
                const PictureResult read = parse(build_png(recipe));
                ASSERT_FALSE(read.error);
                const IndexedPicture& picture = std::get<IndexedPicture>(read.picture);
                EXPECT_EQ(picture.width, 40);
                EXPECT_EQ(picture.height, 16);
                EXPECT_EQ(picture.bits_per_pixel, depth == 8 ? 8U : 4U);
                ASSERT_EQ(picture.colors.size(), values);
                EXPECT_EQ(picture.colors.back().red, values - 1);
                EXPECT_EQ(picture.colors.back().blue, 256 - values);
                // Mismatches are counted so that a broken case reports one failure and not up to
                // 640.
                int mismatches = 0;
                for (std::int64_t y = 0; y < 16; ++y) {
                    for (std::int64_t x = 0; x < 40; ++x) {
                        if (pixel(picture, x, y) !=
                            recipe.pixels[static_cast<std::size_t>(y * 40 + x)])
                            ++mismatches;
                    }
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

// Nine PLTE entries at 2 bits are cut to the four that an index can reach, while a table shorter
// than that is left at its own length and not padded.
TEST(ReadPng, TheColourTableIsPlteCutToWhatTheDepthIndexes) {
    PngRecipe recipe;
    recipe.bit_depth = 2;
    recipe.colors.assign(9, Color{10, 20, 30});
    // Index 3 lies past a three-entry table; it is kept as it is.
    recipe.pixels = {3, 1};
    PictureResult read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(std::get<IndexedPicture>(read.picture).colors.size(), 4U);

    // Leaves three entries, so the pixel with index 3 now points past the table.
    recipe.colors.erase(recipe.colors.begin() + 3, recipe.colors.end());
    read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(std::get<IndexedPicture>(read.picture).colors.size(), 3U);
    EXPECT_EQ(pixel(std::get<IndexedPicture>(read.picture), 0, 0), 3);
    EXPECT_EQ(pixel(std::get<IndexedPicture>(read.picture), 1, 0), 1);

    // The same at 8 bits, interlaced, where libpng counts such indices.
    recipe.bit_depth = 8;
    // Changes only the depth, the interlacing and the pixels; the table still has three entries,
    // which puts index 200 far outside it.
    recipe.interlaced = true;
    recipe.pixels = {3, 1, 200};
    read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(pixel(std::get<IndexedPicture>(read.picture), 2, 0), 200);
}

// The picture is 4 by 2 tiles of 8x8 pixels. A limit equal to the tile count passes and one less
// is refused, so the limit is inclusive.
TEST(ReadPng, SizeIsCheckedAgainstTheTileLimit) {
    PngRecipe recipe;
    recipe.width = 32;
    recipe.height = 16;  // 8 tiles
    EXPECT_FALSE(parse(build_png(recipe), 8).error);
    EXPECT_EQ(parse(build_png(recipe), 7).error, PictureError::bad_size);
}

// The alphas are cut to four entries like the colour table, and a shorter tRNS keeps its own
// length. Code that reads `alphas` must therefore treat a missing entry as opaque and not index
// past the end.
TEST(ReadPng, APaletteKeepsTrnsAsItsAlphas) {
    PngRecipe recipe;
    recipe.bit_depth = 2;
    recipe.colors.assign(9, Color{10, 20, 30});
    recipe.transparency = {0, 127, 128, 255, 3, 4};  // entries past 2 bits are never shown
    PictureResult read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(std::get<IndexedPicture>(read.picture).alphas, Bytes({0, 127, 128, 255}));

    recipe.transparency = {9};  // shorter than the table: the rest are opaque
    read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(std::get<IndexedPicture>(read.picture).alphas, Bytes({9}));

    recipe.transparency.clear();
    // Without tRNS the list is empty, not filled with 255, which lets a reader tell that the
    // picture has no transparency data.
    read = parse(build_png(recipe));
    ASSERT_FALSE(read.error);
    EXPECT_TRUE(std::get<IndexedPicture>(read.picture).alphas.empty());
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// The memory test needs Linux and no address sanitizer. The use of __has_feature sits in a nested
// #if because a compiler that lacks it could not parse the call inside the same condition.
#define TESSOR_CAN_LIMIT_MEMORY 1
#elif defined(__linux__) && defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define TESSOR_CAN_LIMIT_MEMORY 1
#endif
#endif

#ifdef TESSOR_CAN_LIMIT_MEMORY
// A picture whose image data cannot be given memory is refused with the
// memory message, never a crash: an 8192x8192 picture of zeros (a 420 KB
// file) read in a child process that may take 16 MiB more than it holds.
// (Sanitizers reserve far more address space than any limit allows.)
TEST(ReadPng, ImageDataThatCannotBeGivenMemoryIsRefused) {
    // The default recipe is a palette picture, so the list is IHDR, PLTE, IDAT, IEND; the edits
    // below rely on IHDR at 0 and IDAT at 2.
    std::vector<PngChunk> chunks = png_chunks(PngRecipe{});
    // Width and height are the first two big-endian numbers of IHDR. Setting bytes 2 and 6 to 0x20
    // makes each of them 0x00002000, which is 8192.
    for (std::size_t i = 0; i < 8; ++i)
        chunks[0].data[i] = static_cast<std::uint8_t>(i % 4 == 2 ? 0x20 : 0);  // 8192 each way
    // Each of the 8192 rows is one filter byte and 8192 index bytes. A zero serves as both: filter
    // none and index 0.
    chunks[2].data = testing::zlib_with_zeros({}, std::uint64_t{8192} * (8192 + 1));
    const Bytes file = png_file(chunks);
    // Proves the file itself is good, so that a failure in the child can only come from its memory
    // limit.
    ASSERT_FALSE(parse(file).error);  // with the memory it decodes
    // The limit applies to a whole process and could not be raised again afterwards, so it is set
    // in a child that ends right after the read.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        // The first number in statm is the process's total size in pages. RLIMIT_AS counts the
        // same address space, so the limit has to start from what is already held.
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const auto held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        // At one byte a pixel the picture takes 64 MiB, four times the 16 MiB allowed here, while
        // the small amounts a read needs on its way still fit.
        const rlimit limit = {held + (rlim_t{16} << 20), held + (rlim_t{16} << 20)};
        // _exit ends the child at once, without running the test framework's reporting or exit
        // handlers a second time. Status 2 means the limit could not be set, 1 a wrong result and
        // 0 the expected error.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        const PictureResult read = parse(file);
        _exit(read.error == PictureError::out_of_memory ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash ends the child by a signal and not by an exit status, so it has to be told apart
    // before the status is read.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// ---- pictures of colours ----

struct ColourCase {
    std::uint8_t color_type;
    std::uint8_t depth;
    bool interlaced;
    bool keyed;  // with a tRNS colour
};

int channels_of(std::uint8_t color_type) {
    return color_type == 2 ? 3 : color_type == 6 ? 4 : color_type == 4 ? 2 : 1;
}

std::string describe(const ColourCase& row) {
    return "colour type " + std::to_string(row.color_type) + ", " + std::to_string(row.depth) +
           " bits" + (row.interlaced ? ", interlaced" : "") + (row.keyed ? ", tRNS" : "");
}

// Every sample a different value, with the cases that matter placed on
// purpose: pixel 0 is the tRNS colour, pixel 1 differs from it only in the
// lowest bit of its last colour sample, and alphas just below and at half.
PngRecipe colour_recipe(const ColourCase& row) {
    PngRecipe recipe;
    recipe.width = 24;
    recipe.height = 16;
    recipe.bit_depth = row.depth;
    recipe.color_type = row.color_type;
    recipe.interlaced = row.interlaced;
    const int channels = channels_of(row.color_type);
    // The largest sample at this depth, used both as a mask here and as full opacity below; at 16
    // bits it is 65535.
    const std::uint32_t most = (1U << row.depth) - 1;
    std::vector<std::uint32_t> samples;
    for (std::uint32_t i = 0; i < 24 * 16 * static_cast<std::uint32_t>(channels); ++i)
        samples.push_back((i * 40503U + (i >> 3) * 977U) & most);
    const bool alpha = row.color_type == 4 || row.color_type == 6;
    // The number of colour samples, without alpha. Alpha, where there is one, is the last sample
    // of each pixel.
    const int colours = alpha ? channels - 1 : channels;
    // Copies pixel 0's colour to pixel 1, after which one bit is flipped, in that order. For
    // truecolour, samples 3 to 5 take the values of 0 to 2 and sample 5 is changed. At 16 bits the
    // two then differ only in the low byte, so a reader that compares the key after cutting to 8
    // bits would wrongly match both.
    for (int c = 0; c < colours; ++c)
        samples[static_cast<std::size_t>(channels + c)] = samples[static_cast<std::size_t>(c)];
    samples[static_cast<std::size_t>(channels + colours - 1)] ^= 1;
    if (alpha) {
        // The last sample of pixel n is at (n + 1) * channels - 1, so pixels 1 to 4 are set here.
        // At 8 bits their alphas become 127, 128, 0 and 255.
        const std::uint32_t half = (most + 1) / 2;
        samples[static_cast<std::size_t>(2 * channels - 1)] = half - 1;
        samples[static_cast<std::size_t>(3 * channels - 1)] = half;
        samples[static_cast<std::size_t>(4 * channels - 1)] = 0;
        samples[static_cast<std::size_t>(5 * channels - 1)] = most;
    }
    for (const std::uint32_t value : samples) {
        // The builder reads 16-bit samples from `wide_samples` and the others from `pixels`, so
        // only the matching list is filled.
        if (row.depth == 16) {
            recipe.wide_samples.push_back(static_cast<std::uint16_t>(value));
        } else {
            recipe.pixels.push_back(static_cast<std::uint8_t>(value));
        }
    }
    // tRNS holds two bytes for each colour sample, high byte first, at every depth; at 8 bits and
    // below the high byte is 0.
    if (row.keyed) {
        for (int c = 0; c < colours; ++c) {
            recipe.transparency.push_back(
                static_cast<std::uint8_t>(samples[static_cast<std::size_t>(c)] >> 8));
            recipe.transparency.push_back(
                static_cast<std::uint8_t>(samples[static_cast<std::size_t>(c)] & 0xFF));
        }
    }
    return recipe;
}

// What every pixel should become, worked out sample by sample.
Bytes expected_colours(const PngRecipe& recipe) {
    // The result has four bytes a pixel: red, green, blue and a mark that is either 0 or 255. The
    // recipe must hold every sample, because the samples are read here without the builder's
    // fallback to 0.
    const int channels = channels_of(recipe.color_type);
    const bool alpha = recipe.color_type == 4 || recipe.color_type == 6;
    const int colours = alpha ? channels - 1 : channels;
    const std::uint32_t most = (1U << recipe.bit_depth) - 1;
    const auto sample = [&](std::size_t pixel, int c) -> std::uint32_t {
        const std::size_t at =
            pixel * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        return recipe.bit_depth == 16 ? recipe.wide_samples[at] : recipe.pixels[at];
    };
    // 16-bit samples keep their high byte, and smaller ones are scaled to the full range: at 2
    // bits a 2 becomes 2 * 255 / 3 = 170, and 8-bit samples stay as they are.
    const auto eight_bits = [&](std::uint32_t value) -> std::uint8_t {
        if (recipe.bit_depth == 16) return static_cast<std::uint8_t>(value / 256);
        return static_cast<std::uint8_t>(value * 255 / most);
    };
    Bytes out;
    for (std::size_t p = 0; p < std::size_t{recipe.width} * recipe.height; ++p) {
        // Starts true when there is a tRNS colour and stays so only while each sample equals its
        // part of the key. The comparison uses the sample at its full depth, not the 8-bit value
        // just stored. Grey reads its one sample three times.
        bool keyed = !recipe.transparency.empty();
        for (int c = 0; c < 3; ++c) {
            const int from = colours == 3 ? c : 0;
            const std::uint32_t value = sample(p, from);
            out.push_back(eight_bits(value));
            if (keyed) {
                const auto at = static_cast<std::size_t>(2 * from);
                keyed = value == static_cast<std::uint32_t>(recipe.transparency[at] * 256 +
                                                            recipe.transparency[at + 1]);
            }
        }
        bool transparent = keyed;
        // Alpha is cut to two states at half: at 8 bits 127 * 2 = 254 is below 256 and
        // transparent, while 128 * 2 is not.
        if (alpha) transparent = sample(p, channels - 1) * 2 < most + 1;
        out.push_back(transparent ? 0 : 255);
    }
    return out;
}

std::vector<ColourCase> every_colour_case() {
    std::vector<ColourCase> cases;
    const std::pair<std::uint8_t, std::vector<std::uint8_t>> depths[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& [color_type, type_depths] : depths) {
        for (const std::uint8_t depth : type_depths) {
            for (const bool interlaced : {false, true}) {
                cases.push_back({color_type, depth, interlaced, false});
                // Only grey and truecolour get a variant with a tRNS colour. Pictures with alpha
                // pass tRNS over, which ChunksAreCheckedAgainstTheColourType covers.
                if (color_type == 0 || color_type == 2)
                    cases.push_back({color_type, depth, interlaced, true});
            }
        }
    }
    return cases;
}

TEST(ReadPng, EveryColourTypeAndDepthGivesItsColoursAndTransparency) {
    for (const ColourCase& row : every_colour_case()) {
        for (const std::vector<std::uint8_t>& filters : filter_choices) {
            SCOPED_TRACE(describe(row) + ", " + std::to_string(filters.size()) + " filters");
            PngRecipe recipe = colour_recipe(row);
            recipe.filters = filters;
            const PictureResult read = parse(build_png(recipe));
            ASSERT_FALSE(read.error);
            ASSERT_TRUE(std::holds_alternative<ColorPicture>(read.picture));
            const ColorPicture& picture = std::get<ColorPicture>(read.picture);
            EXPECT_EQ(picture.width, 24);
            EXPECT_EQ(picture.height, 16);
            const Bytes expected = expected_colours(recipe);
            // Stops the test on a wrong size, since the loop below indexes both lists with the
            // same range.
            ASSERT_EQ(picture.pixels.size, expected.size());
            const Bytes got(picture.pixels.view().begin(), picture.pixels.view().end());
            // The list's size stands for no difference yet. The loop ends at the first one, so the
            // message names a single pixel and byte and not thousands.
            std::size_t first_difference = expected.size();
            for (std::size_t i = 0; i < expected.size() && first_difference == expected.size();
                 ++i) {
                if (got[i] != expected[i]) first_difference = i;
            }
            EXPECT_EQ(first_difference, expected.size())
                << "pixel " << first_difference / 4 << " byte " << first_difference % 4;
            // The placed cases are really there: the key matches pixel 0 only, not its near twin.
            if (row.keyed) {
                // Every fourth byte is a pixel's mark, so got[3] belongs to pixel 0, got[7] to
                // pixel 1 and got[11] to pixel 2.
                EXPECT_EQ(got[3], 0);
                EXPECT_EQ(got[7], 255);
            }
            if (row.color_type == 4 || row.color_type == 6) {
                EXPECT_EQ(got[7], 0);     // just below half
                EXPECT_EQ(got[11], 255);  // half
            }
        }
    }
}

// What IHDR, PLTE and tRNS may say for each colour type. Every pixel is 0
// and every tRNS names 0, so a tRNS that counts makes every pixel transparent.
TEST(ReadPng, ChunksAreCheckedAgainstTheColourType) {
    // A corrupt case must be refused as a whole; the other two must be read, and differ only in
    // whether pixel 0 ends up transparent.
    enum class Outcome { corrupt, opaque, transparent };
    struct ChunkCase {
        const char* name;
        std::uint8_t color_type;
        std::uint8_t depth;
        std::vector<PngChunk> extra;  // placed after IHDR (and PLTE), before IDAT
        Outcome outcome;
    };
    const std::vector<std::uint8_t> rgb = {1, 2, 3};
    const std::vector<std::uint8_t> grey_key = {0, 0};
    const std::vector<std::uint8_t> rgb_key = {0, 0, 0, 0, 0, 0};
    // A tRNS that is passed over shows as opaque, because it would have made the pixels
    // transparent had it counted. In the case of a second tRNS the first names 257, which no pixel
    // has, and the second names 0; staying opaque proves that the second is not used.
    const ChunkCase cases[] = {
        {"grey at 3 bits", png_grey, 3, {}, Outcome::corrupt},
        {"grey at 32 bits", png_grey, 32, {}, Outcome::corrupt},
        {"truecolour at 4 bits", png_truecolour, 4, {}, Outcome::corrupt},
        {"grey and alpha at 1 bit", png_grey_alpha, 1, {}, Outcome::corrupt},
        {"truecolour and alpha at 2 bits", png_truecolour_alpha, 2, {}, Outcome::corrupt},
        {"grey, tRNS of 2 bytes", png_grey, 4, {{"tRNS", grey_key}}, Outcome::transparent},
        {"truecolour, tRNS of 6 bytes",
         png_truecolour,
         16,
         {{"tRNS", rgb_key}},
         Outcome::transparent},
        {"palette, tRNS as long as PLTE",
         png_palette,
         8,
         {{"tRNS", {0, 2, 3}}},
         Outcome::transparent},
        // tRNS is ancillary: where PNG does not allow it, it is passed over.
        {"grey, tRNS of 6 bytes", png_grey, 8, {{"tRNS", rgb_key}}, Outcome::opaque},
        {"truecolour, tRNS of 2 bytes", png_truecolour, 8, {{"tRNS", grey_key}}, Outcome::opaque},
        {"grey and alpha, tRNS", png_grey_alpha, 8, {{"tRNS", grey_key}}, Outcome::opaque},
        {"palette, tRNS past PLTE", png_palette, 8, {{"tRNS", {0, 2, 3, 4}}}, Outcome::opaque},
        {"palette, empty tRNS", png_palette, 8, {{"tRNS", {}}}, Outcome::opaque},
        {"a second tRNS", png_grey, 8, {{"tRNS", {1, 1}}, {"tRNS", grey_key}}, Outcome::opaque},
        {"truecolour, tRNS before PLTE",
         png_truecolour,
         8,
         {{"tRNS", rgb_key}, {"PLTE", rgb}},
         Outcome::transparent},
        // PLTE only suggests colours for truecolour, and has no place in grey.
        {"truecolour, PLTE", png_truecolour, 8, {{"PLTE", rgb}}, Outcome::opaque},
        {"truecolour and alpha, PLTE", png_truecolour_alpha, 8, {{"PLTE", rgb}}, Outcome::opaque},
        {"grey, PLTE", png_grey, 8, {{"PLTE", rgb}}, Outcome::corrupt},
        {"grey and alpha, PLTE", png_grey_alpha, 16, {{"PLTE", rgb}}, Outcome::corrupt},
    };
    for (const ChunkCase& row : cases) {
        SCOPED_TRACE(row.name);
        PngRecipe recipe;
        recipe.color_type = row.color_type;
        // Data for a depth PNG allows where the one in IHDR is not.
        const bool valid_depth = row.depth <= 16 && row.depth != 3;
        recipe.bit_depth = valid_depth ? row.depth : 8;
        // Three entries give the palette cases their boundary: a tRNS of three bytes is as long as
        // PLTE and counts, one of four is too long.
        recipe.colors.assign(3, Color{9, 9, 9});
        // Black, and opaque where the picture has alpha.
        const int channels = channels_of(row.color_type);
        // Covers the 64 pixels of the default 8x8 picture. Both sample lists are filled because
        // the row's depth decides which one the builder reads. The other colour types keep empty
        // lists, which are drawn as zeros.
        if (row.color_type == png_grey_alpha || row.color_type == png_truecolour_alpha) {
            for (int i = 0; i < 64 * channels; ++i) {
                const bool alpha = i % channels == channels - 1;
                recipe.pixels.push_back(alpha ? 255 : 0);
                recipe.wide_samples.push_back(alpha ? 65535 : 0);
            }
        }
        std::vector<PngChunk> chunks = png_chunks(recipe);
        // Byte 8 of IHDR, after the two four-byte sizes, is the depth. png_file works out the CRC
        // afterwards, so a refusal is due to the depth and not to a bad checksum.
        chunks[0].data[8] = row.depth;
        // IDAT and IEND are the last two chunks, so this is where IDAT stands, with or without
        // PLTE ahead of it.
        const std::size_t data_at = chunks.size() - 2;
        chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(data_at), row.extra.begin(),
                      row.extra.end());
        const PictureResult read = parse(png_file(chunks));
        if (row.outcome == Outcome::corrupt) {
            EXPECT_EQ(read.error, PictureError::png_corrupt);
            continue;
        }
        ASSERT_FALSE(read.error);
        // Pixel 0's mark, or its palette entry's alpha.
        bool transparent = false;
        // The picture's kind follows the colour type: colours carry a mark in the fourth byte of
        // each pixel, while a palette picture is judged by the alpha of entry 0, the one every
        // pixel uses.
        if (const auto* colours = std::get_if<ColorPicture>(&read.picture)) {
            transparent = colours->pixels.data[3] == ColorPicture::transparent;
        } else {
            const auto& indexed = std::get<IndexedPicture>(read.picture);
            transparent = !indexed.alphas.empty() && indexed.alphas[0] < 128;
        }
        EXPECT_EQ(transparent, row.outcome == Outcome::transparent);
    }
}

TEST(PngLayout, InflatedSizeCountsEveryRowOfEveryPass) {
    PngHeader header;
    header.width = 24;
    header.height = 16;
    header.bit_depth = 2;
    header.color_type = png_grey;
    // 24 pixels of 2 bits are 6 bytes, and each of the 16 rows adds a filter byte: 112 in all.
    EXPECT_EQ(png_inflated_size(header), 16U * (1 + 6));
    header.interlaced = true;
    // Pass widths 3, 3, 6, 6, 12, 12, 24 pixels of 2 bits; rows 2, 2, 2, 4, 4, 8, 8.
    EXPECT_EQ(png_inflated_size(header), 2U * 2 + 2 * 2 + 2 * 3 + 4 * 3 + 4 * 4 + 8 * 4 + 8 * 7);
    header.color_type = png_truecolour_alpha;
    header.bit_depth = 16;
    header.interlaced = false;
    // Four samples of 16 bits are 8 bytes a pixel, so a row is 1 + 192 bytes.
    EXPECT_EQ(png_inflated_size(header), 16U * (1 + 24 * 8));
}

// A stream holding far more than the rows stops being inflated at the first
// byte past them, however much follows.
TEST(DecodePngRows, SurplusDataIsNotInflated) {
    // Truecolour gets no PLTE, so IDAT is chunk 1 in this list. The rows come to 64 * (1 + 192) =
    // 12352 bytes.
    PngRecipe recipe;
    recipe.width = 64;
    recipe.height = 64;
    recipe.color_type = png_truecolour;
    std::vector<PngChunk> chunks = png_chunks(recipe);
    const Bytes rows = png_scanlines(recipe);
    constexpr std::uint64_t surplus = std::uint64_t{1} << 30;
    chunks[1].data = testing::zlib_with_zeros(rows, surplus);
    const Bytes file = png_file(chunks);
    const PngStructure structure = walk_png_chunks(file);
    ASSERT_TRUE(structure.complete);
    const DecodedRows report = decode_png_rows(structure);
    EXPECT_EQ(report.status, DecodeStatus::damaged);
    // The one byte allowed past the rows is the one that shows the stream is too long; inflating
    // the surplus would add a gigabyte.
    EXPECT_LE(report.inflated_bytes, rows.size() + 1);
    EXPECT_EQ(parse(file).error, PictureError::png_corrupt);

    // The same stream without the surplus is whole.
    chunks[1].data = testing::zlib_with_zeros(rows, 0);
    // With no zeros the stream still ends in an empty fixed-Huffman block after the stored ones,
    // so this also shows that the block structure was not what got the first stream refused.
    const Bytes whole = png_file(chunks);
    const DecodedRows good = decode_png_rows(walk_png_chunks(whole));
    EXPECT_EQ(good.status, DecodeStatus::decoded);
    EXPECT_EQ(good.inflated_bytes, rows.size());
}

// The decoder's verdict on damaged image data is zlib's, wherever the stream
// is split between IDAT chunks: a stream zlib refuses (bad data, a wrong or
// missing Adler-32, cut short, bytes after its end) is damaged, and one it
// accepts is decoded.
TEST(DecodePngRows, DamageIsRefusedWhereZlibRefusesIt) {
    PngRecipe recipe;
    recipe.width = 64;
    recipe.height = 32;
    recipe.color_type = png_truecolour;
    // Long stretches of equal bytes with every seventh one scrambled give the compressor both
    // repeats and single bytes to code.
    for (std::uint32_t i = 0; i < 64 * 32 * 3; ++i)
        recipe.pixels.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? i * 131 : i / 96));
    const Bytes rows = testing::png_scanlines(recipe);
    const std::vector<PngChunk> plain = png_chunks(recipe);
    // A fixed seed, with the generator's raw output and no distribution, gives the same damage on
    // every platform, so a failing round can be repeated.
    std::mt19937 random(17);
    int refused = 0;
    // The strategies make zlib write differently coded streams from the same rows: Z_FIXED avoids
    // dynamic Huffman codes and Z_RLE limits matches to distance one.
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE}) {
        const Bytes stream = testing::zlib_compress(rows, 6, strategy);
        for (int round = 0; round < 200; ++round) {
            Bytes damaged = stream;
            const std::size_t at = random() % damaged.size();
            // Flips exactly one bit, so the byte always changes. Some rounds then also cut the
            // stream or add a byte to it.
            damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1U << (random() % 8)));
            if (round % 3 == 0) damaged.resize(random() % damaged.size());
            if (round % 5 == 0) damaged.push_back(static_cast<std::uint8_t>(random()));
            // Has to come after the other changes, because it undoes them. Round 0 is cut,
            // extended and then restored whole.
            if (round % 7 == 0) damaged = stream;  // whole, split somewhere
            // The cut can fall at either end, which leaves one of the two IDAT chunks empty.
            // Adding 1 also keeps the remainder defined when the stream was cut to nothing.
            const auto cut = static_cast<std::ptrdiff_t>(random() % (damaged.size() + 1));
            // Keeps IHDR and IEND from the undamaged file. png_file gives the damaged pieces
            // correct CRCs, so only the zlib stream can be at fault.
            const std::vector<PngChunk> chunks = {
                plain[0],
                {"IDAT", Bytes(damaged.begin(), damaged.begin() + cut)},
                {"IDAT", Bytes(damaged.begin() + cut, damaged.end())},
                plain.back()};
            // zlib judges the stream in one piece, so a decoder that trips over the split between
            // chunks disagrees with it.
            const bool zlib_whole = testing::zlib_accepts(damaged, rows.size());
            const DecodedRows decoded = decode_png_rows(walk_png_chunks(png_file(chunks)));
            ASSERT_EQ(decoded.status, zlib_whole ? DecodeStatus::decoded : DecodeStatus::damaged)
                << "strategy " << strategy << ", round " << round << ", byte " << at;
            if (!zlib_whole) ++refused;
        }
    }
    // Every seventh round is whole, 29 of 200 for each strategy, which leaves 513 of the 600
    // streams damaged. The bound leaves room for damage that zlib still accepts.
    EXPECT_GT(refused, 450);  // the damage really damaged nearly every stream
}

TEST(PngChunks, SignatureAndStructure) {
    const Bytes file = build_png(PngRecipe{});
    EXPECT_TRUE(has_png_signature(file));
    // One byte short of the eight-byte signature, which must be refused and not matched as a
    // prefix.
    EXPECT_FALSE(has_png_signature(Bytes(file.begin(), file.begin() + 7)));
    const PngStructure structure = walk_png_chunks(file);
    ASSERT_TRUE(structure.header);
    EXPECT_TRUE(structure.complete);
    // The palette is counted in bytes: the default recipe's empty table is written as one black
    // entry of three.
    EXPECT_EQ(structure.header->palette.size(), 3U);
    // The program's own CRC against the builder's bit-by-bit one, on a large chunk.
    PngRecipe large;
    large.width = 512;
    large.height = 512;
    // The product wraps at 32 bits and its top byte is taken, so the checksum runs over varied
    // data and not over long runs.
    for (std::uint32_t i = 0; i < 512 * 512; ++i)
        large.pixels.push_back(static_cast<std::uint8_t>(i * 2654435761U >> 24));
    EXPECT_TRUE(walk_png_chunks(build_png(large)).complete);
}

// A picture read for its pixels alone (a gradient) may have any width: rows
// whose last byte is part full, at every depth, read as they are drawn.
TEST(ReadPng, ReadsAnyWidthWhenNotHeldToTiles) {
    for (const int bits : {1, 2, 4, 8}) {
        // At 2 bits a width of 13 takes 26 bits, so the fourth byte holds a single pixel. At width
        // 1 the interlaced passes that start at columns 4, 2 and 1 have no pixels and must be
        // skipped without expecting a filter byte.
        for (const std::uint32_t width : {1U, 3U, 5U, 13U}) {
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE("depth " + std::to_string(bits) + ", width " + std::to_string(width) +
                             (interlaced ? ", interlaced" : ""));
                PngRecipe recipe;
                recipe.width = width;
                recipe.height = 5;
                recipe.bit_depth = static_cast<std::uint8_t>(bits);
                recipe.interlaced = interlaced;
                recipe.filters = filter_choices[1];
                recipe.colors.assign(std::size_t{1} << bits, Color{1, 2, 3});
                for (std::uint32_t i = 0; i < width * 5; ++i)
                    recipe.pixels.push_back(static_cast<std::uint8_t>((i * 5 + 3) % (1U << bits)));
                const Bytes file = build_png(recipe);
                // The same file is refused when it is read for tiles, which shows that the
                // alignment argument alone makes the difference.
                EXPECT_EQ(parse(file).error, PictureError::misaligned);
                const PictureResult read =
                    read_png(testing::to_buffer(file), 1 << 20, PictureAlignment::pixels);
                ASSERT_FALSE(read.error);
                const IndexedPicture& picture = std::get<IndexedPicture>(read.picture);
                ASSERT_EQ(picture.width, static_cast<std::int32_t>(width));
                ASSERT_EQ(picture.height, 5);
                for (std::uint32_t i = 0; i < width * 5; ++i)
                    EXPECT_EQ(pixel(picture, i % width, i / width), recipe.pixels[i]) << i;
            }
        }
    }
    // Colours, and the tile limit counting a part-covered tile whole.
    PngRecipe recipe;
    // Nine pixels by one reach into a second tile, so a limit of 1 is too small and 2 is enough.
    recipe.width = 9;
    recipe.height = 1;
    recipe.color_type = 2;
    // The samples run from 0 to 234 in steps of 9, all different and within a byte, so a swapped
    // channel or pixel cannot go unnoticed.
    for (std::uint8_t i = 0; i < 27; ++i)
        recipe.pixels.push_back(static_cast<std::uint8_t>(9 * i));
    const Bytes file = build_png(recipe);
    EXPECT_EQ(read_png(testing::to_buffer(file), 1, PictureAlignment::pixels).error,
              PictureError::bad_size);
    const PictureResult read = read_png(testing::to_buffer(file), 2, PictureAlignment::pixels);
    ASSERT_FALSE(read.error);
    const ColorPicture& colours = std::get<ColorPicture>(read.picture);
    ASSERT_EQ(colours.width, 9);
    // Maps three samples a pixel to four bytes a pixel: sample 7 is the second colour of pixel 2
    // and is found at 2 * 4 + 1 = 9. The mark bytes are skipped.
    for (std::size_t i = 0; i < 27; ++i)
        EXPECT_EQ(colours.row(0)[i / 3 * 4 + i % 3], recipe.pixels[i]) << i;
}

}  // namespace
}  // namespace tessor
