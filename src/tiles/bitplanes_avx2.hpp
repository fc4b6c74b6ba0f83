// The planar encoding with AVX2, chosen at run time on processors that have
// it. Four pixel rows share one register, so one _mm256_movemask_epi8 yields
// one bitplane of four rows. Everything here is compiled for AVX2 through the
// target attribute; callers check the processor first.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSOR_HAS_AVX2_KERNEL 1

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#define TESSOR_AVX2 __attribute__((target("avx2")))

namespace tessor::avx2 {

// Rows are held in the order upper0, upper2, upper1, upper3 (64 bits each), so
// that unpacking the two 128-bit lanes later puts two consecutive rows next
// to each other. Within a row the pixels run right to left, because movemask
// puts byte i into bit i and the leftmost pixel belongs in bit 7.
TESSOR_AVX2 inline __m256i reverse_rows(__m256i rows) {
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    return _mm256_shuffle_epi8(rows, reverse);
}

// Rows r to r + 3 of a tile, 8 bits per pixel, shifted.
TESSOR_AVX2 inline __m256i load_rows_8bpp(const std::uint8_t* const* rows, std::int64_t offset,
                                          std::uint8_t shift) {
    const __m128i first =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[0] + offset)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[2] + offset)));
    const __m128i second =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[1] + offset)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[3] + offset)));
    const __m256i pixels =
        reverse_rows(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1));
    // Bytes wrap modulo 256 on their own.
    return _mm256_add_epi8(pixels, _mm256_set1_epi8(static_cast<char>(shift)));
}

TESSOR_AVX2 inline std::uint32_t load_u32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

TESSOR_AVX2 inline std::uint64_t load_u64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, 8);
    return value;
}

// Rows r to r + 3 of a tile, 4 bits per pixel (left pixel in the high nibble), shifted.
TESSOR_AVX2 inline __m256i load_rows_4bpp(const std::uint8_t* const* rows, std::int64_t offset,
                                          std::uint8_t shift) {
    const __m128i bytes = _mm_setr_epi32(
        static_cast<int>(load_u32(rows[0] + offset)), static_cast<int>(load_u32(rows[2] + offset)),
        static_cast<int>(load_u32(rows[1] + offset)), static_cast<int>(load_u32(rows[3] + offset)));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i left = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i right = _mm_and_si128(bytes, nibble);
    const __m256i pixels = reverse_rows(_mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_unpacklo_epi8(left, right)), _mm_unpackhi_epi8(left, right), 1));
    // The shifted values wrap modulo 256, as at 8 bits per pixel.
    return _mm256_add_epi8(pixels, _mm256_set1_epi8(static_cast<char>(shift)));
}

// Rows r to r + 3 of a Mode 7 tile from 8-bit pixels: 32 bytes, left to right.
TESSOR_AVX2 inline void store_linear_rows_8bpp(const std::uint8_t* const* rows, std::int64_t offset,
                                               std::uint8_t shift, std::uint8_t* out) {
    const __m256i pixels = _mm256_setr_epi64x(static_cast<long long>(load_u64(rows[0] + offset)),
                                              static_cast<long long>(load_u64(rows[1] + offset)),
                                              static_cast<long long>(load_u64(rows[2] + offset)),
                                              static_cast<long long>(load_u64(rows[3] + offset)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_add_epi8(pixels, _mm256_set1_epi8(static_cast<char>(shift))));
}

// A whole Mode 7 tile from 4-bit pixels: the eight rows' 32 bytes of nibbles
// in one register, rows 0-3 in the low lane and 4-7 in the high one.
TESSOR_AVX2 inline void store_linear_tile_4bpp(const std::uint8_t* const* rows, std::int64_t offset,
                                               std::uint8_t shift, std::uint8_t* out) {
    const __m256i bytes = _mm256_setr_epi32(
        static_cast<int>(load_u32(rows[0] + offset)), static_cast<int>(load_u32(rows[1] + offset)),
        static_cast<int>(load_u32(rows[2] + offset)), static_cast<int>(load_u32(rows[3] + offset)),
        static_cast<int>(load_u32(rows[4] + offset)), static_cast<int>(load_u32(rows[5] + offset)),
        static_cast<int>(load_u32(rows[6] + offset)), static_cast<int>(load_u32(rows[7] + offset)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i left = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i right = _mm256_and_si256(bytes, nibble);
    const __m256i add = _mm256_set1_epi8(static_cast<char>(shift));
    // Within each lane: unpacklo gives the first two rows, unpackhi the next two.
    const __m256i first = _mm256_add_epi8(_mm256_unpacklo_epi8(left, right), add);
    const __m256i second = _mm256_add_epi8(_mm256_unpackhi_epi8(left, right), add);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(first, second, 0x31));
}

// Planes 2p and 2p + 1 of four rows: the eight bytes the tile holds for them.
template <int pair>
TESSOR_AVX2 inline std::uint64_t plane_pair_of_rows(__m256i rows) {
    const __m256i low_plane = _mm256_slli_epi16(rows, 7 - 2 * pair);
    const __m256i high_plane = _mm256_slli_epi16(rows, 6 - 2 * pair);
    const auto first = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_unpacklo_epi64(low_plane, high_plane)));
    const auto second = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_unpackhi_epi64(low_plane, high_plane)));
    return first | (std::uint64_t{second} << 32);
}

// The 16 bytes of planes 2p and 2p + 1 for all eight rows of a tile.
template <int pair>
TESSOR_AVX2 inline void store_plane_pair(__m256i upper_rows, __m256i lower_rows,
                                         std::uint8_t* tile) {
    const std::uint64_t upper = plane_pair_of_rows<pair>(upper_rows);
    const std::uint64_t lower = plane_pair_of_rows<pair>(lower_rows);
    constexpr std::ptrdiff_t start = std::ptrdiff_t{16} * pair;
    std::memcpy(tile + start, &upper, 8);
    std::memcpy(tile + start + 8, &lower, 8);
}

}  // namespace tessor::avx2

#endif
