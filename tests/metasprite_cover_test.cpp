#include "metasprite/cover.hpp"
#include "metasprite/sheet_plan.hpp"
#include "metasprite/square_fit.hpp"
#include "metasprite/tile_bound.hpp"
#include "metasprite_frames.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::blob_frame;
using testing::frame_of;

CoverSettings settings_for(SpriteSizes sizes, std::int32_t max_colors = 15) {
    CoverSettings settings;
    settings.sizes = sizes;
    settings.max_colors = max_colors;
    return settings;
}

bool covers_pixel(const std::vector<PlacedSprite>& sprites, SpriteSizes sizes, std::int32_t x,
                  std::int32_t y) {
    return std::any_of(sprites.begin(), sprites.end(), [&](PlacedSprite s) {
        const std::int32_t side = sizes.side(s.large);
        return x >= s.x && x < s.x + side && y >= s.y && y < s.y + side;
    });
}

bool covers_every_pixel(const Frame& frame, const std::vector<PlacedSprite>& sprites,
                        SpriteSizes sizes) {
    for (std::int32_t y = 0; y < frame.height; ++y) {
        for (std::int32_t x = 0; x < frame.width; ++x) {
            if (is_opaque(frame.at(x, y)) && !covers_pixel(sprites, sizes, x, y)) return false;
        }
    }
    return true;
}

// The fewest sprites on the frame's 8-pixel grid, plainly: the first
// uncovered pixel must lie in one of the grid squares that hold it; try each
// and recurse, keeping the smallest count. Slow, for small frames only.
std::size_t fewest_on_grid_from(const Frame& frame, SpriteSizes sizes, std::int32_t max_colors,
                                std::vector<PlacedSprite>& chosen, std::size_t best) {
    if (chosen.size() >= best) return best;
    for (std::int32_t y = 0; y < frame.height; ++y) {
        for (std::int32_t x = 0; x < frame.width; ++x) {
            if (!is_opaque(frame.at(x, y)) || covers_pixel(chosen, sizes, x, y)) continue;
            for (const bool large : {false, true}) {
                const std::int32_t side = sizes.side(large);
                for (std::int32_t top = y / 8 * 8 - side + 8; top <= y; top += 8) {
                    for (std::int32_t left = x / 8 * 8 - side + 8; left <= x; left += 8) {
                        const PlacedSprite sprite{left, top, large};
                        if (square_colors(frame, sprite, sizes).size() >
                            static_cast<std::size_t>(max_colors))
                            continue;
                        chosen.push_back(sprite);
                        best = fewest_on_grid_from(frame, sizes, max_colors, chosen, best);
                        chosen.pop_back();
                    }
                }
            }
            return best;
        }
    }
    return chosen.size();
}

std::size_t fewest_on_grid(const Frame& frame, SpriteSizes sizes, std::int32_t max_colors) {
    std::vector<PlacedSprite> chosen;
    return fewest_on_grid_from(frame, sizes, max_colors, chosen, 1000);
}

TEST(MetaspriteCover, EveryFrameDrawsBackPixelForPixel) {
    struct Case {
        const char* name;
        SpriteSizes sizes;
        Origin origin;
        std::int32_t width, height, blobs;
        int frames = 4;
    };
    const Case cases[] = {
        {"8/16, 32x32", {8, 16}, {0, 0}, 32, 32, 6},
        {"8/16, 48x24 origin at the feet", {8, 16}, {24, 23}, 48, 24, 7},
        {"8/32, 64x64", {8, 32}, {-5, 70}, 64, 64, 14},
        {"16/32, 40x40", {16, 32}, {3, 3}, 40, 40, 8},
        {"32/64, 128x128", {32, 64}, {64, 128}, 128, 128, 30, 1},  // 64-tile sprites: one frame
                                                                   // fits
        {"16/64, 24x8", {16, 64}, {0, 0}, 24, 8, 3},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        std::vector<Frame> frames;
        for (int f = 0; f < c.frames; ++f)
            frames.push_back(blob_frame(c.width, c.height, c.blobs, 12, random));
        const auto drawn = testing::draw_through_sheet(frames, settings_for(c.sizes), c.origin);
        ASSERT_TRUE(drawn) << c.name;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(drawn->frames[f].pixels, frames[f].pixels) << c.name << ", frame " << f;
            EXPECT_TRUE(covers_every_pixel(frames[f], drawn->cover.frames[f].sprites, c.sizes));
        }
    }
}

