// A packing found by merging sets that share colours before the exact search.
#pragma once

#include "palette/packing_problem.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

// Art drawn for palette rows gives sets that overlap heavily within the row
// they were drawn from and hardly across rows. The sets are merged into
// groups, the pair that shares the most colours first (then the smaller
// union, then the lower numbers), while some pair that shares a colour fits
// one row together; then the exact search packs the groups, which are far
// fewer than the sets, into `rows`. A packing of the groups is one of the
// sets, so what this finds is a packing; that it finds none proves nothing.
// Each pair of groups measured is a step, and the search counts its own.
std::optional<Packing> coarse_packing(const PackingProblem& problem, std::int32_t rows,
                                      StepBudget& budget);

}  // namespace tessor
