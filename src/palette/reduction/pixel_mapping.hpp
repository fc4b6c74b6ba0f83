// The last step of the colour reduction: each pixel takes a colour of its
// unit's row.
#pragma once

#include "palette/reduction/grid_palette.hpp"

#include <cstdint>

namespace tessor {

// The index of the palette colour nearest `color` (the first on ties).
std::size_t nearest_index(const GridPalette& palette, const Oklab& color);

// Ordered 4x4 Bayer dithering between the nearest colour A and the second
// nearest B: the pixel's position along A to B (projected in OKLab) is a
// fraction t of the way, at most a half; the pixel takes B where t exceeds
// the threshold of its place in the 4x4 pattern, ((matrix value) + 1/2) / 16.
// A colour of the palette itself (t = 0) always keeps its own index.
std::size_t dithered_index(const GridPalette& palette, const Oklab& color, std::int32_t x,
                           std::int32_t y);

}  // namespace tessor