TEST(MetaspriteCover, EachSpriteKeepsToTheColourLimit) {
    // A colour a row: no 16x16 square holds all sixteen rows, so two
    // sprites, neither over the limit.
    std::vector<std::string> rows;
    for (int y = 0; y < 16; ++y)
        rows.emplace_back(16, static_cast<char>('A' + y));
    const Frame striped = frame_of(rows);
    const CoverResult fifteen = cover_frame(striped, settings_for({8, 16}));
    ASSERT_FALSE(fifteen.error);
    EXPECT_EQ(fifteen.cover.sprites.size(), 2u);
    for (const PlacedSprite sprite : fifteen.cover.sprites)
        EXPECT_LE(square_colors(striped, sprite, {8, 16}).size(), 15u);

    std::mt19937 random(5);
    for (const std::int32_t limit : {3, 6, 15}) {
        for (int round = 0; round < 8; ++round) {
            const Frame frame = blob_frame(32, 32, 9, 30, random);
            const CoverResult result = cover_frame(frame, settings_for({8, 16}, limit));
            if (result.error) continue;  // a dense mix of many colours can't be drawn at 3
            EXPECT_TRUE(covers_every_pixel(frame, result.cover.sprites, {8, 16}));
            for (const PlacedSprite sprite : result.cover.sprites) {
                EXPECT_LE(square_colors(frame, sprite, {8, 16}).size(),
                          static_cast<std::size_t>(limit))
                    << "limit " << limit << " at " << sprite.x << "," << sprite.y;
            }
        }
    }
}

TEST(MetaspriteCover, NeverMoreSpritesThanTheBestGridCover) {
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        const std::int32_t limit = round % 2 == 0 ? 15 : 4;
        const Frame frame = blob_frame(24, 24, 2 + round % 5, 10, random);
        const CoverResult result = cover_frame(frame, settings_for({8, 16}, limit));
        const std::size_t grid = fewest_on_grid(frame, {8, 16}, limit);
        if (result.error) continue;
        EXPECT_TRUE(result.cover.proven_fewest) << "round " << round;
        EXPECT_LE(result.cover.sprites.size(), grid) << "round " << round;
    }
}

TEST(MetaspriteCover, OffTheGridWhereThatSavesSprites) {
    // A 16x16 square of one colour set 4 pixels off the grid: one sprite,
    // where the grid needs four.
    std::vector<std::string> rows(32, std::string(32, '.'));
    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 20; ++x)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'a';
    const Frame frame = frame_of(rows);
    const CoverResult result = cover_frame(frame, settings_for({8, 16}));
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.cover.sprites.size(), 1u);
    EXPECT_EQ(result.cover.sprites[0], (PlacedSprite{4, 4, true}));
    EXPECT_EQ(fewest_on_grid(frame, {8, 16}, 15), 4u);

    // Four 8x8 quarters of 8 colours each: no grid square larger than a
    // quarter keeps to 15 colours, but large squares reaching out of the
    // frame over one and a half quarters do, and three of them cover it.
    std::vector<std::string> quarters;
    for (int y = 0; y < 16; ++y) {
        std::string row;
        for (int x = 0; x < 16; ++x)
            row.push_back(static_cast<char>('A' + (y / 8) * 16 + (x / 8) * 8 + (x % 8)));
        quarters.push_back(row);
    }
    const Frame mixed = frame_of(quarters);
    const CoverResult three = cover_frame(mixed, settings_for({8, 16}));
    ASSERT_FALSE(three.error);
    EXPECT_TRUE(three.cover.proven_fewest);
    EXPECT_EQ(three.cover.sprites.size(), 3u);
    EXPECT_EQ(fewest_on_grid(mixed, {8, 16}, 15), 4u);
}

TEST(MetaspriteCover, FramesSharingAPartShareItsSprite) {
    // The same head over two different bodies. Two sprites draw each frame;
    // the upper one holds the head alone only where the lower one rises to
    // take the whole body, and then the second frame reuses it: 12 tiles, not 16.
    const auto character = [](char torso, char legs) {
        std::vector<std::string> rows(32, std::string(16, '.'));
        for (std::size_t y = 2; y < 14; ++y)
            rows[y].replace(3, 10, y % 3 == 0 ? "hhhhiihhhh" : "hhiihhhhhh");
        for (std::size_t y = 14; y < 22; ++y)
            rows[y].replace(2, 12, std::string(12, torso));
        for (std::size_t y = 22; y < 30; ++y)
            rows[y].replace(4, 8, std::string(8, legs));
        rows[20][2] = 'z';  // the bodies differ in more than their colours
        return frame_of(rows);
    };
    const std::vector<Frame> frames = {character('t', 'l'), character('u', 'm')};
    const auto drawn = testing::draw_through_sheet(frames, settings_for({8, 16}), {});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->cover.frames[0].sprites.size(), 2u);
    EXPECT_EQ(drawn->cover.frames[1].sprites.size(), 2u);
    EXPECT_EQ(drawn->sheet.sheet.used_tiles, 12);
    for (std::size_t f = 0; f < frames.size(); ++f)
        EXPECT_EQ(drawn->frames[f].pixels, frames[f].pixels);
}

