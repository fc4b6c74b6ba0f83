#include "bmp/bmp_color_rows.hpp"

#include "core/cpu_features.hpp"
#include "core/picture.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// SSSE3 is compiled through the target attribute and used only where the
// processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSOR_HAS_SSSE3_ROWS 1
#include <tmmintrin.h>
#define TESSOR_SSSE3 __attribute__((target("ssse3")))
#endif

namespace tessor {
namespace {

// Wider fields would need tables of more than 64 KiB each.
constexpr std::uint32_t widest_tabled_field = 16;

constexpr ChannelField byte_at(std::uint32_t shift) {
    return {shift, 8};
}

std::uint8_t opacity(std::uint8_t alpha) {
    // Alpha below half is transparent.
    return alpha >= 128 ? ColorPicture::opaque : ColorPicture::transparent;
}

ChannelTable channel_table(const ChannelField& field, bool alpha) {
    ChannelTable table;
    table.alpha = alpha;
    if (field.width == 0) {
        // No alpha in the file: the one value, 0, is opaque.
        table.values = {ColorPicture::opaque};
        return table;
    }
    table.shift = field.shift;
    table.width = field.width;
    table.mask = static_cast<std::uint32_t>((std::uint64_t{1} << field.width) - 1);
    if (field.width <= widest_tabled_field) {
        table.values.resize(std::size_t{1} << field.width);
        for (std::uint32_t value = 0; value <= table.mask; ++value) {
            const std::uint8_t scaled = scale_to_8_bits(value, field.width);
            table.values[value] = alpha ? opacity(scaled) : scaled;
        }
    }
    return table;
}

std::uint32_t channel_value(const ChannelTable& table, std::uint32_t pixel) {
    const std::uint32_t value = (pixel >> table.shift) & table.mask;
    if (!table.values.empty()) return table.values[value];
    const std::uint8_t scaled = scale_to_8_bits(value, table.width);
    return table.alpha ? opacity(scaled) : scaled;
}

constexpr std::uint32_t byte_swap(std::uint32_t value) {
    return value >> 24 | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | value << 24;
}

// Little-endian words of N bytes, copied whole (byte-by-byte assembly is not
// merged into single loads and stores by every compiler) and swapped on a
// big-endian host.
template <std::uint32_t N>
std::uint32_t load_le(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes, N);
    } else {
        for (std::uint32_t i = 0; i < N; ++i)
            value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

void store_le32(std::uint8_t* bytes, std::uint32_t value) {
    if constexpr (std::endian::native != std::endian::little) value = byte_swap(value);
    std::memcpy(bytes, &value, 4);
}

// Red, green, blue and alpha as one little-endian word: the four bytes in
// memory order.
constexpr std::uint32_t rgba_word(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                  std::uint32_t alpha) {
    return red | green << 8 | blue << 16 | alpha << 24;
}

constexpr std::uint32_t opaque_word = std::uint32_t{ColorPicture::opaque} << 24;

// Blue, green and red in the low three bytes of `stored` as red, green, blue:
// shifted up, the bytes read 0 B G R, which swapped are R G B 0.
constexpr std::uint32_t red_first(std::uint32_t stored) {
    return byte_swap(stored << 8);
}

template <std::uint32_t N>
void convert_fields(const ColorConversion& conversion, const std::uint8_t* stored,
                    std::int64_t width, std::uint8_t* rgba) {
    const auto& [red, green, blue, alpha] = conversion.channels;
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t pixel = load_le<N>(stored + N * x);
        store_le32(rgba + 4 * x,
                   rgba_word(channel_value(red, pixel), channel_value(green, pixel),
                             channel_value(blue, pixel), channel_value(alpha, pixel)));
    }
}

void convert_whole16(const std::uint32_t* words, const std::uint8_t* stored, std::int64_t width,
                     std::uint8_t* rgba) {
    for (std::int64_t x = 0; x < width; ++x)
        store_le32(rgba + 4 * x, words[load_le<2>(stored + 2 * x)]);
}

// The 24-bit kernels convert four pixels a step from the 16 bytes at 3x, of
// which they use 12. They stop while those 16 still lie inside the row (the
// last row may end the file) and return where they stopped.
#if defined(__SSE2__)
std::int64_t convert_bgr24_sse2(const std::uint8_t* stored, std::int64_t width,
                                std::uint8_t* rgba) {
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    const __m128i middle_byte = _mm_set1_epi32(0xFF00);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque_word));
    std::int64_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 3 * x));
        // Each pixel's three bytes to the bottom of a word of its own.
        const __m128i pixels = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3)),
            _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9)));
        const __m128i red = _mm_and_si128(_mm_srli_epi32(pixels, 16), low_byte);
        const __m128i green = _mm_and_si128(pixels, middle_byte);
        const __m128i blue = _mm_slli_epi32(_mm_and_si128(pixels, low_byte), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x),
                         _mm_or_si128(_mm_or_si128(red, green), _mm_or_si128(blue, alpha)));
    }
    return x;
}
#endif

