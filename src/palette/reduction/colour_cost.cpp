/*
 * Tabulates the cost of a squared distance once, so that a lookup needs no roots. The constructor
 * hands build_table() a function that sums the power, the optional squared term and the optional
 * step.
 */
#include "palette/reduction/colour_cost.hpp"

#include <algorithm>
#include <cmath>

namespace tessor {
namespace {

// A distance of 16 gives 16 * 4 = 64 for one_and_half and 16 * 2 = 32 otherwise.
std::int32_t powered(double distance, CostPower power) {
    const double root = std::sqrt(distance);
    const double factor = power == CostPower::one_and_half ? root : std::sqrt(root);
    return static_cast<std::int32_t>(distance * factor);
}

template <typename Cost>
std::vector<std::int32_t> build_table(Cost cost) {
    std::vector<std::int32_t> table;
    table.reserve(ColourCost::entries);
    for (std::uint32_t x = 0; x < ColourCost::exact_below; ++x)
        table.push_back(cost(static_cast<double>(x)));
    // The order must match the index operator() computes: 1500 lies in octave 10, step 238, whose
    // middle is (512 + 238 + 0.5) * 2 = 1501.
    for (std::uint32_t octave = 10; octave < 32; ++octave) {
        const double step = std::ldexp(1.0, static_cast<int>(octave) - 9);
        for (std::uint32_t m = 0; m < ColourCost::steps; ++m)
            table.push_back(cost((ColourCost::steps + m + 0.5) * step));
    }
    return table;
}

}  // namespace

ColourCost::ColourCost(const CostShape& shape) {
    // A threshold of 1000 gives a ramp from 750 over 250, so a distance of 800 costs a fifth of
    // the step. The minimum of 1 prevents a division by zero for thresholds below 4.
    const std::int64_t start = std::int64_t{shape.threshold} - shape.threshold / 4;
    const std::int64_t span = std::max<std::int64_t>(1, shape.threshold - start);
    table_ = build_table([&](double squared) {
        const double distance = std::sqrt(4.0 * squared);
        std::int64_t cost = powered(distance, shape.power);
        // (2 d)^2 / 2432 in integers: a fifth of the power at a distance of
        // 0.05, over a third at 0.1, as much as the power only near 1.
        if (shape.plus_squared) cost += static_cast<std::int64_t>(squared) / 608;
        if (shape.threshold > 0) {
            const auto whole = static_cast<std::int64_t>(distance);
            cost += shape.step * std::clamp<std::int64_t>(whole - start, 0, span) / span;
        }
        return static_cast<std::int32_t>(std::min<std::int64_t>(cost, 0x7FFFFFFF));
    });
}

const ColourCost& default_colour_cost() {
    static const ColourCost cost(CostShape{});
    return cost;
}

}  // namespace tessor
