// A good packing found quickly, for the search to start from.
#pragma once

#include "palette/packing/packing_problem.hpp"

#include <cstdint>

namespace tessor {

// First fit by decreasing size, then overload-and-remove for one row fewer
// at a time (never below `lower_bound`) while it succeeds: every set goes
// where it fits adding the fewest colours, or else where it overflows least;
// then sets are moved out of overflowing rows, never back to a row they
// left, until none overflows (or 8 moves a set are spent). The fewest rows
// found. Each row a set is measured against is a step (a packing into many
// rows of many sets costs the product); when the budget runs out, the best
// packing so far, or, before first fit ends, none: a row count of INT32_MAX.
Packing first_packing(const PackingProblem& problem, std::int32_t lower_bound, StepBudget& budget);

}  // namespace tessor
