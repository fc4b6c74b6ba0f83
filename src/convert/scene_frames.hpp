// An animated layer's frames: which cells change between them, one colour
// unit per changing cell that holds the colours of all its frames, and the
// block of tiles the changing cells point into.
//
// The block has one tile for each distinct sequence of frame tiles that the
// changing cells show; a cell whose sequence is another's mirrored (as-is,
// H, V, HV, the first match wins, the same flip in every frame) shares that
// cell's tile with the entry's flip bits, as the map's own tiles are shared.
// Block tiles are numbered in the reading order of their first cell.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

// Whether each cell (reading order) shows another colour word, or colour 0
// where it showed a colour, in some frame than in frame 0. Frames are of one
// size, a multiple of 8 each way.
std::vector<bool> changing_cells(std::span<const ColorPicture* const> frames,
                                 std::optional<Color> transparent);

// Frame 0 with each changing cell repainted to hold, once each, one pixel of
// every colour word the cell shows in any frame: the unit the palette places
// in one row. Nothing when memory runs out.
std::optional<ColorPicture> palette_picture(std::span<const ColorPicture* const> frames,
                                            const std::vector<bool>& changing,
                                            std::optional<Color> transparent);

// A frame's changing cells, indexed in their rows: `values` is frame 0's
// values picture as the palette built it; each changing pixel takes the first
// index of its row (`cell_rows`) whose word in `row_words` (the share's
// words, row by row) is the pixel's.
std::optional<IndexedPicture> frame_values(const IndexedPicture& values, const ColorPicture& frame,
                                           const std::vector<bool>& changing,
                                           std::span<const std::uint8_t> cell_rows,
                                           std::span<const std::uint16_t> row_words,
                                           std::int32_t words_per_row,
                                           std::optional<Color> transparent);

// `values` with every changing cell colour 0: the cells the layer's own
// tile set does not hold.
std::optional<IndexedPicture> without_changing(const IndexedPicture& values,
                                               const std::vector<bool>& changing);

// Where a changing cell's entry points: its block tile and its flips.
struct BlockPlace {
    std::int64_t tile = 0;  // within the block
    bool h_flip = false;
    bool v_flip = false;
};

struct AnimationBlock {
    std::int64_t tiles = 0;  // in the block
    std::int32_t frames = 0;
    // Frame-major: frame f's whole block at f * tiles * bytes_per_tile.
    std::vector<std::uint8_t> bytes;
    std::vector<BlockPlace> places;  // one for each changing cell, in reading order
};

// `frame_tiles[f]` holds every cell's encoded tile of frame f, in reading
// order; `changing` says which cells are the block's.
AnimationBlock animation_block(std::span<const ByteBuffer> frame_tiles,
                               const std::vector<bool>& changing, const TileFormat& format);

// One transfer into the block, in bytes.
struct BlockTransfer {
    std::int64_t source = 0;       // into the block's frames (AnimationBlock::bytes)
    std::int64_t length = 0;       // a multiple of the tile size
    std::int64_t destination = 0;  // from the block's start
};

// What frame f sends: the tiles of the block that differ from frame f - 1's
// (frame 0's from the last frame's, so that the loop wraps), contiguous
// tiles in one transfer. A frame's count is one byte: past 255 runs, the
// runs with the shortest gaps between them are joined, sending the few
// unchanged tiles between.
std::vector<std::vector<BlockTransfer>> block_transfers(const AnimationBlock& block,
                                                        std::int32_t bytes_per_tile);

}  // namespace tessor
