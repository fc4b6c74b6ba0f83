// How few rows a packing can possibly have.
#pragma once

#include "palette/packing/packing_problem.hpp"

#include <cstdint>
#include <vector>

namespace tessor {

struct LowerBound {
    std::int32_t rows = 1;
    // Sets no two of which fit one row together: each needs a row of its own,
    // so the search may place them first, one a row, without losing a packing.
    std::vector<std::int32_t> clique;
    // Per colour, how many rows hold it at least: the sets holding it that
    // exclude one another each lie in a row of their own. Empty when the
    // budget ran out first.
    std::vector<std::int32_t> colour_places;
};

// The largest of: the distinct colours over k, rounded up; the largest group
// of mutually exclusive sets found (a greedy search from several starts);
// the places the colours take (each colour in as many rows as there are
// mutually exclusive sets holding it) over k, rounded up.
// Comparing the pairs of sets takes a step a pair; when the budget runs out
// first, only the colour count bounds.
LowerBound lower_bound(const PackingProblem& problem, StepBudget& budget);

// For problems too large to compare every pair of sets: sets no two of which
// fit one row together, taken greedily in the problem's order (each set
// compared with those taken so far, a step each), at most `enough` of them.
// Their count is a lower bound on the rows.
std::int32_t exclusive_sets(const PackingProblem& problem, std::int32_t enough, StepBudget& budget);

}  // namespace tessor
