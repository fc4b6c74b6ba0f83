// The exact search: can the sets be packed into a given count of rows?
#pragma once

#include "palette/packing/packing_bounds.hpp"
#include "palette/packing/packing_problem.hpp"

#include <cstdint>

namespace tessor {

enum class SearchEnd {
    found,         // a packing into at most the rows asked for
    impossible,    // proven: there is none
    out_of_steps,  // the budget ran out first
};

struct PackingSearchResult {
    SearchEnd end = SearchEnd::out_of_steps;
    Packing packing;  // found: its row_count may be below the rows asked for
};

// Depth-first branch-and-bound. The sets of the bound's clique (mutually
// exclusive) start in rows 0, 1, ... of their own. Every unplaced set keeps
// what it would add to each row, measured again (a step each) only when a
// placement changes that row. Each node weighs every unplaced set against the
// rows in use and the first empty one (a step a set): a set that a row
// already holds is placed there for free; one that fits no row ends the
// branch; so does a branch where the colours that must take new places (none
// of the rows an unplaced set may go to holds them) outnumber the free places.
// Otherwise the set with the fewest rows to go to is branched on, best fit
// first. Empty rows are alike, so only the first is tried.
PackingSearchResult search_packing(const PackingProblem& problem, std::int32_t rows,
                                   const LowerBound& bound, StepBudget& budget);

}  // namespace tessor
