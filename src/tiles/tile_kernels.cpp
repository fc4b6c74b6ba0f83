/*
 * Chooses, at run time, one function that encodes a row of tiles, from a set of templates
 * specialised at compile time. tile_row_encoder checks that the kernel can run and selects its
 * struct, pick_encoder fixes the input depth, and pick_for_input fixes the layout and the number
 * of planes to compute. The resulting loop calls the struct's encode_tile or encode_linear_tile
 * once per tile. The structs share these two signatures, so a new kernel needs only both functions
 * and its cases in the availability check and the switch.
 */
#include "tiles/tile_kernels.hpp"

#include "core/cpu_features.hpp"
#include "tiles/bitplanes.hpp"
#include "tiles/bitplanes_avx2.hpp"
#include "tiles/bitplanes_sse2.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

// Input bytes per tile row are 8 at 8 bits per pixel and 4 at 4 bits.
constexpr std::int64_t input_bytes(bool eight_bit) {
    // Tile 3 of a row therefore starts at byte 24 or byte 12 of each pixel row.
    return eight_bit ? 8 : 4;
}

// Each kernel encodes one tile: the `pairs` plane pairs that can hold a pixel
// bit, from the eight rows at `offset`, into the tile at `out`.
struct PortableTiles {
    template <bool eight_bit, int pairs>
    static void encode_tile(const std::uint8_t* const* rows, std::int64_t offset,
                            std::uint8_t shift, std::uint8_t* out) {
        for (std::size_t r = 0; r < 8; ++r) {
            const std::uint8_t* pixels = rows[r] + offset;
            // The shift is added before the planes are split, since a carry can change several of
            // them: 7 + 1 turns bits 0 to 2 off and bit 3 on.
            const PixelRow row =
                add_shift_8bpp(eight_bit ? load_row_8bpp(pixels) : load_row_4bpp(pixels), shift);
            for (int pair = 0; pair < pairs; ++pair) {
                // Each pair owns 16 bytes, two for each of the eight rows. Row 3 of pair 1 goes to
                // bytes 22 and 23.
                std::uint8_t* plane_rows = out + std::ptrdiff_t{16} * pair;
                plane_rows[2 * r] = plane_byte(row, 2 * pair);
                plane_rows[2 * r + 1] = plane_byte(row, 2 * pair + 1);
            }
        }
    }

    // Mode 7: the shifted pixel values themselves, row after row.
    template <bool eight_bit>
    static void encode_linear_tile(const std::uint8_t* const* rows, std::int64_t offset,
                                   std::uint8_t shift, std::uint8_t* out) {
        for (std::size_t r = 0; r < 8; ++r) {
            const std::uint8_t* pixels = rows[r] + offset;
            const PixelRow row =
                add_shift_8bpp(eight_bit ? load_row_8bpp(pixels) : load_row_4bpp(pixels), shift);
            store_row(row, out + 8 * r);
        }
    }
};

#if defined(__SSE2__)
// Works on two pixel rows at once: 16 pixels fill one register, so four registers hold the tile.
struct Sse2Tiles {
    template <bool eight_bit, int pairs>
    static void encode_tile(const std::uint8_t* const* rows, std::int64_t offset,
                            std::uint8_t shift, std::uint8_t* out) {
        __m128i row_pairs[4];
        for (std::size_t r = 0; r < 8; r += 2) {
            const std::uint8_t* upper = rows[r] + offset;
            const std::uint8_t* lower = rows[r + 1] + offset;
            // Entry i holds rows 2i and 2i + 1, already shifted. Every plane pair is then taken
            // from these same four registers.
            row_pairs[r / 2] = eight_bit ? sse2::load_row_pair_8bpp(upper, lower, shift)
                                         : sse2::load_row_pair_4bpp(upper, lower, shift);
        }
        // One block is the 16 bytes of one plane pair, so block k starts at byte 16k. The stores
        // are unaligned, which lets `out` be any address.
        auto* blocks = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(blocks, sse2::plane_pair_block<0>(row_pairs));
        // pairs is 1, 2 or 4. Blocks beyond it are left untouched here; encode_tile_row deals with
        // them.
        if constexpr (pairs >= 2)
            _mm_storeu_si128(blocks + 1, sse2::plane_pair_block<1>(row_pairs));
        if constexpr (pairs == 4) {
            _mm_storeu_si128(blocks + 2, sse2::plane_pair_block<2>(row_pairs));
            _mm_storeu_si128(blocks + 3, sse2::plane_pair_block<3>(row_pairs));
        }
    }

