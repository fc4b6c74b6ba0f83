// The interchangeable implementations of the tile encodings. All produce
// the same bytes as the reference encoder; the fastest that the processor
// supports is used, and the tests run every one that it supports.
#pragma once

#include <array>
#include <cstdint>

namespace tessor {

enum class TileKernel {
    portable,  // plain 64-bit arithmetic, for any processor
    sse2,      // every x86-64 processor
    avx2,      // chosen at run time where present
};

// The eight stored rows that make up one row of tiles, top of the picture first.
struct TileRowSpan {
    std::array<const std::uint8_t*, 8> rows{};
};

// Encodes the first `count` tiles of one row of tiles into consecutive tiles at `out`.
using TileRowEncoder = void (*)(const TileRowSpan& span, std::int32_t count, std::uint8_t shift,
                                std::uint8_t* out);

// What a kernel is specialised for.
struct KernelShape {
    bool eight_bit_input = false;  // 8 or 4 bits per pixel
    bool linear = false;           // Mode 7: a byte a pixel, plane_pairs unused
    int plane_pairs = 2;           // 1, 2 or 4: 4, 16 or 256 colours
    bool zeros_present = false;    // `out` reads as zeros already: zero planes may be skipped
    std::uint8_t shift = 0;        // a 4-bit picture unshifted has no pixel bit above plane 3
};

bool tile_kernel_available(TileKernel kernel);
TileKernel fastest_tile_kernel();

// nullptr when the processor lacks the kernel.
TileRowEncoder tile_row_encoder(TileKernel kernel, const KernelShape& shape);

}  // namespace tessor