TEST(MetaspriteCover, ASheetFrameSpendsASpriteWhereThatSavesTiles) {
    // Two 8x8 patterns of four colours each: apart in the first frame, side
    // by side 4 pixels off the grid in the second. Alone the second takes one
    // large sprite, but two small ones show the first frame's two tiles where
    // the large one would add two blank quarters; its grid needs two.
    std::vector<std::string> apart(8, std::string(24, '.'));
    std::vector<std::string> together(8, std::string(24, '.'));
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            const char first = "abcd"[(r * 3 + c * c) % 4];
            const char second = "efgh"[(r + 2 * c) % 4];
            apart[r][c] = first;
            apart[r][16 + c] = second;
            together[r][4 + c] = first;
            together[r][12 + c] = second;
        }
    }
    const std::vector<Frame> frames = {frame_of(apart), frame_of(together)};
    const CoverResult alone = cover_frame(frames[1], settings_for({8, 16}));
    ASSERT_FALSE(alone.error);
    EXPECT_EQ(alone.cover.sprites.size(), 1u);
    EXPECT_TRUE(alone.cover.proven_fewest);
    ASSERT_EQ(fewest_on_grid(frames[1], {8, 16}, 15), 2u);

    const auto drawn = testing::draw_through_sheet(frames, settings_for({8, 16}), {});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->cover.frames[1].sprites,
              (std::vector<PlacedSprite>{{4, 0, false}, {12, 0, false}}));
    EXPECT_FALSE(drawn->cover.frames[1].proven_fewest);  // one more than its fewest
    EXPECT_EQ(drawn->sheet.sheet.used_tiles, 2);
    for (std::size_t f = 0; f < frames.size(); ++f)
        EXPECT_EQ(drawn->frames[f].pixels, frames[f].pixels) << "frame " << f;
}

TEST(MetaspriteCover, EmptyAndUndrawableFrames) {
    const Frame empty = frame_of(std::vector<std::string>(16, std::string(16, '.')));
    const CoverResult nothing = cover_frame(empty, settings_for({8, 16}));
    ASSERT_FALSE(nothing.error);
    EXPECT_TRUE(nothing.cover.sprites.empty());

    // Every pixel its own colour: an inner pixel lies in no 8x8 square of
    // 15 colours or fewer (squares at the edge reach out of the frame and
    // hold fewer, so the corners alone would be drawable).
    Frame busy{24, 24, {}};
    for (std::uint16_t i = 0; i < 24 * 24; ++i)
        busy.pixels.push_back(i);
    EXPECT_EQ(cover_frame(busy, settings_for({8, 16})).error, CoverError::too_many_colors);

    const std::vector<Frame> frames = {frame_of({"aa......", "aa......"}), empty, busy, empty};
    const SheetCover sheet = cover_frames(frames, settings_for({8, 16}));
    EXPECT_EQ(sheet.error, CoverError::too_many_colors);
    EXPECT_EQ(sheet.failed_frame, 2);
}

TEST(MetaspriteCover, SameFramesSameSpritesAndMirrorsReuseTiles) {
    std::mt19937 random(21);
    std::vector<Frame> frames;
    for (int f = 0; f < 6; ++f)
        frames.push_back(blob_frame(32, 32, 7, 12, random));
    const SheetCover first = cover_frames(frames, settings_for({8, 16}));
    const SheetCover again = cover_frames(frames, settings_for({8, 16}));
    ASSERT_FALSE(first.error);
    ASSERT_EQ(first.frames.size(), again.frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f)
        EXPECT_EQ(first.frames[f].sprites, again.frames[f].sprites) << "frame " << f;

    // The first frame mirrored across and down, appended: no new tiles.
    const auto before = testing::draw_through_sheet(frames, settings_for({8, 16}), {});
    ASSERT_TRUE(before);
    Frame mirrored = frames[0];
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 32; ++x)
            mirrored.pixels[static_cast<std::size_t>(y * 32 + x)] = frames[0].at(31 - x, 31 - y);
    frames.push_back(mirrored);
    const auto after = testing::draw_through_sheet(frames, settings_for({8, 16}), {});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->sheet.sheet.used_tiles, before->sheet.sheet.used_tiles);
    EXPECT_EQ(after->frames.back().pixels, mirrored.pixels);
    EXPECT_EQ(after->cover.frames.back().sprites.size(), after->cover.frames[0].sprites.size());
}

