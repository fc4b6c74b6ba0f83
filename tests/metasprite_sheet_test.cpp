#include "metasprite/sprite_drawing.hpp"
#include "metasprite/sprite_sheet_layout.hpp"
#include "metasprite_frames.hpp"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tessor {
namespace {

const SpriteSizes eight_sixteen{8, 16};

// A sprite of the given size each of whose tiles spells out its own number
// (seed * 64 + tile) in base 14 along its top row, after a mark of 15 that
// tells the tile's orientation: tiles of different sprites, or of one sprite,
// never match, even mirrored.
SpriteImage numbered_sprite(std::int32_t seed, bool large, SpriteSizes sizes = eight_sixteen) {
    const std::int32_t side = sizes.side(large);
    SpriteImage image{
        {0, 0, large}, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(side * side), 0)};
    for (std::int32_t tile = 0; tile < (side / 8) * (side / 8); ++tile) {
        const std::size_t corner =
            static_cast<std::size_t>((tile / (side / 8)) * 8 * side + (tile % (side / 8)) * 8);
        image.values[corner] = 15;
        std::int32_t code = seed * 64 + tile;
        for (std::size_t digit = 1; digit <= 5; ++digit) {
            image.values[corner + digit] = static_cast<std::uint8_t>(1 + code % 14);
            code /= 14;
        }
    }
    return image;
}

SpriteImage flipped(SpriteImage image, std::int32_t side, bool h, bool v) {
    std::vector<std::uint8_t> values(image.values.size());
    for (std::int32_t y = 0; y < side; ++y)
        for (std::int32_t x = 0; x < side; ++x)
            values[static_cast<std::size_t>(y * side + x)] = image.values[static_cast<std::size_t>(
                (v ? side - 1 - y : y) * side + (h ? side - 1 - x : x))];
    image.values = values;
    return image;
}

TEST(MetaspriteSheet, MirrorImagesShareTilesWithTheirFlipBits) {
    const SpriteImage small = numbered_sprite(1, false);
    const SpriteImage large = numbered_sprite(2, true);
    const std::vector<std::vector<SpriteImage>> frames = {
        {large, small},
        {flipped(large, 16, true, false), flipped(large, 16, false, true),
         flipped(large, 16, true, true), flipped(small, 8, true, true), small},
    };
    const SheetResult result = build_sprite_sheet(frames, eight_sixteen, {});
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.sheet.used_tiles, 5);
    const std::vector<SpriteEntry>& second = result.sheet.frames[1];
    const std::uint16_t large_tile = result.sheet.frames[0][0].tile;
    const std::uint16_t small_tile = result.sheet.frames[0][1].tile;
    const std::pair<bool, bool> flips[] = {{true, false}, {false, true}, {true, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(second[i].tile, large_tile);
        EXPECT_EQ(std::make_pair(second[i].h_flip, second[i].v_flip), flips[i]) << i;
    }
    EXPECT_EQ(second[3].tile, small_tile);
    EXPECT_TRUE(second[3].h_flip && second[3].v_flip);
    EXPECT_FALSE(second[4].h_flip || second[4].v_flip);
}

