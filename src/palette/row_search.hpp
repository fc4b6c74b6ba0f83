// Which units share a row and which words each row keeps, for the least total
// error over the picture's pixels.
#pragma once

#include "palette/grid_palette.hpp"
#include "palette/reduction_model.hpp"

#include <cstdint>
#include <vector>

namespace tessor {

struct RowChoice {
    std::vector<GridPalette> palettes;    // at most the rows available, none empty
    std::vector<std::int32_t> unit_rows;  // per unit; units without colours take row 0
    std::int64_t error = 0;               // total weighted squared OKLab distance
};

// The search, in three bounded phases:
// 1. Growing: all units start in one row; the row with the largest error is
//    split in two, around its worst-served unit, until every row is in use.
//    Units are grouped by the colours they hold, not by their average.
// 2. Refinement: every unit moves to the row that serves it best and the rows
//    it left and joined are refitted, until no unit moves.
// 3. Exchange: the row whose units lose least by moving to their next best
//    rows is emptied and reused to split the row with the largest error;
//    kept only when the refined total is lower.
// Every phase stops after a fixed count of rounds, so the result depends on
// the picture alone.
RowChoice search_rows(const ReductionModel& model, std::size_t row_colors,
                      std::size_t available_rows);

}  // namespace tessor