    template <bool eight_bit>
    static void encode_linear_tile(const std::uint8_t* const* rows, std::int64_t offset,
                                   std::uint8_t shift, std::uint8_t* out) {
        auto* blocks = reinterpret_cast<__m128i*>(out);
        for (std::size_t r = 0; r < 8; r += 2) {
            const std::uint8_t* upper = rows[r] + offset;
            const std::uint8_t* lower = rows[r + 1] + offset;
            // Rows r and r + 1 take 16 bytes from byte 8r, which is block r / 2.
            _mm_storeu_si128(blocks + r / 2,
                             eight_bit ? sse2::load_linear_rows_8bpp(upper, lower, shift)
                                       : sse2::load_linear_rows_4bpp(upper, lower, shift));
        }
    }
};
#endif

#if defined(TESSOR_HAS_AVX2_KERNEL)
// Holds the tile in two registers of 32 pixels, rows 0 to 3 and rows 4 to 7, and draws each plane
// pair from both.
struct Avx2Tiles {
    template <bool eight_bit, int pairs>
    TESSOR_AVX2 static void encode_tile(const std::uint8_t* const* rows, std::int64_t offset,
                                        std::uint8_t shift, std::uint8_t* out) {
        const __m256i upper = eight_bit ? avx2::load_rows_8bpp(rows, offset, shift)
                                        : avx2::load_rows_4bpp(rows, offset, shift);
        // rows + 4 moves along the array of row pointers, not along the pixels; the offset within
        // each row stays the same.
        const __m256i lower = eight_bit ? avx2::load_rows_8bpp(rows + 4, offset, shift)
                                        : avx2::load_rows_4bpp(rows + 4, offset, shift);
        avx2::store_plane_pair<0>(upper, lower, out);
        if constexpr (pairs >= 2) avx2::store_plane_pair<1>(upper, lower, out);
        if constexpr (pairs == 4) {
            avx2::store_plane_pair<2>(upper, lower, out);
            avx2::store_plane_pair<3>(upper, lower, out);
        }
    }

    template <bool eight_bit>
    TESSOR_AVX2 static void encode_linear_tile(const std::uint8_t* const* rows, std::int64_t offset,
                                               std::uint8_t shift, std::uint8_t* out) {
        if constexpr (eight_bit) {
            avx2::store_linear_rows_8bpp(rows, offset, shift, out);
            // The first four rows fill 4 * 8 = 32 bytes, so the lower half starts there.
            avx2::store_linear_rows_8bpp(rows + 4, offset, shift, out + 32);
        } else {
            // At 4 bits the whole tile is only 32 input bytes, so one call handles all eight rows.
            avx2::store_linear_tile_4bpp(rows, offset, shift, out);
        }
    }
};
#endif

// One loop over the tiles of a tile row for every kernel, with the shape
// fixed at compile time so that its body has no branches. `pairs` plane pairs
// are computed, the rest of the `plane_pairs` are zero.
template <class Tiles, bool eight_bit, int plane_pairs, int pairs, bool zeros_present>
void encode_tile_row(const TileRowSpan& span, std::int32_t count, std::uint8_t shift,
                     std::uint8_t* out) {
    // The step covers the full tile even when fewer pairs are computed: 64 bytes for four plane
    // pairs, of which two may be skipped.
    for (std::int32_t tx = 0; tx < count; ++tx, out += std::ptrdiff_t{16} * plane_pairs) {
        Tiles::template encode_tile<eight_bit, pairs>(span.rows.data(), input_bytes(eight_bit) * tx,
                                                      shift, out);
        // With 2 of 4 pairs computed, bytes 32 to 63 of the tile are cleared. If zeros_present is
        // set they are not written at all, so the caller's promise about the memory must be true.
        if constexpr (pairs < plane_pairs && !zeros_present) {
            constexpr std::size_t zero_bytes = std::size_t{16} * (plane_pairs - pairs);
            std::memset(out + std::ptrdiff_t{16} * pairs, 0, zero_bytes);
        }
    }
}

