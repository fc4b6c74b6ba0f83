// Cutting the picture into 8x8 tiles and encoding them in SNES bitplanes.
#pragma once

#include "app/records.hpp"

#include <array>
#include <cstdint>

namespace tessor {

// The eight stored rows that make up one row of tiles, top of the picture first.
struct TileRowSpan {
    std::array<const std::uint8_t*, 8> rows{};
};

TileRowSpan locate_tile_rows(const BmpImage& image, std::int32_t tile_row);

// Fills `tiles`, sized by tile_buffer_size, left to right and top to bottom,
// with the fastest kernel the processor has.
void convert_all_tiles(const BmpImage& image, const ConvertSettings& settings, TileBuffer& tiles);

enum class TileKernel;

// The same with a given kernel, which must be available (see tile_kernels.hpp);
// for the tests and benchmarks that compare the kernels.
void convert_all_tiles_with(TileKernel kernel, const BmpImage& image,
                            const ConvertSettings& settings, TileBuffer& tiles);

}  // namespace tessor