#if defined(TESSOR_HAS_SSSE3_ROWS)
TESSOR_SSSE3 std::int64_t convert_bgr24_ssse3(const std::uint8_t* stored, std::int64_t width,
                                              std::uint8_t* rgba) {
    // Red, green and blue of each pixel into its word; -1 clears the alpha byte.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque_word));
    std::int64_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, order), alpha));
    }
    return x;
}
#endif

void convert_bgr24(RowKernel kernel, const std::uint8_t* stored, std::int64_t width,
                   std::uint8_t* rgba) {
    std::int64_t x = 0;
#if defined(TESSOR_HAS_SSSE3_ROWS)
    if (kernel == RowKernel::ssse3) x = convert_bgr24_ssse3(stored, width, rgba);
#endif
#if defined(__SSE2__)
    if (kernel == RowKernel::sse2) x = convert_bgr24_sse2(stored, width, rgba);
#endif
    static_cast<void>(kernel);
    // Four bytes read for three, but never the last pixel's.
    for (; x + 1 < width; ++x)
        store_le32(rgba + 4 * x, red_first(load_le<4>(stored + 3 * x)) | opaque_word);
    if (x < width) store_le32(rgba + 4 * x, red_first(load_le<3>(stored + 3 * x)) | opaque_word);
}

// Blue, green, red and a byte that is unused (bgrx) or alpha (bgra).
template <bool Alpha>
void convert_bgr32(const std::uint8_t* stored, std::int64_t width, std::uint8_t* rgba) {
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t pixel = load_le<4>(stored + 4 * x);
        // Alpha from 128 on is opaque: its top bit spread over the byte.
        const std::uint32_t alpha = Alpha ? (pixel >> 31) * 0xFF000000U : opaque_word;
        store_le32(rgba + 4 * x, red_first(pixel) | alpha);
    }
}

}  // namespace

bool row_kernel_available(RowKernel kernel) {
    if (kernel == RowKernel::sse2) return sse2_built;
    if (kernel == RowKernel::ssse3) {
#if defined(TESSOR_HAS_SSSE3_ROWS)
        return cpu_has_ssse3();
#else
        return false;
#endif
    }
    return kernel == RowKernel::portable;
}

RowKernel fastest_row_kernel() {
    if (row_kernel_available(RowKernel::ssse3)) return RowKernel::ssse3;
    if (row_kernel_available(RowKernel::sse2)) return RowKernel::sse2;
    return RowKernel::portable;
}

ColorConversion color_conversion(const ColorLayout& layout, RowKernel kernel) {
    ColorConversion conversion;
    conversion.kernel = row_kernel_available(kernel) ? kernel : RowKernel::portable;
    conversion.bytes_per_pixel = layout.bytes_per_pixel;
    conversion.channels = {channel_table(layout.red, false), channel_table(layout.green, false),
                           channel_table(layout.blue, false), channel_table(layout.alpha, true)};
    const bool bgr =
        layout.red == byte_at(16) && layout.green == byte_at(8) && layout.blue == byte_at(0);
    if (layout.bytes_per_pixel == 2) {
        // 64 Ki words: one lookup a pixel instead of four.
        conversion.kind = ColorConversion::Kind::whole16;
        conversion.words.resize(std::size_t{1} << 16);
        const auto& [red, green, blue, alpha] = conversion.channels;
        for (std::uint32_t pixel = 0; pixel < conversion.words.size(); ++pixel) {
            conversion.words[pixel] =
                rgba_word(channel_value(red, pixel), channel_value(green, pixel),
                          channel_value(blue, pixel), channel_value(alpha, pixel));
        }
    } else if (bgr && layout.bytes_per_pixel == 3) {
        conversion.kind = ColorConversion::Kind::bgr24;
    } else if (bgr && layout.bytes_per_pixel == 4 && layout.alpha.width == 0) {
        conversion.kind = ColorConversion::Kind::bgrx32;
    } else if (bgr && layout.bytes_per_pixel == 4 && layout.alpha == byte_at(24)) {
        conversion.kind = ColorConversion::Kind::bgra32;
    }
    return conversion;
}

void convert_color_row(const ColorConversion& conversion, const std::uint8_t* stored,
                       std::int64_t width, std::uint8_t* rgba) {
    switch (conversion.kind) {
        case ColorConversion::Kind::bgr24:
            return convert_bgr24(conversion.kernel, stored, width, rgba);
        case ColorConversion::Kind::bgrx32:
            return convert_bgr32<false>(stored, width, rgba);
        case ColorConversion::Kind::bgra32:
            return convert_bgr32<true>(stored, width, rgba);
        case ColorConversion::Kind::whole16:
            return convert_whole16(conversion.words.data(), stored, width, rgba);
        case ColorConversion::Kind::fields:
            break;
    }
    if (conversion.bytes_per_pixel == 3) return convert_fields<3>(conversion, stored, width, rgba);
    convert_fields<4>(conversion, stored, width, rgba);
}

}  // namespace tessor