// The same loop for Mode 7 tiles, 64 bytes each.
template <class Tiles, bool eight_bit>
void encode_linear_tile_row(const TileRowSpan& span, std::int32_t count, std::uint8_t shift,
                            std::uint8_t* out) {
    for (std::int32_t tx = 0; tx < count; ++tx, out += 64) {
        Tiles::template encode_linear_tile<eight_bit>(span.rows.data(), input_bytes(eight_bit) * tx,
                                                      shift, out);
    }
}

template <class Tiles, bool eight_bit>
TileRowEncoder pick_for_input(const KernelShape& shape) {
    // Tested first, because the plane count says nothing about the layout: linear tiles also have
    // 8 planes.
    if (shape.linear) return &encode_linear_tile_row<Tiles, eight_bit>;
    // For one or two pairs every pair is computed, so nothing remains to be cleared and
    // zeros_present has no effect.
    switch (shape.plane_pairs) {
        case 1:
            return &encode_tile_row<Tiles, eight_bit, 1, 1, false>;
        case 2:
            return &encode_tile_row<Tiles, eight_bit, 2, 2, false>;
        default:
            break;
    }
    // Unshifted 4-bit pixels stay below 16: planes 4 to 7 are zero, and fresh
    // system memory holds them already.
    if (!eight_bit && shape.shift == 0) {
        // A shift of just 1 would rule this out, as 15 + 1 = 16 needs plane 4. The literal false
        // in place of eight_bit keeps the template from being instantiated for 8-bit input, which
        // never gets here.
        return shape.zeros_present ? &encode_tile_row<Tiles, false, 4, 2, true>
                                   : &encode_tile_row<Tiles, false, 4, 2, false>;
    }
    // Reached by 8-bit input and by shifted 4-bit input, where any of the eight planes may hold a
    // bit.
    return &encode_tile_row<Tiles, eight_bit, 4, 4, false>;
}

// Turns the run-time depth flag into a template argument, so the test is made once per encoder and
// not for each tile.
template <class Tiles>
TileRowEncoder pick_encoder(const KernelShape& shape) {
    return shape.eight_bit_input ? pick_for_input<Tiles, true>(shape)
                                 : pick_for_input<Tiles, false>(shape);
}

}  // namespace

// AVX2 depends on two things, being compiled in and being reported by the processor at run time. A
// value outside the enum is unavailable.
bool tile_kernel_available(TileKernel kernel) {
    if (kernel == TileKernel::sse2) return sse2_built;
    if (kernel == TileKernel::avx2) {
#if defined(TESSOR_HAS_AVX2_KERNEL)
        return cpu_has_avx2();
#else
        return false;
#endif
    }
    return kernel == TileKernel::portable;
}

// Tries the widest registers first. The portable kernel is the fallback and needs no test.
TileKernel fastest_tile_kernel() {
    if (tile_kernel_available(TileKernel::avx2)) return TileKernel::avx2;
    if (tile_kernel_available(TileKernel::sse2)) return TileKernel::sse2;
    return TileKernel::portable;
}

// Returns null for a kernel that can't run here, so a caller that names one itself must check
// availability first.
TileRowEncoder tile_row_encoder(TileKernel kernel, const KernelShape& shape) {
    // This check keeps AVX2 code from being handed out on a processor without it. The null returns
    // in the switch stand where a kernel's struct is not compiled.
    if (!tile_kernel_available(kernel)) return nullptr;
    switch (kernel) {
        case TileKernel::portable:
            return pick_encoder<PortableTiles>(shape);
        case TileKernel::sse2:
#if defined(__SSE2__)
            return pick_encoder<Sse2Tiles>(shape);
#else
            return nullptr;
#endif
        case TileKernel::avx2:
#if defined(TESSOR_HAS_AVX2_KERNEL)
            return pick_encoder<Avx2Tiles>(shape);
#else
            return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace tessor
