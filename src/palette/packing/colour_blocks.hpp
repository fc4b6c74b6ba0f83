// The colours split where the art's rows meet: the blocks of the graph of
// colours drawn together.
#pragma once

#include "palette/packing/packing_problem.hpp"

#include <optional>
#include <vector>

namespace tessor {

// Two colours are joined when some set holds both. A block is a largest part
// of that graph that no single colour disconnects (a colour no set holds
// with another is a block of its own); blocks meet only in such colours, and
// every set lies within one block. Art drawn from palette rows that meet in
// one colour each has its rows split along those colours, so that packing
// the blocks, far fewer than the sets, finds a packing that is nearly
// unique among the sets. Each pair of colours joined, and each visited, is a
// step. Nothing when the budget runs out or a block has more colours than a
// row holds. The blocks' colours are words, ascending.
std::optional<std::vector<ColorSet>> colour_blocks(const PackingProblem& problem,
                                                   StepBudget& budget);

}  // namespace tessor