TEST(MetaspriteCover, KeptBlocksGiveTheSameSprites) {
    // Frames whose blocks are kept between the sheet's plans, and frames
    // beyond the memory bound that work theirs out again, cover alike.
    std::mt19937 random(5);
    std::vector<Frame> frames;
    frames.reserve(5);
    for (int f = 0; f < 5; ++f) {
        frames.push_back(blob_frame(32, 24, 6, 10, random));
    }
    CoverSettings kept = settings_for({8, 16});
    CoverSettings none = kept;
    none.kept_tile_bytes = 0;
    none.placed_tile_bytes = 0;
    CoverSettings some = kept;
    some.kept_tile_bytes = 2 * FrameTiles::most_bytes(frames[0], kept.sizes);
    some.placed_tile_bytes = 4096;
    const SheetCover with_kept = cover_frames(frames, kept);
    ASSERT_FALSE(with_kept.error);
    for (const CoverSettings& settings : {none, some}) {
        const SheetCover other = cover_frames(frames, settings);
        ASSERT_FALSE(other.error);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(other.frames[f].sprites, with_kept.frames[f].sprites)
                << "frame " << f << " kept bytes " << settings.kept_tile_bytes;
        }
    }
}

TEST(MetaspriteCover, ASheetPastTheTileLimitIsRefusedOnceItsFramesProveIt) {
    // Noise of 15 colours: every 8x8 cell of every frame needs a tile of its
    // own, so the 129th frame proves the sheet past 512 tiles (516).
    std::mt19937 random(3);
    std::vector<Frame> frames(4096, Frame{16, 16, {}});
    for (Frame& frame : frames) {
        for (int i = 0; i < 256; ++i)
            frame.pixels.push_back(static_cast<std::uint16_t>(1 + random() % 15));
    }
    CoverSettings settings = settings_for({8, 16});
    settings.tile_limit = 512;
    const SheetCover cover = cover_frames(frames, settings);
    EXPECT_EQ(cover.error, CoverError::too_many_tiles);
    EXPECT_EQ(cover.failed_frame, 128);
    EXPECT_EQ(cover.needed_tiles, 516);
}

TEST(MetaspriteCover, TheTileBoundNeverPassesTheTilesASheetTakes) {
    for (const std::uint32_t seed : {1U, 2U, 3U, 4U}) {
        std::mt19937 random(seed);
        std::vector<Frame> frames;
        for (int f = 0; f < 6; ++f)
            frames.push_back(blob_frame(32, 32, 3 + f, 4 + 2 * f, random));
        frames.push_back(frames[1]);
        // The first frame mirrored across shares its tiles.
        Frame mirrored = frames[0];
        for (std::int32_t y = 0; y < 32; ++y)
            for (std::int32_t x = 0; x < 32; ++x)
                mirrored.pixels[static_cast<std::size_t>(y * 32 + x)] = frames[0].at(31 - x, y);
        frames.push_back(mirrored);
        const SpriteSizes sizes = seed % 2 == 0 ? SpriteSizes{8, 16} : SpriteSizes{16, 32};
        const auto drawn = testing::draw_through_sheet(frames, settings_for(sizes), {});
        ASSERT_TRUE(drawn) << "seed " << seed;
        TileBound bound;
        for (const Frame& frame : frames)
            bound.add(frame);
        EXPECT_GT(bound.tiles(), 0) << "seed " << seed;
        EXPECT_LE(bound.tiles(), drawn->sheet.sheet.used_tiles) << "seed " << seed;
        // Below the limit, the limit changes nothing.
        CoverSettings limited = settings_for(sizes);
        limited.tile_limit = drawn->sheet.sheet.used_tiles;
        const SheetCover cover = cover_frames(frames, limited);
        ASSERT_FALSE(cover.error) << "seed " << seed;
        for (std::size_t f = 0; f < frames.size(); ++f)
            EXPECT_EQ(cover.frames[f].sprites, drawn->cover.frames[f].sprites) << "frame " << f;
    }
}

TEST(MetaspritePlan, KeptSpriteTilesEqualThoseWorkedOutAfresh) {
    std::mt19937 random(9);
    const Frame frame = blob_frame(24, 16, 5, 8, random);
    for (const SpriteSizes sizes : {SpriteSizes{8, 16}, SpriteSizes{16, 32}}) {
        FrameTiles tiles(frame, sizes);
        // Every corner a sprite sharing a pixel with the frame may take, each
        // asked for twice: the second answer comes from what was kept.
        for (int round = 0; round < 2; ++round) {
            for (const bool large : {false, true}) {
                const std::int32_t side = sizes.side(large);
                for (std::int32_t y = 1 - side; y < frame.height; ++y) {
                    for (std::int32_t x = 1 - side; x < frame.width; ++x) {
                        const PlacedSprite sprite{x, y, large};
                        ASSERT_EQ(tiles.oriented(sprite), sprite_tiles(frame, sizes, sprite))
                            << "sizes " << sizes.small << "/" << sizes.large << " at " << x << ","
                            << y << (large ? " large" : " small") << " round " << round;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessor
