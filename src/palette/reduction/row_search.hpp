// Which units share a row and which words each row keeps.
//
// The two questions are answered on different measures. Which units share a
// row (growing, merging, moving units) is decided on squared OKLab
// distances, which keep the worst-served units in check and so the picture's
// worst pixels; the words a row keeps are fitted for the least colour cost
// (the distance to the power 1.25; with rows of 3 colours plus a squared
// term, for one palette of 255 the power 1.5), which lowers the mean
// difference. Measured on generated pictures, squared distances alone give a
// higher mean, and the lower power alone lets the 95th percentile of smooth
// gradients rise above the plain method's. When the first search leaves half
// the work budget unspent, a second decides membership on the distance to the
// power 1.5, and its result is kept when its mean distance is lower and its
// squared distances no higher: on photographs the second often finds rows
// that share better, and a picture on which it does worse keeps the first's.
// With rows of 3 colours the words are fitted once more for a cost that steps
// up near the pixels' 95th percentile distance so far: the rows' words and
// units follow it as the rows are shared, and when a quarter of the budget is
// still left a whole search runs on it. Each result is kept when its 95th
// percentile falls at least one and a half times as much as its mean rises
// (the mean at most 5% above the first's): on textures of fine grain and on
// gradients the tail shortens for a little of the mean. With one row there is
// nothing to share, and one search is run.
#pragma once

#include "palette/reduction/grid_palette.hpp"
#include "palette/reduction/reduction_model.hpp"

#include <cstdint>
#include <vector>

namespace tessor {

struct RowChoice {
    std::vector<GridPalette> palettes;    // at most the rows available
    std::vector<std::int32_t> unit_rows;  // per unit; units without colours take row 0
    std::int64_t distance = 0;            // total weighted distance of the search's colours
    std::int64_t squared = 0;             // and their total weighted squared distance
    std::int64_t work = 0;                // steps spent, as counted against the budget below
};

// The cost the rows' words are first fitted for. Rows of 3 colours leave many
// pixels far from every colour of their row, and the distance to the power
// 1.25 alone then lets the far ones drift: a squared term holds them. One
// palette of hundreds of colours serves every pixel closely, and the power
// 1.5 keeps the few far colours of smooth gradients in check at no cost to
// the mean.
CostShape row_cost_shape(std::size_t row_colors, std::size_t available_rows);

// The measure that decides which units share a row.
enum class Membership { squared, power_one_and_half };

// The work the search may spend, counted in colour distances (a fit counts
// its colours times its words and walk times its rounds; costing a row, its
// units' colours times its words): about half a second on one core of a
// 2020s desktop, for both searches together. The generated screens of the
// benchmark (gradients, textures, paintings, landscapes) need 60 to 320
// million for the first; a screen of scattered colours (noise) reaches it,
// and the search then stops growing past
// the rows available once half is spent, merges by the units' current costs
// and skips what is left of its later phases, so it ends within about twice
// the budget. Counted in steps, not time, so the result depends on the
// picture alone.
inline constexpr std::int64_t search_work_budget = 320'000'000;

// The search, in phases that each stop after a fixed count of rounds, so the
// result depends on the picture alone:
// 1. Growing: all units start in one row; the row of largest error is split
//    in two around its worst-served unit and the unit its colours serve
//    worst, until twice the rows available are in use. Units are grouped by
//    the colours they hold, not by their average.
// 2. Merging: the two rows whose units lose least by sharing one refitted
//    row are merged, until the rows available remain.
// 3. Refinement: every unit moves to the row that serves it best and the rows
//    it left and joined are refitted, until no unit moves.
// 4. Exchange: the row whose units lose least by moving to their next best
//    rows is emptied and reused to split the row of largest error; kept only
//    when the refined total is lower.
// 5. Regrowing: one row more is split from the row of largest error and the
//    pair that loses least is merged, while the refined total falls.
// 6. Polish: every row trades words for the worst-served colours', then the
//    units move again, while the total falls.
// 7. Descent: every row's words move one at a time, each move judged by the
//    row's exact cost (descend_words), and the units move again.
// 8. Settling: the units move to the rows of least summed distance (the mean
//    the picture shows, not the squares) and the rows they changed descend.
RowChoice search_rows(const ReductionModel& model, std::size_t row_colors,
                      std::size_t available_rows);

}  // namespace tessor
