#include "png/png_unfilter.hpp"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define TESSOR_UNFILTER_SSE2 1
#endif

namespace tessor {
namespace {

enum Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// The neighbour closest to left + above - above_left; ties go to the left,
// then to the one above.
inline int paeth_predictor(int left, int above, int above_left) {
    const int to_left = above > above_left ? above - above_left : above_left - above;
    const int to_above = left > above_left ? left - above_left : above_left - left;
    const int sum = left + above - 2 * above_left;
    const int to_above_left = sum < 0 ? -sum : sum;
    if (to_left <= to_above && to_left <= to_above_left) return left;
    return to_above <= to_above_left ? above : above_left;
}

inline std::uint8_t add(std::uint8_t value, int prediction) {
    return static_cast<std::uint8_t>(value + prediction);
}

// Bytes `start` to `size` of a row, one at a time as the filters are defined.
void unfilter_bytes(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                    std::size_t start, std::size_t size, std::size_t step) {
    for (std::size_t i = start; i < size; ++i) {
        const int left = i >= step ? row[i - step] : 0;
        const int up_byte = above[i];
        const int above_left = i >= step ? above[i - step] : 0;
        switch (filter) {
            case sub:
                row[i] = add(row[i], left);
                break;
            case up:
                row[i] = add(row[i], up_byte);
                break;
            case average:
                row[i] = add(row[i], (left + up_byte) / 2);
                break;
            case paeth:
                row[i] = add(row[i], paeth_predictor(left, up_byte, above_left));
                break;
            default:
                break;
        }
    }
}

// Sub, average and Paeth, a byte at a time: each byte waits on the one a
// pixel to its left, so the bytes of one pixel run side by side and each
// left neighbour stays in a register (read back from the row, each would wait
// for its own store). What pixels of one or two bytes are left with, as
// nothing else runs in parallel.
template <std::size_t step>
void unfilter_chains(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                     std::size_t size) {
    std::array<int, step> left{};
    std::array<int, step> above_left{};
    for (std::size_t i = 0; i < size; i += step) {
        for (std::size_t k = 0; k < step && i + k < size; ++k) {
            const int up_byte = above[i + k];
            int prediction = left[k];
            if (filter == average) {
                prediction = (left[k] + up_byte) >> 1;
            } else if (filter == paeth) {
                prediction = paeth_predictor(left[k], up_byte, above_left[k]);
            }
            left[k] = add(row[i + k], prediction);
            row[i + k] = static_cast<std::uint8_t>(left[k]);
            above_left[k] = up_byte;
        }
    }
}

#ifdef TESSOR_UNFILTER_SSE2

void unfilter_up(std::uint8_t* row, const std::uint8_t* above, std::size_t size) {
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
    }
    for (; i < size; ++i)
        row[i] = add(row[i], above[i]);
}

// Sub for pixels of 1, 2, 4 or 8 bytes: a running sum over 16 bytes at once,
// in steps of a pixel, two, four and eight, plus the last pixel before them.
template <std::size_t pixel_bytes>
void unfilter_sub_by_sums(std::uint8_t* row, std::size_t size) {
    std::size_t i = 0;
    __m128i carry = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, pixel_bytes));
        if constexpr (pixel_bytes < 8) x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * pixel_bytes));
        if constexpr (pixel_bytes < 4) x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * pixel_bytes));
        if constexpr (pixel_bytes < 2) x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
        // The block's last pixel, in every pixel's place.
        if constexpr (pixel_bytes == 1) {
            carry = _mm_set1_epi8(static_cast<char>(row[i + 15]));
        } else if constexpr (pixel_bytes == 2) {
            carry = _mm_shufflehi_epi16(_mm_unpackhi_epi64(x, x), 0xFF);
            carry = _mm_shuffle_epi32(carry, 0xFF);
        } else if constexpr (pixel_bytes == 4) {
            carry = _mm_shuffle_epi32(x, 0xFF);
        } else {
            carry = _mm_unpackhi_epi64(x, x);
        }
    }
    for (std::size_t k = i < pixel_bytes ? pixel_bytes : i; k < size; ++k)
        row[k] = add(row[k], row[k - pixel_bytes]);
}

// A pixel of `pixel_bytes` bytes as 16-bit lanes, and back.
template <std::size_t pixel_bytes>
inline __m128i load_pixel(const std::uint8_t* at) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, at, pixel_bytes);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_setzero_si128());
}

template <std::size_t pixel_bytes>
inline void store_pixel(std::uint8_t* at, __m128i lanes) {
    const auto bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
    std::memcpy(at, &bits, pixel_bytes);
}

inline __m128i absolute(__m128i lanes) {
    return _mm_max_epi16(lanes, _mm_sub_epi16(_mm_setzero_si128(), lanes));
}

