/*
 * Maps each pixel to the nearest entry of its unit's palette, gathers the squared distances in one
 * list, then reduces that list to a sum of roots and a percentile.
 */
#include "palette/reduction/shown_quality.hpp"

#include <algorithm>
#include <cmath>

namespace tessor {

std::int64_t shown_distance(std::int32_t squared) {
    // Scaling before the root keeps ten fractional bits: a squared distance of 2 gives 1448, not
    // 1.
    return static_cast<std::int64_t>(std::sqrt(std::ldexp(static_cast<double>(squared), 20)));
}

ShownQuality shown_quality(const ReductionModel& model, const std::vector<GridPalette>& palettes,
                           const std::vector<std::int32_t>& unit_rows) {
    std::vector<std::int32_t> squared;
    squared.reserve(model.pixel_color.size());
    std::size_t unit = 0;
    for (std::int32_t uy = 0; uy < model.units_down; ++uy) {
        // The index advances in the loop header, so skipped units still count and it stays in step
        // with unit_rows.
        for (std::int32_t ux = 0; ux < model.units_across; ++ux, ++unit) {
            if (model.unit_is_empty(unit)) continue;
            const GridPalette& palette = palettes[static_cast<std::size_t>(unit_rows[unit])];
            // Units at the lower and right edges may be cut short: with height 20 and units of 8,
            // the third covers rows 16 to 19.
            const std::int32_t y_end = std::min(model.height, (uy + 1) * model.unit_height);
            const std::int32_t x_end = std::min(model.width, (ux + 1) * model.unit_width);
            for (std::int32_t y = uy * model.unit_height; y < y_end; ++y) {
                for (std::int32_t x = ux * model.unit_width; x < x_end; ++x) {
                    const std::int32_t color = model.pixel_color[static_cast<std::size_t>(
                        std::int64_t{y} * model.width + x)];
                    if (color < 0) continue;
                    squared.push_back(
                        nearest_entry(palette, model.colors.lab[static_cast<std::size_t>(color)])
                            .distance);
                }
            }
        }
    }
    ShownQuality quality;
    // Without this return, size() - 1 would wrap around below.
    if (squared.empty()) return quality;
    for (const std::int32_t s : squared)
        quality.distance += shown_distance(s);
    // The rank 95% of the way from the least distance to the greatest.
    const auto rank = static_cast<std::size_t>((squared.size() - 1) * 95 / 100);
    // For 200 pixels the rank is 199 * 95 / 100 = 189.
    std::nth_element(squared.begin(), squared.begin() + static_cast<std::ptrdiff_t>(rank),
                     squared.end());
    quality.p95 = squared[rank];
    return quality;
}

}  // namespace tessor
