/*
 * Turns one pixel's colour into an index into its palette, either the plain nearest entry or a
 * position-dependent choice between the two nearest.
 */
#include "palette/reduction/pixel_mapping.hpp"

#include <array>

namespace tessor {
namespace {

constexpr std::array<std::array<std::int64_t, 4>, 4> bayer = {{
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
}};

}  // namespace

std::size_t nearest_index(const GridPalette& palette, const Oklab& color) {
    return nearest_entry(palette, color).index;
}

std::size_t dithered_index(const GridPalette& palette, const Oklab& color, std::int32_t x,
                           std::int32_t y) {
    const NearestTwoEntries two = nearest_two_entries(palette, color);
    const std::size_t nearest = two.first.index;
    const std::size_t second = two.second.index;
    // With one entry, second.index is still nowhere and would index past lab, so this test comes
    // before both lookups.
    if (palette.size() < 2 || two.first.distance == 0) return nearest;
    const Oklab& a = palette.lab[nearest];
    const Oklab& b = palette.lab[second];
    const std::int64_t toward = std::int64_t{color.l - a.l} * (b.l - a.l) +
                                std::int64_t{color.a - a.a} * (b.a - a.a) +
                                std::int64_t{color.b - a.b} * (b.b - a.b);
    const std::int64_t span = oklab_distance_squared(a, b);
    // t = toward / span against (matrix + 1/2) / 16, multiplied out: exact.
    const std::int64_t threshold =
        2 * bayer[static_cast<std::size_t>(y & 3)][static_cast<std::size_t>(x & 3)] + 1;
    return 32 * toward > threshold * span ? second : nearest;
}

}  // namespace tessor
