/*
 * Tiles are encoded and decoded one bit at a time through two shared index helpers, which keep
 * both directions on the same layout. tile_pixels cuts one 8x8 block out of the picture and adds
 * the shift, encode_tile spreads those values over bitplanes, and decode_tile gathers them again.
 * A round trip gives back the low format.planes bits of each pixel.
 */
#include "tiles/reference_codec.hpp"

namespace tessor {
namespace {

// Plane 3 of row 5 lands at 16 * 1 + 2 * 5 + 1 = byte 27.
std::size_t plane_byte_offset(std::size_t plane, std::size_t row) {
    return 16 * (plane / 2) + 2 * row + plane % 2;
}

std::size_t pixel_index(std::size_t row, std::size_t column) {
    return 8 * row + column;
}

}  // namespace

TilePixels tile_pixels(const IndexedPicture& picture, std::int32_t column, std::int32_t row,
                       std::uint8_t shift) {
    TilePixels pixels{};
    for (std::size_t r = 0; r < 8; ++r) {
        const std::uint8_t* stored =
            picture.row(std::int64_t{8} * row + static_cast<std::int64_t>(r));
        for (std::size_t c = 0; c < 8; ++c) {
            const std::size_t x = 8 * static_cast<std::size_t>(column) + c;
            // Two pixels a byte at 4 bits: the left one in the high nibble.
            const int value = picture.bits_per_pixel == 8
                                  ? stored[x]
                                  : (stored[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
            // The cast wraps the sum: 250 raised by 10 is stored as 4.
            pixels[pixel_index(r, c)] = static_cast<std::uint8_t>(value + shift);
        }
    }
    return pixels;
}

void encode_tile(const TilePixels& pixels, const TileFormat& format, std::span<std::uint8_t> out) {
    const auto planes = static_cast<std::size_t>(format.planes);
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::size_t r = 0; r < 8; ++r) {
            unsigned byte = 0;
            for (std::size_t c = 0; c < 8; ++c) {
                const unsigned value = pixels[pixel_index(r, c)];
                // A 5 in column 0 sets bit 7 in planes 0 and 2; with two planes, plane 2 is not
                // visited and the value shrinks to 1.
                byte |= ((value >> plane) & 1U) << (7 - c);
            }
            out[plane_byte_offset(plane, r)] = static_cast<std::uint8_t>(byte);
        }
    }
}

TilePixels decode_tile(std::span<const std::uint8_t> tile, const TileFormat& format) {
    TilePixels pixels{};
    const auto planes = static_cast<std::size_t>(format.planes);
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::size_t r = 0; r < 8; ++r) {
            const unsigned byte = tile[plane_byte_offset(plane, r)];
            for (std::size_t c = 0; c < 8; ++c) {
                auto& pixel = pixels[pixel_index(r, c)];
                // Each plane adds one bit by OR, so the pixels must start at zero.
                pixel = static_cast<std::uint8_t>(pixel | (((byte >> (7 - c)) & 1U) << plane));
            }
        }
    }
    return pixels;
}

}  // namespace tessor
