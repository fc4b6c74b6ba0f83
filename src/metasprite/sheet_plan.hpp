// The sprite sheet as the cover plans it, before palette rows are known: its
// tiles as hashes of the colours they show, placed by the same rule the sheet
// then lays out the pixel values with. Colours that are equal become equal
// values when they share a row, so the plan counts the tiles the sheet will
// take (a little fewer where rows part equal colours).
#pragma once

#include "metasprite/frame.hpp"
#include "metasprite/tile_placer.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tessor {

enum class Flip : std::uint8_t { none = 0, horizontal = 1, vertical = 2, both = 3 };

struct HashIsKey {
    std::size_t operator()(std::uint64_t hash) const { return static_cast<std::size_t>(hash); }
};

using SheetPlan = TilePlacer<std::uint64_t, HashIsKey>;

// The block of `frame` whose top-left pixel is (x, y), read mirrored by
// `flip`, as a hash.
std::uint64_t block_hash(const Frame& frame, std::int32_t x, std::int32_t y, Flip flip);

// A sprite's tiles as the sheet would store it mirrored by each flip
// (mirrored as a whole: the order of the tiles flips too).
OrientedTiles<std::uint64_t> sprite_tiles(const Frame& frame, SpriteSizes sizes,
                                          PlacedSprite sprite);

// Hashes of the 8x8 blocks of one frame at any pixel offset, read in each
// orientation, worked out when first asked for.
class FrameTiles {
public:
    FrameTiles(const Frame& frame, SpriteSizes sizes);

    // The block whose top-left pixel is (x, y), read mirrored by `flip`.
    std::uint64_t block(std::int32_t x, std::int32_t y, Flip flip);

    // The sprite's tiles as the sheet would store it mirrored by each flip,
    // kept for the next ask: a frame's planning weighs each place many times.
    const OrientedTiles<std::uint64_t>& oriented(PlacedSprite sprite);

    // At most the bytes a frame's blocks and sprites take once all are
    // worked out.
    static std::int64_t most_bytes(const Frame& frame, SpriteSizes sizes);

private:
    const Frame& frame_;
    SpriteSizes sizes_;
    std::int32_t margin_;  // blocks start up to this far left of and above the frame
    std::int32_t columns_;
    std::vector<std::uint64_t> hashes_;
    std::vector<bool> known_;
    // The places asked for so far, by size and corner.
    std::unordered_map<std::int64_t, OrientedTiles<std::uint64_t>> sprites_;
};

}  // namespace tessor
