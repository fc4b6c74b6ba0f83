// How well a choice of rows shows a picture, measured as a viewer would: over
// every pixel that takes a row colour, each shown as the nearest colour of its
// unit's row (as the final mapping without dithering does).
#pragma once

#include "palette/reduction/grid_palette.hpp"
#include "palette/reduction/reduction_model.hpp"

#include <cstdint>
#include <vector>

namespace tessor {

// One pixel's distance, in units of 2^-24, from its squared distance: exact
// integers on every platform (see below).
std::int64_t shown_distance(std::int32_t squared);

struct ShownQuality {
    std::int64_t distance = 0;  // summed distance, in units of 2^-24 (see below)
    std::int32_t p95 = 0;       // squared distance of the 95th percentile
};

// `unit_rows` gives each unit's row in `palettes`; units without pixels of a
// row colour are skipped. Exact integers on every platform: each distance is
// the truncated square root (an IEEE square root is rounded exactly) of the
// squared distance times 2^20.
ShownQuality shown_quality(const ReductionModel& model, const std::vector<GridPalette>& palettes,
                           const std::vector<std::int32_t>& unit_rows);

}  // namespace tessor