TEST(MetaspriteSheet, SmallSpritesFillTheGapsOfAlignedLargeOnes) {
    struct Case {
        SpriteSizes sizes;
        int large, small;
        std::int32_t sheet_tiles;  // whole sheet rows
    };
    const Case cases[] = {
        {{8, 16}, 7, 4, 32},    // 28 + 4 tiles: two sheet rows exactly
        {{8, 16}, 7, 5, 48},    // one over: a third row
        {{16, 32}, 3, 4, 64},   // 48 + 16 tiles in four rows
        {{32, 64}, 1, 8, 192},  // 64 + 128 tiles: four 32s beside the 64, four below
        {{32, 64}, 1, 9, 256}, {{8, 64}, 2, 0, 128},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<SpriteImage>> frames(1);
        // Small ones first in the frame: the layout places the large ones first anyway.
        for (int i = 0; i < c.small; ++i)
            frames[0].push_back(numbered_sprite(i, false, c.sizes));
        for (int i = 0; i < c.large; ++i)
            frames[0].push_back(numbered_sprite(100 + i, true, c.sizes));
        const SheetResult result = build_sprite_sheet(frames, c.sizes, {});
        ASSERT_FALSE(result.error);
        EXPECT_EQ(result.sheet.tile_count(), c.sheet_tiles)
            << c.sizes.small << "/" << c.sizes.large;
        // No two sprites share a tile, and none wraps a sheet row or a half.
        std::set<std::int32_t> taken;
        for (const SpriteEntry& entry : result.sheet.frames[0]) {
            const std::int32_t span = c.sizes.side(entry.large) / 8;
            EXPECT_LE(entry.tile % 16 + span, 16);
            EXPECT_LE(entry.tile / 16 % 16 + span, 16);
            for (std::int32_t y = 0; y < span; ++y)
                for (std::int32_t x = 0; x < span; ++x)
                    EXPECT_TRUE(taken.insert(entry.tile + 16 * y + x).second) << entry.tile;
        }
    }
}

TEST(MetaspriteSheet, MoreThanTheConsoleHoldsIsAnError) {
    struct Case {
        SpriteSizes sizes;
        int large, small;
        std::int32_t needed;
        bool fits;
    };
    const Case cases[] = {
        {{8, 16}, 0, 512, 512, true},  {{8, 16}, 0, 513, 513, false}, {{8, 16}, 128, 0, 512, true},
        {{8, 16}, 128, 1, 513, false}, {{8, 64}, 8, 0, 512, true},    {{32, 64}, 8, 1, 528, false},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<SpriteImage>> frames(2);
        for (int i = 0; i < c.large; ++i)
            frames[static_cast<std::size_t>(i % 2)].push_back(numbered_sprite(i, true, c.sizes));
        for (int i = 0; i < c.small; ++i)
            frames[static_cast<std::size_t>(i % 2)].push_back(
                numbered_sprite(5000 + i, false, c.sizes));
        // Repeats cost nothing.
        if (!frames[0].empty()) frames[1].push_back(frames[0][0]);
        const SheetResult result = build_sprite_sheet(frames, c.sizes, {});
        EXPECT_EQ(result.needed_tiles, c.needed);
        EXPECT_EQ(!result.error, c.fits) << c.needed;
        if (c.fits) {
            EXPECT_LE(result.sheet.tile_count(), 512);
        } else {
            EXPECT_EQ(result.error, SheetError::too_many_tiles);
        }
    }
}

TEST(MetaspriteSheet, EntriesAreRelativeToTheOriginAndDrawBackExactly) {
    // The second sprite lies behind the first and is partly hidden by it,
    // but both show the same pixels where they overlap, so the order of the
    // entries changes nothing.
    const std::vector<Frame> frames = {testing::frame_of({
        "....aaaaaaaaaaaa",
        "....abbbbbbbbbba",
        "....abccccccccba",
        "....abccccccccba",
        "....abbbbbbbbbba",
        "....aaaaaaaaaaaa",
        "..........dd....",
        "..........dd....",
    })};
    CoverSettings settings;
    const Origin origin{8, 8};
    const auto drawn = testing::draw_through_sheet(frames, settings, origin);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->frames[0].pixels, frames[0].pixels);
    for (std::size_t i = 0; i < drawn->cover.frames[0].sprites.size(); ++i) {
        const PlacedSprite sprite = drawn->cover.frames[0].sprites[i];
        const SpriteEntry& entry = drawn->sheet.sheet.frames[0][i];
        EXPECT_EQ(entry.dx, sprite.x - origin.x);
        EXPECT_EQ(entry.dy, sprite.y - origin.y);
        EXPECT_EQ(entry.large, sprite.large);
    }
}

