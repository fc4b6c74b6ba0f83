// Word-parallel pieces of the planar encoding. One tile row is held as eight
// pixel values in a 64-bit word, pixel c (counted from the left) in byte c.
#pragma once

#include <cstdint>

namespace tessor {

using PixelRow = std::uint64_t;

constexpr std::uint64_t every_byte(std::uint64_t value) {
    return 0x0101010101010101ULL * value;
}

// Assembled byte by byte so that the host's byte order does not matter;
// compilers turn this into a single load.
inline PixelRow load_row_8bpp(const std::uint8_t* pixels) {
    PixelRow row = 0;
    for (int c = 0; c < 8; ++c)
        row |= PixelRow{pixels[c]} << (8 * c);
    return row;
}

// Four bytes of two pixels each, the left pixel in the high nibble.
inline PixelRow load_row_4bpp(const std::uint8_t* pixels) {
    std::uint64_t bytes = 0;
    for (int k = 0; k < 4; ++k)
        bytes |= std::uint64_t{pixels[k]} << (16 * k);
    // Byte k now sits in the low half of 16-bit lane k; its nibbles become
    // pixels 2k and 2k + 1.
    constexpr std::uint64_t lane_nibble = 0x000F000F000F000FULL;
    const std::uint64_t left = (bytes >> 4) & lane_nibble;
    const std::uint64_t right = bytes & lane_nibble;
    return left | (right << 8);
}

// The inverse of load_row_8bpp: pixel c to byte c.
inline void store_row(PixelRow row, std::uint8_t* pixels) {
    for (int c = 0; c < 8; ++c)
        pixels[c] = static_cast<std::uint8_t>(row >> (8 * c));
}

// Adds `shift` to every byte modulo 256, without carries between the bytes.
constexpr PixelRow add_shift_8bpp(PixelRow row, std::uint8_t shift) {
    const std::uint64_t high_bits = every_byte(0x80);
    const std::uint64_t addend = every_byte(shift);
    return ((row & ~high_bits) + (addend & ~high_bits)) ^ ((row ^ addend) & high_bits);
}

// Bit `plane` of the eight pixels as one byte, the leftmost pixel in bit 7.
// The multiplier moves the bit of byte c to bit 63 - c; no two partial
// products meet, so no carry disturbs the top byte.
constexpr std::uint8_t plane_byte(PixelRow row, int plane) {
    return static_cast<std::uint8_t>((((row >> plane) & every_byte(1)) * 0x8040201008040201ULL) >>
                                     56);
}

}  // namespace tessor
