/*
 * Hashes the pixels a placed sprite covers, read in the order the sprite would show them under a
 * flip. content_hashes runs content_hash once for each Flip value, so element i of its array
 * belongs to the flip whose bits are i.
 */
#include "metasprite/sprite_content.hpp"

namespace tessor {

std::uint64_t content_hash(const Frame& frame, PlacedSprite sprite, SpriteSizes sizes, Flip flip) {
    const std::int32_t side = sizes.side(sprite.large);
    const bool mirror_x = (static_cast<std::uint8_t>(flip) & 1u) != 0;
    const bool mirror_y = (static_cast<std::uint8_t>(flip) & 2u) != 0;
    // FNV-1a over the side and then every pixel word.
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto mix = [&hash](std::uint32_t value) {
        hash ^= value;
        hash *= 0x100000001b3u;
    };
    mix(static_cast<std::uint32_t>(side));
    for (std::int32_t row = 0; row < side; ++row) {
        // The mirror reads the square from its far edge: with side 8 and mirror_y, row 0 takes
        // frame line sprite.y + 7 and row 7 takes sprite.y.
        const std::int32_t y = sprite.y + (mirror_y ? side - 1 - row : row);
        for (std::int32_t column = 0; column < side; ++column) {
            const std::int32_t x = sprite.x + (mirror_x ? side - 1 - column : column);
            mix(frame.at(x, y));
        }
    }
    return hash;
}

std::array<std::uint64_t, 4> content_hashes(const Frame& frame, PlacedSprite sprite,
                                            SpriteSizes sizes) {
    return {content_hash(frame, sprite, sizes, Flip::none),
            content_hash(frame, sprite, sizes, Flip::horizontal),
            content_hash(frame, sprite, sizes, Flip::vertical),
            content_hash(frame, sprite, sizes, Flip::both)};
}

}  // namespace tessor
