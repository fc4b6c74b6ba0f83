/*
 * Tabulates the cost of a squared colour distance, so the roots are taken once, while the table is
 * built. Each constructor hands build_table a cost function, one with an extra ramp near a
 * threshold.
 */
#include "palette/colour_cost.hpp"

#include <algorithm>
#include <cmath>

namespace tessor {
namespace {

// The distance in units of 2^-15 for a squared distance in units of 2^-28.
double distance_of(double squared) {
    // Twice the root, as the root alone is in units of 2^-14: 9 gives 6.
    return std::sqrt(4.0 * squared);
}

std::int32_t powered(double distance, CostPower power) {
    const double root = std::sqrt(distance);
    // A distance of 16 costs 64 at power 1.5 and 32 at 1.25.
    const double factor = power == CostPower::one_and_half ? root : std::sqrt(root);
    return static_cast<std::int32_t>(distance * factor);
}

template <typename Cost>
std::vector<std::int32_t> build_table(Cost cost) {
    std::vector<std::int32_t> table;
    table.reserve(ColourCost::entries);
    for (std::uint32_t x = 0; x < ColourCost::exact_below; ++x)
        table.push_back(cost(distance_of(x)));
    // Larger values share entries, each costed at the middle of its step; steps are 2 wide in
    // octave 10, 4 in octave 11.
    for (std::uint32_t octave = 10; octave < 32; ++octave) {
        const double step = std::ldexp(1.0, static_cast<int>(octave) - 9);
        for (std::uint32_t m = 0; m < ColourCost::steps; ++m)
            table.push_back(cost(distance_of((ColourCost::steps + m + 0.5) * step)));
    }
    return table;
}

}  // namespace

ColourCost::ColourCost(CostPower power)
    : table_(build_table([power](double distance) { return powered(distance, power); })) {}

ColourCost::ColourCost(CostPower power, std::int32_t threshold, std::int32_t step) {
    // The ramp starts at three quarters of the threshold: for 100, distance 80 adds 5/25 of
    // `step`.
    const std::int64_t start = std::int64_t{threshold} - threshold / 4;
    // At least 1, as it is a divisor.
    const std::int64_t span = std::max<std::int64_t>(1, threshold - start);
    table_ = build_table([&](double distance) {
        const auto whole = static_cast<std::int64_t>(distance);
        const std::int64_t into = std::clamp<std::int64_t>(whole - start, 0, span);
        return static_cast<std::int32_t>(powered(distance, power) + step * into / span);
    });
}

const ColourCost& default_colour_cost() {
    static const ColourCost cost(CostPower::one_and_quarter);
    return cost;
}

}  // namespace tessor
