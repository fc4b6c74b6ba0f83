// Moving one word of a palette at a time, each move judged by the exact
// change of the palette's cost with every colour free to change word. The
// rounds of a fit give each word the best place for the colours it already
// serves; a move here also counts the colours it takes from, or leaves to,
// the other words, so it leaves a fit's resting point where a step of one
// word along the grid still lowers the cost.
#pragma once

#include "palette/reduction/grid_palette.hpp"

namespace tessor {

// At most `passes` passes over the palette's words; in each, every word in
// turn moves to the best of its 26 neighbours on the 5-bit grid or to the
// worst-served colour's nearest word, when that lowers palette_cost (by `cost`). Ends
// early when a pass moves nothing. The words stay distinct.
GridPalette descend_words(const WeightedColors& colors, GridPalette palette, int passes,
                          const ColourCost& cost = default_colour_cost());

// The colour distances a descent of `passes` passes over `colours` colours
// and `size` words computes, for counting work against a budget.
std::int64_t descent_work(std::size_t colours, std::size_t size, int passes);

}  // namespace tessor
