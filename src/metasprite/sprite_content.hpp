// What a placed sprite shows, as hashes of its pixels in each of the four
// orientations: the cover uses them to prefer sprites the sheet already
// holds (as they are or mirrored). The sheet compares exact pixels.
#pragma once

#include "metasprite/frame.hpp"

#include <array>
#include <cstdint>
#include <unordered_set>

namespace tessor {

enum class Flip : std::uint8_t { none = 0, horizontal = 1, vertical = 2, both = 3 };

// The frame's pixels under the sprite, read as the sprite would show them
// flipped by `flip`, hashed together with the sprite's side.
std::uint64_t content_hash(const Frame& frame, PlacedSprite sprite, SpriteSizes sizes, Flip flip);

std::array<std::uint64_t, 4> content_hashes(const Frame& frame, PlacedSprite sprite,
                                            SpriteSizes sizes);

// The sprites of the frames covered so far, in every orientation.
struct KnownSprites {
    std::unordered_set<std::uint64_t> hashes;

    void add(const Frame& frame, PlacedSprite sprite, SpriteSizes sizes) {
        for (const std::uint64_t hash : content_hashes(frame, sprite, sizes))
            hashes.insert(hash);
    }
    [[nodiscard]] bool contains(std::uint64_t hash) const { return hashes.count(hash) != 0; }
};

}  // namespace tessor
