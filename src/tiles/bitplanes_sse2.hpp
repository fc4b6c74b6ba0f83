// The planar encoding with SSE2, which every x86-64 processor has. Two pixel
// rows share one register; _mm_movemask_epi8 gathers the top bit of all 16
// bytes at once, so one instruction yields one bitplane of two rows.
#pragma once

#if defined(__SSE2__)

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace tessor::sse2 {

// movemask puts byte i into bit i, but the leftmost pixel belongs in bit 7:
// the pixels of each row are therefore held right to left.
inline __m128i load_row_pair_8bpp(const std::uint8_t* upper, const std::uint8_t* lower,
                                  std::uint8_t shift) {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::memcpy(&first, upper, 8);
    std::memcpy(&second, lower, 8);
    const __m128i pixels = _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(second)),
                                          static_cast<long long>(__builtin_bswap64(first)));
    // Bytes wrap modulo 256 on their own.
    return _mm_add_epi8(pixels, _mm_set1_epi8(static_cast<char>(shift)));
}

inline __m128i load_row_pair_4bpp(const std::uint8_t* upper, const std::uint8_t* lower,
                                  std::uint8_t shift) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::memcpy(&first, upper, 4);
    std::memcpy(&second, lower, 4);
    const std::uint64_t reversed =
        (std::uint64_t{__builtin_bswap32(second)} << 32) | __builtin_bswap32(first);
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(reversed));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // With the bytes reversed, each low nibble (the right pixel) comes first.
    const __m128i left = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i right = _mm_and_si128(bytes, nibble);
    const __m128i pixels = _mm_unpacklo_epi8(right, left);
    // The shifted values wrap modulo 256, as at 8 bits per pixel.
    return _mm_add_epi8(pixels, _mm_set1_epi8(static_cast<char>(shift)));
}

// Two rows of Mode 7 pixels, left to right, upper row first, shifted.
inline __m128i load_linear_rows_8bpp(const std::uint8_t* upper, const std::uint8_t* lower,
                                     std::uint8_t shift) {
    const __m128i pixels =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower)));
    return _mm_add_epi8(pixels, _mm_set1_epi8(static_cast<char>(shift)));
}

inline __m128i load_linear_rows_4bpp(const std::uint8_t* upper, const std::uint8_t* lower,
                                     std::uint8_t shift) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::memcpy(&first, upper, 4);
    std::memcpy(&second, lower, 4);
    const __m128i bytes = _mm_cvtsi64_si128(
        static_cast<long long>((std::uint64_t{second} << 32) | std::uint64_t{first}));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // The left pixel of each byte is its high nibble.
    const __m128i left = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i right = _mm_and_si128(bytes, nibble);
    return _mm_add_epi8(_mm_unpacklo_epi8(left, right), _mm_set1_epi8(static_cast<char>(shift)));
}

// Planes 2p and 2p + 1 of two rows, as the four bytes the tile holds for them:
// the upper row's low-plane and high-plane bytes, then the lower row's.
template <int pair>
inline std::uint32_t plane_pair_of_rows(__m128i rows) {
    const __m128i low_plane = _mm_slli_epi16(rows, 7 - 2 * pair);
    const __m128i high_plane = _mm_slli_epi16(rows, 6 - 2 * pair);
    const auto upper =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi64(low_plane, high_plane)));
    const auto lower =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi64(low_plane, high_plane)));
    return upper | (lower << 16);
}

// The 16 bytes of planes 2p and 2p + 1 for all eight rows of a tile.
template <int pair>
inline __m128i plane_pair_block(const __m128i (&row_pairs)[4]) {
    return _mm_set_epi32(static_cast<int>(plane_pair_of_rows<pair>(row_pairs[3])),
                         static_cast<int>(plane_pair_of_rows<pair>(row_pairs[2])),
                         static_cast<int>(plane_pair_of_rows<pair>(row_pairs[1])),
                         static_cast<int>(plane_pair_of_rows<pair>(row_pairs[0])));
}

}  // namespace tessor::sse2

#endif
