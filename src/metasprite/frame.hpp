// One frame of a character: a small picture of 15-bit colour words, some of
// its pixels transparent, and the two sprite sizes the console is set to.
#pragma once

#include <cstdint>
#include <vector>

namespace tessor {

// Colour words use 15 bits; the sixteenth marks a pixel that is not drawn.
inline constexpr std::uint16_t transparent_pixel = 0x8000;

// Width and height are multiples of 8, at most 128; pixels in reading order.
struct Frame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint16_t> pixels;

    // Outside the frame a sprite shows transparency.
    [[nodiscard]] std::uint16_t at(std::int32_t x, std::int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return transparent_pixel;
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

inline bool is_opaque(std::uint16_t pixel) {
    return pixel != transparent_pixel;
}

inline constexpr std::int32_t max_frame_side = 128;

// The pair OBSEL selects: 8/16, 8/32, 8/64, 16/32, 16/64 or 32/64 pixels.
struct SpriteSizes {
    std::int32_t small = 8;
    std::int32_t large = 16;

    [[nodiscard]] std::int32_t side(bool large_sprite) const {
        return large_sprite ? large : small;
    }
    bool operator==(const SpriteSizes&) const = default;
};

// A sprite of the frame: its top-left corner in frame pixels (it may start
// above or left of the frame) and which of the two sizes it has.
struct PlacedSprite {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool large = false;
    bool operator==(const PlacedSprite&) const = default;
};

}  // namespace tessor
