// What the colour reduction works on: the picture's distinct colours with
// their OKLab and pixel counts, and for every unit the colours it holds.
#pragma once

#include "core/picture.hpp"
#include "palette/reduction/grid_palette.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessor {

struct ReductionModel {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t unit_width = 0;
    std::int32_t unit_height = 0;
    std::int32_t units_across = 0;
    std::int32_t units_down = 0;

    // Distinct 8-bit colours of the pixels that need a row colour (opaque and
    // not the backdrop's word), ascending by 0xRRGGBB; weights count pixels.
    WeightedColors colors;
    std::vector<std::uint32_t> rgb;         // 0xRRGGBB of each colour
    std::vector<std::uint16_t> own_word;    // each colour's word
    std::vector<std::int32_t> pixel_color;  // per pixel in picture order; -1 for colour 0

    // The search works on fewer colours: the picture's colours grouped by
    // their nearest word, each group as its pixels' mean. Grouping changes a
    // squared error only by the groups' own spread, which no choice of rows
    // can change, and makes the search several times faster.
    WeightedColors groups;
    std::vector<std::uint32_t> group_of;  // per colour

    // Unit u holds entries unit_begin[u] to unit_begin[u + 1] - 1: a group and
    // how many of the unit's pixels are in it, groups ascending.
    std::vector<std::size_t> unit_begin;
    std::vector<std::uint32_t> entry_color;
    std::vector<std::int64_t> entry_weight;

    [[nodiscard]] std::size_t unit_count() const { return unit_begin.size() - 1; }
    [[nodiscard]] bool unit_is_empty(std::size_t unit) const {
        return unit_begin[unit] == unit_begin[unit + 1];
    }
};

// The picture must have a positive size and the unit positive sides.
ReductionModel build_reduction_model(const ColorPicture& picture, std::int32_t unit_width,
                                     std::int32_t unit_height,
                                     std::optional<std::uint16_t> backdrop);

// The groups of a set of units, weights summed over the units.
WeightedColors colors_of_units(const ReductionModel& model, const std::vector<std::size_t>& units);

}  // namespace tessor
