// A packing found by merging sets that share colours before the exact search.
#pragma once

#include "palette/packing/packing_problem.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

// Art drawn for palette rows gives sets that overlap heavily within the row
// they were drawn from and hardly across rows. The sets are merged into
// groups while a pair fits one row together, the pair whose union's colours
// are most often drawn together in one set first (or the pair sharing the
// most colours, or only pairs sharing a colour that does not join two parts
// of the art); then the exact search packs the groups, which are far fewer
// than the sets, into `rows`. The rules are tried in that order until a
// packing is found. A packing
// of the groups is one of the sets, so what this finds is a packing; that it
// finds none proves nothing. Every pair of groups measured is a step, and
// the search counts its own.
std::optional<Packing> coarse_packing(const PackingProblem& problem, std::int32_t rows,
                                      StepBudget& budget);

// The same with the groups closed over colours: for each colour in turn, the
// groups holding it merge where all of them fit a row together, in rounds
// until none merges. A colour of one row of the art is held only by tiles
// drawn from that row, so its groups fit; a colour two rows share is held by
// tiles of both, which do not. Cheap, and it finds packings the merging of
// pairs misses where the tiles hold only a few colours each.
std::optional<Packing> closed_packing(const PackingProblem& problem, std::int32_t rows,
                                      StepBudget& budget);

// The sets grouped by the blocks of the graph of colours drawn together
// (packing/colour_blocks.hpp), then packed as groups: for art whose tiles
// hold only a colour or two each, from rows that meet in single colours,
// where merging the sets finds nothing. The blocks count steps of their own.
std::optional<Packing> block_packing(const PackingProblem& problem, std::int32_t rows,
                                     StepBudget& budget);

}  // namespace tessor
