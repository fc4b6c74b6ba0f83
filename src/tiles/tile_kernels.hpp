// The interchangeable implementations of the bitplane encoding. All produce
// the same bytes; the fastest that the processor supports is used, and the
// tests run every one that it supports.
#pragma once

#include "tiles/tile_converter.hpp"

#include <cstdint>

namespace tessor {

enum class TileKernel {
    portable,  // plain 64-bit arithmetic, for any processor
    sse2,      // every x86-64 processor
    avx2,      // chosen at run time where present
};

// Encodes `count` tiles of one row of tiles, from tile column `first` on,
// into consecutive tiles at `out`.
using TileRowEncoder = void (*)(const TileRowSpan& span, std::int32_t first, std::int32_t count,
                                std::uint8_t shift, std::uint8_t* out);

struct TileFormat {
    bool eight_bit = false;      // input depth: 8 or 4 bits per pixel
    bool full_colors = false;    // 256-colour tiles (8 planes) rather than 16 (4 planes)
    bool zeros_present = false;  // `out` reads as zeros already: zero planes may be skipped
};

bool tile_kernel_available(TileKernel kernel);
TileKernel fastest_tile_kernel();

// nullptr when the processor lacks the kernel.
TileRowEncoder tile_row_encoder(TileKernel kernel, const TileFormat& format);

}  // namespace tessor
