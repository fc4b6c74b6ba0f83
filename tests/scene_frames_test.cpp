// An animated layer's block and transfers, from tiles made here: which tiles
// a frame sends, how runs become transfers, and the table's bytes.
#include "convert/scene_frames.hpp"

#include "scene/anim_tables.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace tessor {
namespace {

constexpr std::int32_t tile_size = 32;

// A block of `tiles` tiles over `frames` frames, each tile filled with the
// byte `fill(frame, tile)`.
template <typename Fill>
AnimationBlock block_of(std::int64_t tiles, std::int32_t frames, Fill fill) {
    AnimationBlock block;
    block.tiles = tiles;
    block.frames = frames;
    for (std::int32_t f = 0; f < frames; ++f) {
        for (std::int64_t t = 0; t < tiles; ++t)
            block.bytes.insert(block.bytes.end(), tile_size, fill(f, t));
    }
    return block;
}

TEST(BlockTransfers, EachFrameSendsWhatDiffersFromTheFrameBeforeInRuns) {
    // Tiles 1, 2 and 4 change at frame 1; tile 0 changes back at frame 0.
    const AnimationBlock block = block_of(6, 2, [](std::int32_t f, std::int64_t t) {
        if (t == 1 || t == 2 || t == 4) return static_cast<std::uint8_t>(f + 1);
        if (t == 5) return std::uint8_t{9};
        return static_cast<std::uint8_t>(t == 0 ? f : 0);
    });
    const auto frames = block_transfers(block, tile_size);
    ASSERT_EQ(frames.size(), 2U);
    const std::int64_t frame_bytes = 6 * tile_size;
    // Frame 0 wraps the loop: from frame 1, tiles 0-2 and 4 differ.
    const std::vector<BlockTransfer> first = frames[0];
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].source, 0);
    EXPECT_EQ(first[0].length, 3 * tile_size);
    EXPECT_EQ(first[0].destination, 0);
    EXPECT_EQ(first[1].source, 4 * tile_size);
    EXPECT_EQ(first[1].destination, 4 * tile_size);
    ASSERT_EQ(frames[1].size(), 2U);
    EXPECT_EQ(frames[1][0].source, frame_bytes);
    EXPECT_EQ(frames[1][1].source, frame_bytes + 4 * tile_size);
    EXPECT_EQ(frames[1][1].length, tile_size);
}

TEST(BlockTransfers, PastAFrameCountByteTheClosestRunsAreJoined) {
    // Every other tile changes: 300 runs, 255 at most in a frame's record.
    const AnimationBlock block = block_of(600, 2, [](std::int32_t f, std::int64_t t) {
        return static_cast<std::uint8_t>(t % 2 == 0 ? f : 7);
    });
    const auto frames = block_transfers(block, tile_size);
    for (const std::vector<BlockTransfer>& transfers : frames) {
        ASSERT_EQ(transfers.size(), 255U);
        std::int64_t sent_changed = 0;
        for (const BlockTransfer& transfer : transfers) {
            EXPECT_EQ(transfer.destination % (2 * tile_size), 0) << "a run starts at a change";
            sent_changed += (transfer.length / tile_size + 1) / 2;
        }
        EXPECT_EQ(sent_changed, 300) << "every changed tile is sent";
    }
}

TEST(DmaTable, HoldsTheCountTheOffsetsAndEachRecord) {
    const std::vector<std::vector<BlockTransfer>> frames = {{{0x12345, 64, 32}}, {}};
    const std::vector<std::uint8_t> table = dma_table(frames);
    const std::vector<std::uint8_t> expected = {2,    0,  6, 0,  15, 0, 1, 0x45, 0x23,
                                                0x01, 64, 0, 32, 0,  0, 0, 0};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(dma_table_bytes(frames), std::ssize(expected));
}

TEST(HdmaTable, SplitsRunsPast127AndEndsWithZero) {
    std::vector<std::uint16_t> lines(224, 0x7C00);
    for (std::size_t y = 200; y < 224; ++y)
        lines[y] = 0x001F;
    const std::vector<std::uint8_t> table = hdma_table(lines);
    const std::vector<std::uint8_t> expected = {127,  0,    0,  0x00, 0x7C, 73,   0,    0,
                                                0x00, 0x7C, 24, 0,    0,    0x1F, 0x00, 0};
    EXPECT_EQ(table, expected);
}

}  // namespace
}  // namespace tessor
