// A packing into a given count of rows found by repairing overflowing rows.
#pragma once

#include "palette/packing/packing_problem.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

// Every set starts where it overflows least; then, while some row holds
// more than k colours, the move of one set out of an overflowing row that
// lowers the colours past k the most (or raises them least) is made, where a
// set may not go back to a row it left within the last few moves unless
// that gives the fewest past k yet (a tabu search). Deterministic: ties go
// to the lower set, then the lower row. Each row a set is weighed against is
// a step. Art of tiles of two or three colours each, whose rows share a few
// colours, is packed this way where merging the sets goes wrong; that it
// finds nothing proves nothing.
std::optional<Packing> repaired_packing(const PackingProblem& problem, std::int32_t rows,
                                        StepBudget& budget);

}  // namespace tessor