// `if_set` where `mask` is set, else `if_clear`.
inline __m128i choose(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// Sub, average and Paeth a pixel at a time, all its bytes at once: pixels of
// three bytes or more, where the byte loop would wait on each byte in turn.
template <std::size_t pixel_bytes, std::uint8_t filter>
void unfilter_by_pixels(std::uint8_t* row, const std::uint8_t* above, std::size_t size) {
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    __m128i left = _mm_setzero_si128();
    __m128i above_left = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + pixel_bytes <= size; i += pixel_bytes) {
        const __m128i value = load_pixel<pixel_bytes>(row + i);
        __m128i prediction = left;
        if constexpr (filter == average) {
            prediction = _mm_srli_epi16(_mm_add_epi16(left, load_pixel<pixel_bytes>(above + i)), 1);
        } else if constexpr (filter == paeth) {
            const __m128i up_pixel = load_pixel<pixel_bytes>(above + i);
            const __m128i up_step = _mm_sub_epi16(up_pixel, above_left);
            const __m128i left_step = _mm_sub_epi16(left, above_left);
            const __m128i to_left = absolute(up_step);
            const __m128i to_above = absolute(left_step);
            const __m128i to_above_left = absolute(_mm_add_epi16(up_step, left_step));
            const __m128i not_left = _mm_or_si128(_mm_cmpgt_epi16(to_left, to_above),
                                                  _mm_cmpgt_epi16(to_left, to_above_left));
            const __m128i not_above = _mm_cmpgt_epi16(to_above, to_above_left);
            prediction = choose(not_left, choose(not_above, above_left, up_pixel), left);
            above_left = up_pixel;
        }
        left = _mm_and_si128(_mm_add_epi16(value, prediction), low_byte);
        store_pixel<pixel_bytes>(row + i, left);
    }
    // Rows of whole pixels have no rest; any other is finished byte by byte.
    unfilter_bytes(filter, row, above, i, size, pixel_bytes);
}

template <std::size_t pixel_bytes>
void unfilter_wide(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                   std::size_t size) {
    if (filter == sub) {
        if constexpr (pixel_bytes == 4 || pixel_bytes == 8) {
            unfilter_sub_by_sums<pixel_bytes>(row, size);
        } else {
            unfilter_by_pixels<pixel_bytes, sub>(row, above, size);
        }
    } else if (filter == average) {
        unfilter_by_pixels<pixel_bytes, average>(row, above, size);
    } else {
        unfilter_by_pixels<pixel_bytes, paeth>(row, above, size);
    }
}

#endif

}  // namespace

void unfilter_row_reference(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                            std::size_t size, int pixel_bytes) {
    unfilter_bytes(filter, row, above, 0, size, static_cast<std::size_t>(pixel_bytes));
}

void unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                  std::size_t size, int pixel_bytes) {
    if (filter == none) return;
#ifdef TESSOR_UNFILTER_SSE2
    if (filter == up) return unfilter_up(row, above, size);
    switch (pixel_bytes) {
        case 1:
            if (filter == sub) return unfilter_sub_by_sums<1>(row, size);
            break;
        case 2:
            if (filter == sub) return unfilter_sub_by_sums<2>(row, size);
            break;
        case 3:
            return unfilter_wide<3>(filter, row, above, size);
        case 4:
            return unfilter_wide<4>(filter, row, above, size);
        case 5:
            return unfilter_wide<5>(filter, row, above, size);
        case 6:
            return unfilter_wide<6>(filter, row, above, size);
        case 7:
            return unfilter_wide<7>(filter, row, above, size);
        case 8:
            return unfilter_wide<8>(filter, row, above, size);
        default:
            break;
    }
#endif
    unfilter_row_portable(filter, row, above, size, pixel_bytes);
}

void unfilter_row_portable(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                           std::size_t size, int pixel_bytes) {
    if (filter == none) return;
    if (filter == up) {
        for (std::size_t i = 0; i < size; ++i)
            row[i] = add(row[i], above[i]);
        return;
    }
    switch (pixel_bytes) {
        case 1:
            return unfilter_chains<1>(filter, row, above, size);
        case 2:
            return unfilter_chains<2>(filter, row, above, size);
        case 3:
            return unfilter_chains<3>(filter, row, above, size);
        case 4:
            return unfilter_chains<4>(filter, row, above, size);
        case 5:
            return unfilter_chains<5>(filter, row, above, size);
        case 6:
            return unfilter_chains<6>(filter, row, above, size);
        case 7:
            return unfilter_chains<7>(filter, row, above, size);
        case 8:
            return unfilter_chains<8>(filter, row, above, size);
        default:
            return unfilter_row_reference(filter, row, above, size, pixel_bytes);
    }
}

}  // namespace tessor
