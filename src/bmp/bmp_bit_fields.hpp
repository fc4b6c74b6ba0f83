// Where the red, green, blue and alpha values lie in each stored pixel of a
// BMP of 16, 24 or 32 bits, and how a value of any width becomes 8 bits.
#pragma once

#include <cstdint>
#include <optional>

namespace tessor {

// One channel's bits in a pixel: `width` bits from bit `shift` up. A width of
// zero means the file has no such channel (only alpha may be missing).
struct ChannelField {
    std::uint32_t shift = 0;
    std::uint32_t width = 0;
    constexpr bool operator==(const ChannelField&) const = default;
};

struct ColorLayout {
    std::uint32_t bytes_per_pixel = 3;  // 2, 3 or 4, stored little-endian
    ChannelField red;
    ChannelField green;
    ChannelField blue;
    ChannelField alpha;  // width 0: every pixel is opaque
    constexpr bool operator==(const ColorLayout&) const = default;
};

// The layout of an uncompressed file: 5-5-5 at 16 bits (bit 15 unused), blue,
// green and red bytes at 24 and 32 bits (the fourth byte of 32 is unused).
ColorLayout plain_color_layout(std::uint32_t bits_per_pixel);

// The layout the masks of a bit-field file give; an alpha mask of 0 means no
// alpha. Nullopt when a colour mask is zero, a mask is not one run of set
// bits, reaches past the pixel's bits, or shares a bit with another mask.
std::optional<ColorLayout> bit_field_layout(std::uint32_t bits_per_pixel, std::uint32_t red_mask,
                                            std::uint32_t green_mask, std::uint32_t blue_mask,
                                            std::uint32_t alpha_mask);

// An n-bit value v (n from 1 to 32) as 8 bits: (v * 255 + (2^n - 1) / 2) / (2^n - 1),
// so that 0 stays 0, the largest value becomes 255 and the rest round to nearest.
std::uint8_t scale_to_8_bits(std::uint32_t value, std::uint32_t width);

}  // namespace tessor
