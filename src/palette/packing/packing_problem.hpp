// The colour sets that decide a packing, with the colours numbered densely.
#pragma once

#include "palette/row_packing.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

// Counts work and refuses any past the budget, so that the budget is
// never overrun.
struct StepBudget {
    std::int64_t limit = 0;
    std::int64_t used = 0;

    bool take(std::int64_t steps) {
        if (steps > limit - used) {
            used = limit;
            return false;
        }
        used += steps;
        return true;
    }
};

// Colour i of every set stands for colour_words[i]; the words are ascending,
// so ascending indices are ascending words. Sets repeated or empty are
// dropped, and so are sets held in another (a row that holds the larger set
// holds them too) as far as the budget for finding them went.
// The sets are in a canonical order (more colours first, then by their
// colours), so the same units in any order give the same problem.
struct PackingProblem {
    std::int32_t row_colors = 0;
    std::vector<std::uint16_t> colour_words;
    std::vector<std::vector<std::int32_t>> sets;

    std::int32_t colour_count() const { return static_cast<std::int32_t>(colour_words.size()); }
    std::int32_t set_count() const { return static_cast<std::int32_t>(sets.size()); }
};

// Each unit's colours as sorted, distinct words (the request's sets may be
// neither).
std::vector<ColorSet> normalised_units(std::span<const ColorSet> units);

// Nothing when a unit has more than row_colors colours or row_colors < 1.
// Finding the sets held in others takes a step for each kept set a set is
// compared with; past the budget, the sets not yet checked are all kept.
std::optional<PackingProblem> make_packing_problem(std::span<const ColorSet> units,
                                                   std::int32_t row_colors, StepBudget& budget);

// The index of a word that some set holds.
std::int32_t colour_index(const PackingProblem& problem, std::uint16_t word);

// A packing of the problem's sets: row_of_set[s] is in 0..row_count-1.
struct Packing {
    std::int32_t row_count = 0;
    std::vector<std::int32_t> row_of_set;
};

}  // namespace tessor
