#include "tiles/tile_converter.hpp"

#include "tiles/bitplanes.hpp"
#include "tiles/bitplanes_sse2.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

// Encodes `count` tiles of one tile row, starting at tile column `first`.
// The depth combination is fixed at compile time so that the inner loop has
// no branches. Bytes per tile row of input: 8 at 8 bits, 4 at 4 bits.
// `zeros_present`: the output already reads as zeros, so the zero planes
// 4 to 7 of a 4-bit picture need not be written.
template <bool eight_bit, int plane_pairs, bool zeros_present>
void encode_tiles(const TileRowSpan& span, std::int32_t first, std::int32_t count,
                  std::uint8_t shift, std::uint8_t* out) {
    constexpr std::int64_t input_bytes = eight_bit ? 8 : 4;
    // A 4-bit picture has no pixel bit above plane 3: planes 4 to 7 are zero.
    constexpr int computed_pairs = std::min(plane_pairs, eight_bit ? 4 : 2);
    for (std::int32_t tx = first; tx < first + count;
         ++tx, out += std::ptrdiff_t{16} * plane_pairs) {
        const std::int64_t offset = input_bytes * tx;
#if defined(__SSE2__)
        __m128i row_pairs[4];
        for (std::size_t r = 0; r < 8; r += 2) {
            const std::uint8_t* upper = span.rows[r] + offset;
            const std::uint8_t* lower = span.rows[r + 1] + offset;
            row_pairs[r / 2] = eight_bit ? sse2::load_row_pair_8bpp(upper, lower, shift)
                                         : sse2::load_row_pair_4bpp(upper, lower, shift);
        }
        auto* blocks = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(blocks, sse2::plane_pair_block<0>(row_pairs));
        _mm_storeu_si128(blocks + 1, sse2::plane_pair_block<1>(row_pairs));
        if constexpr (computed_pairs == 4) {
            _mm_storeu_si128(blocks + 2, sse2::plane_pair_block<2>(row_pairs));
            _mm_storeu_si128(blocks + 3, sse2::plane_pair_block<3>(row_pairs));
        }
#else
        for (std::size_t r = 0; r < 8; ++r) {
            const std::uint8_t* pixels = span.rows[r] + offset;
            const PixelRow row = eight_bit ? add_shift_8bpp(load_row_8bpp(pixels), shift)
                                           : add_shift_4bpp(load_row_4bpp(pixels), shift);
            for (int pair = 0; pair < computed_pairs; ++pair) {
                out[16 * pair + 2 * r] = plane_byte(row, 2 * pair);
                out[16 * pair + 2 * r + 1] = plane_byte(row, 2 * pair + 1);
            }
        }
#endif
        if constexpr (computed_pairs < plane_pairs && !zeros_present) {
            std::memset(out + 32, 0, 32);
        }
    }
}

using TileEncoder = void (*)(const TileRowSpan&, std::int32_t, std::int32_t, std::uint8_t,
                             std::uint8_t*);

TileEncoder encoder_for(const BmpImage& image, const ConvertSettings& settings,
                        bool zeros_present) {
    if (image.bits_per_pixel == 8) {
        return settings.color_count == 256 ? encode_tiles<true, 4, false>
                                           : encode_tiles<true, 2, false>;
    }
    if (settings.color_count == 256) {
        return zeros_present ? encode_tiles<false, 4, true> : encode_tiles<false, 4, false>;
    }
    return encode_tiles<false, 2, false>;
}

}  // namespace

TileRowSpan locate_tile_rows(const BmpImage& image, std::int32_t tile_row) {
    const std::int64_t stride = image.bits_per_pixel == 8 ? image.width : image.width / 2;
    const std::uint8_t* pixels = image.file_bytes.data.get() + image.pixel_offset;
    TileRowSpan span;
    for (std::int32_t r = 0; r < 8; ++r) {
        const std::int64_t y = std::int64_t{8} * tile_row + r;
        // Bottom-up files store the picture's last row first.
        const std::int64_t stored_row = image.top_down ? y : image.height - 1 - y;
        span.rows[static_cast<std::size_t>(r)] = pixels + stored_row * stride;
    }
    return span;
}

void convert_tile(const TileRowSpan& rows, std::int32_t tile_column, const BmpImage& image,
                  const ConvertSettings& settings, TileBuffer& tiles) {
    // Only the low bits of the shift matching the input's depth reach a pixel.
    const auto shift = static_cast<std::uint8_t>(settings.color_shift);
    encoder_for(image, settings, false)(rows, tile_column, 1, shift,
                                        tiles.bytes.data.get() + tiles.write_pos);
    tiles.write_pos += static_cast<std::size_t>(settings.color_count == 256 ? 64 : 32);
}

void convert_all_tiles(const BmpImage& image, const ConvertSettings& settings, TileBuffer& tiles) {
    tiles.write_pos = 0;
    const std::int32_t tiles_x = image.width / 8;
    const std::int32_t tiles_y = image.height / 8;
    // A zero-width picture may still claim a billion rows; there is nothing to visit.
    if (tiles_x == 0) return;
    const auto shift = static_cast<std::uint8_t>(settings.color_shift);
    const TileEncoder encode = encoder_for(image, settings, tiles.bytes.zero_filled);
    const std::size_t tile_row_bytes =
        static_cast<std::size_t>(tiles_x) * (settings.color_count == 256 ? 64U : 32U);
    for (std::int32_t ty = 0; ty < tiles_y; ++ty) {
        encode(locate_tile_rows(image, ty), 0, tiles_x, shift,
               tiles.bytes.data.get() + tiles.write_pos);
        tiles.write_pos += tile_row_bytes;
    }
}

}  // namespace tessor
