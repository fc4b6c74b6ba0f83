/*
 * Describes a frame's 8x8 blocks by hashes of their colours, so that tiles can be compared without
 * their pixels. A sprite becomes four lists of hashes, one for each way of mirroring it.
 * `sprite_tiles` works them out afresh, while `FrameTiles` keeps both the block hashes and the
 * finished lists for one frame; both go through `oriented_tiles`, so they agree.
 */
#include "metasprite/sheet_plan.hpp"

namespace tessor {

// Holds four slots, one per flip, for each corner in the frame widened by a large side all round.
// The frame is kept by reference and must outlive this object.
FrameTiles::FrameTiles(const Frame& frame, SpriteSizes sizes)
    : frame_(frame),
      sizes_(sizes),
      margin_(sizes.large),
      columns_(frame.width + 2 * sizes.large),
      hashes_(static_cast<std::size_t>(columns_) *
                  static_cast<std::size_t>(frame.height + 2 * sizes.large) * 4,
              0),
      known_(hashes_.size(), false) {}

std::uint64_t block_hash(const Frame& frame, std::int32_t x, std::int32_t y, Flip flip) {
    const auto flip_bits = static_cast<unsigned>(flip);
    // FNV-1a over the 64 colour words in the order the flipped block shows them.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::int32_t row = 0; row < 8; ++row) {
        const std::int32_t py = y + ((flip_bits & 2u) != 0 ? 7 - row : row);
        for (std::int32_t column = 0; column < 8; ++column) {
            const std::int32_t px = x + ((flip_bits & 1u) != 0 ? 7 - column : column);
            // Pixels outside the frame read as transparent, so a block over the edge hashes like
            // one with transparent pixels there.
            hash ^= frame.at(px, py);
            hash *= 0x100000001b3u;
        }
    }
    return hash;
}

std::uint64_t FrameTiles::block(std::int32_t x, std::int32_t y, Flip flip) {
    // For a 32-pixel-wide frame and a large side of 16 a row has 64 corners, so corner (0, 0)
    // unflipped is slot (16 * 64 + 16) * 4 = 4160.
    const std::size_t at =
        (static_cast<std::size_t>(y + margin_) * static_cast<std::size_t>(columns_) +
         static_cast<std::size_t>(x + margin_)) *
            4 +
        static_cast<unsigned>(flip);
    // A separate flag is needed because any value, zero included, may be a real hash.
    if (!known_[at]) {
        hashes_[at] = block_hash(frame_, x, y, flip);
        known_[at] = true;
    }
    return hashes_[at];
}

namespace {

template <class Block>
OrientedTiles<std::uint64_t> oriented_tiles(SpriteSizes sizes, PlacedSprite sprite, Block block) {
    const std::int32_t span = sizes.side(sprite.large) / 8;
    OrientedTiles<std::uint64_t> tiles;
    for (unsigned flip = 0; flip < 4; ++flip) {
        tiles[flip].reserve(static_cast<std::size_t>(span) * static_cast<std::size_t>(span));
        for (std::int32_t row = 0; row < span; ++row) {
            for (std::int32_t column = 0; column < span; ++column) {
                // Mirrored as a whole: the tile order flips too.
                const std::int32_t source_column = (flip & 1u) != 0 ? span - 1 - column : column;
                // In a sprite two tiles wide, a horizontal flip lists the right tile first, itself
                // read mirrored.
                const std::int32_t source_row = (flip & 2u) != 0 ? span - 1 - row : row;
                tiles[flip].push_back(block(sprite.x + 8 * source_column, sprite.y + 8 * source_row,
                                            static_cast<Flip>(flip)));
            }
        }
    }
    return tiles;
}

}  // namespace

OrientedTiles<std::uint64_t> sprite_tiles(const Frame& frame, SpriteSizes sizes,
                                          PlacedSprite sprite) {
    return oriented_tiles(sizes, sprite, [&frame](std::int32_t x, std::int32_t y, Flip flip) {
        return block_hash(frame, x, y, flip);
    });
}

const OrientedTiles<std::uint64_t>& FrameTiles::oriented(PlacedSprite sprite) {
    // The corner's index doubled, plus one for a large sprite, so both sizes at a corner have
    // their own key. References handed out stay valid as the map grows, since an unordered_map
    // doesn't move its elements.
    const std::int64_t key =
        ((std::int64_t{sprite.y} + margin_) * columns_ + sprite.x + margin_) * 2 +
        (sprite.large ? 1 : 0);
    auto found = sprites_.find(key);
    if (found == sprites_.end()) {
        found = sprites_
                    .emplace(key, oriented_tiles(sizes_, sprite,
                                                 [this](std::int32_t x, std::int32_t y, Flip flip) {
                                                     return block(x, y, flip);
                                                 }))
                    .first;
    }
    return found->second;
}

// Needs no `FrameTiles`, so the cost can be known before one is built. For sizes 8 and 16 the
// lists at a corner hold 1 and 4 tiles, or 32 and 128 bytes over four flips.
std::int64_t FrameTiles::most_bytes(const Frame& frame, SpriteSizes sizes) {
    const std::int64_t margin = 2 * std::int64_t{sizes.large};
    const std::int64_t corners = (frame.width + margin) * (frame.height + margin);
    // A hash and a bit for each corner and flip, then for each corner and
    // size the sprite's tiles in four orders and the bookkeeping of a map.
    std::int64_t per_corner = 4 * static_cast<std::int64_t>(sizeof(std::uint64_t) + 1);
    for (const std::int32_t side : {sizes.small, sizes.large}) {
        const std::int64_t tiles = std::int64_t{side / 8} * (side / 8);
        per_corner += 4 * tiles * static_cast<std::int64_t>(sizeof(std::uint64_t)) +
                      static_cast<std::int64_t>(sizeof(OrientedTiles<std::uint64_t>)) + 64;
    }
    return corners * per_corner;
}

}  // namespace tessor
