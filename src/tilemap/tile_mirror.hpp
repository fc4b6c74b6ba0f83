// Mirror images of encoded tiles, computed on the planar bytes themselves so
// that no pixel has to be decoded again. A tile is handled as 64-bit words,
// two per plane pair: rows 0-3 and rows 4-7, each row two bytes (one per plane).
#pragma once

#include "tiles/tile_format.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace tessor {

// Flip bits as a tilemap entry holds them, shifted down: bit 0 horizontal, bit 1 vertical.
// The numbers 0-3 are also the order in which a cell tries the images: as-is, H, V, HV.
enum MirrorFlip : unsigned {
    mirror_none = 0,
    mirror_horizontal = 1,
    mirror_vertical = 2,
    mirror_both = 3,
};

template <std::size_t Words>
using TileWords = std::array<std::uint64_t, Words>;

template <std::size_t Words>
TileWords<Words> load_tile_words(const std::uint8_t* bytes) {
    TileWords<Words> words;
    std::memcpy(words.data(), bytes, sizeof words);
    return words;
}

// Each byte is one row of one plane, its leftmost pixel in the top bit: a
// horizontal mirror reverses the bits of every byte.
constexpr std::uint64_t reverse_bits_of_each_byte(std::uint64_t x) {
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    return x;
}

// The four two-byte rows of a word in reverse order, each row's bytes kept in
// theirs. Reversing the order is the same whichever end the numbering starts
// from, so this holds on either byte order.
constexpr std::uint64_t reverse_rows_of_word(std::uint64_t x) {
    x = (x >> 32) | (x << 32);
    return ((x >> 16) & 0x0000FFFF0000FFFFULL) | ((x & 0x0000FFFF0000FFFFULL) << 16);
}

template <std::size_t Words>
constexpr TileWords<Words> mirror_horizontally(const TileWords<Words>& tile) {
    TileWords<Words> out{};
    for (std::size_t i = 0; i < Words; ++i)
        out[i] = reverse_bits_of_each_byte(tile[i]);
    return out;
}

// Row r of every plane pair trades places with row 7 - r.
template <std::size_t Words>
constexpr TileWords<Words> mirror_vertically(const TileWords<Words>& tile) {
    static_assert(Words % 2 == 0, "two words a plane pair");
    TileWords<Words> out{};
    for (std::size_t pair = 0; pair < Words; pair += 2) {
        out[pair] = reverse_rows_of_word(tile[pair + 1]);
        out[pair + 1] = reverse_rows_of_word(tile[pair]);
    }
    return out;
}

// Indexed by MirrorFlip.
template <std::size_t Words>
using MirrorImages = std::array<TileWords<Words>, 4>;

template <std::size_t Words>
constexpr MirrorImages<Words> mirror_images(const TileWords<Words>& tile) {
    const TileWords<Words> horizontal = mirror_horizontally(tile);
    return {tile, horizontal, mirror_vertically(tile), mirror_vertically(horizontal)};
}

// The same on bytes, for any planar format: `out` gets `tile` mirrored as
// `flip` says. Both hold format.bytes_per_tile() bytes.
void mirror_tile(std::span<const std::uint8_t> tile, const TileFormat& format, unsigned flip,
                 std::span<std::uint8_t> out);

}  // namespace tessor
