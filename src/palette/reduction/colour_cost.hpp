// What showing a colour at a given OKLab distance costs the fits of a row's
// words: a power of the distance, and for searches that must hold the
// picture's worst-served pixels down, a step up past a chosen distance.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace tessor {

// The powers a cost may follow. The mean distance (power 1) is what a viewer
// averages over the picture; the squared distance (2) of plain k-means keeps
// the worst-served pixels in check; the powers between trade one for the other.
enum class CostPower { one_and_quarter, one_and_half };

// A cost: a power of the distance; optionally plus the squared distance (at a
// scale where it adds a fifth to the power at a distance of 0.05, so it
// weighs the far colours above the near); optionally a step of
// `step` (in the cost's units) spread linearly over the distances from three
// quarters of `threshold` to `threshold` (in units of 2^-15), so that a colour
// beyond the threshold costs the whole step more and one far beyond it no
// more than that: a fit then gives up a few far colours to bring many near
// the threshold below it.
struct CostShape {
    CostPower power = CostPower::one_and_quarter;
    bool plus_squared = false;
    std::int32_t threshold = 0;  // no step when 0
    std::int32_t step = 0;
};

// Costs of squared fixed-point OKLab distances (the distance in units of
// 2^-15 to the power, truncated). Built from square roots and integer
// arithmetic alone, which IEEE arithmetic rounds exactly, so every platform
// gets the same integers. Read from a table: exact for squared distances
// below 1024, above that in 512 steps an octave, each at its middle (within
// 0.1% of the value).
class ColourCost {
public:
    explicit ColourCost(const CostShape& shape);

    static constexpr std::uint32_t exact_below = 1024;
    static constexpr std::uint32_t steps = 512;
    static constexpr std::size_t entries = exact_below + 22 * steps;

    [[nodiscard]] std::int64_t operator()(std::int32_t squared) const {
        const auto x = static_cast<std::uint32_t>(squared < 0 ? 0 : squared);
        if (x < exact_below) return table_[x];
        const auto octave = static_cast<std::uint32_t>(std::bit_width(x)) - 1;  // 10 to 31
        const std::uint32_t step = (x >> (octave - 9)) & (steps - 1);
        return table_[exact_below + (octave - 10) * steps + step];
    }

private:
    std::vector<std::int32_t> table_;
};

// The distance to the power 1.25, without a step: measured on generated
// photographs, paintings, gradients and noise, it gives the lowest mean
// without raising the 95th percentile where rows hold 15 colours. Built the
// first time it is asked for (thread-safe): a run that reduces no colours
// never pays for it.
const ColourCost& default_colour_cost();

inline std::int64_t colour_cost(std::int32_t squared) {
    return default_colour_cost()(squared);
}

}  // namespace tessor