// The tile (column, row) of a sprite's values, and the sprite with that tile
// replaced.
std::vector<std::uint8_t> tile_of(const SpriteImage& image, std::int32_t side, std::int32_t column,
                                  std::int32_t row) {
    std::vector<std::uint8_t> tile;
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            tile.push_back(
                image.values[static_cast<std::size_t>((row * 8 + y) * side + column * 8 + x)]);
    return tile;
}

SpriteImage with_tile(SpriteImage image, std::int32_t side, std::int32_t column, std::int32_t row,
                      const std::vector<std::uint8_t>& tile) {
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            image.values[static_cast<std::size_t>((row * 8 + y) * side + column * 8 + x)] =
                tile[static_cast<std::size_t>(y * 8 + x)];
    return image;
}

TEST(MetaspriteSheet, SpritesShareTheTilesTheyHaveInCommon) {
    // b's left column is a's right column: b goes one tile right of a and
    // the two take six tiles. c is a's top-right tile mirrored across: it
    // takes none. d's top row is the bottom row of a mirrored across as a
    // whole: stored mirrored, d goes one sheet row below a and adds two.
    const SpriteImage a = numbered_sprite(1, true);
    SpriteImage b = numbered_sprite(2, true);
    b = with_tile(b, 16, 0, 0, tile_of(a, 16, 1, 0));
    b = with_tile(b, 16, 0, 1, tile_of(a, 16, 1, 1));
    SpriteImage c = numbered_sprite(3, false);
    c.values = flipped(SpriteImage{{}, 0, tile_of(a, 16, 1, 0)}, 8, true, false).values;
    SpriteImage d = numbered_sprite(4, true);
    const SpriteImage a_across = flipped(a, 16, true, false);
    d = with_tile(d, 16, 0, 0, tile_of(a_across, 16, 0, 1));
    d = with_tile(d, 16, 1, 0, tile_of(a_across, 16, 1, 1));
    const std::vector<std::vector<SpriteImage>> frames = {{a, b}, {c, d}};
    const SheetResult result = build_sprite_sheet(frames, eight_sixteen, {});
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.sheet.used_tiles, 8);
    // Each sprite drawn from the sheet alone shows its own values.
    const std::vector<PaletteRow> rows = {
        PaletteRow{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (std::size_t i = 0; i < frames[f].size(); ++i) {
            MetaspriteSheet alone = result.sheet;
            alone.frames = {{result.sheet.frames[f][i]}};
            alone.frames[0][0].dx = 0;
            alone.frames[0][0].dy = 0;
            const std::int32_t side = eight_sixteen.side(frames[f][i].place.large);
            const Frame drawn = draw_frame(alone, 0, eight_sixteen, rows, {}, side, side);
            for (std::size_t p = 0; p < drawn.pixels.size(); ++p) {
                const std::uint8_t value = frames[f][i].values[p];
                ASSERT_EQ(drawn.pixels[p], value == 0 ? transparent_pixel : value)
                    << "frame " << f << " sprite " << i << " pixel " << p;
            }
        }
    }
}

TEST(MetaspriteSheet, SameSpritesSameBytes) {
    std::mt19937 random(8);
    std::vector<Frame> frames;
    for (int f = 0; f < 8; ++f)
        frames.push_back(testing::blob_frame(32, 32, 6, 12, random));
    const auto first = testing::draw_through_sheet(frames, CoverSettings{}, {16, 31});
    const auto second = testing::draw_through_sheet(frames, CoverSettings{}, {16, 31});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->sheet.sheet.tiles, second->sheet.sheet.tiles);
    EXPECT_EQ(first->sheet.sheet.frames, second->sheet.sheet.frames);
}

TEST(MetaspriteSheet, TheHardwareWrapsTileNumbersWithinARowAndAHalf) {
    EXPECT_EQ(fetched_tile(0x00f, 1, 0), 0x000);
    EXPECT_EQ(fetched_tile(0x0f0, 0, 1), 0x000);
    EXPECT_EQ(fetched_tile(0x1ff, 1, 1), 0x100);
    EXPECT_EQ(fetched_tile(0x122, 3, 2), 0x145);
}

}  // namespace
}  // namespace tessor
