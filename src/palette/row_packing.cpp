#include "palette/row_packing.hpp"

#include "palette/bit_set.hpp"
#include "palette/packing/coarse_packing.hpp"
#include "palette/packing/first_packing.hpp"
#include "palette/packing/packing_bounds.hpp"
#include "palette/packing/packing_problem.hpp"
#include "palette/packing/packing_repair.hpp"
#include "palette/packing/packing_search.hpp"

#include <algorithm>
#include <optional>

namespace tessor {
namespace {

// One step in this many of the budget is kept for the coarse packing, one
// in this many for the packing closed over colours, and one in this many for
// the packing of the colours' blocks.
constexpr std::int64_t coarse_packing_share = 8;
constexpr std::int64_t closed_packing_share = 32;
constexpr std::int64_t block_packing_share = 64;

// What the searches established: the best packing known and the largest
// count of rows proven too few.
struct Established {
    Packing best;
    std::int32_t too_few = 0;  // every count up to this one is proven impossible
    bool out_of_steps = false;
};

// Tries `rows`: a packing found replaces the best, an impossibility raises
// the proven count.
void try_rows(const PackingProblem& problem, const LowerBound& bound, std::int32_t rows,
              StepBudget& budget, Established& known) {
    PackingSearchResult result = search_packing(problem, rows, bound, budget);
    switch (result.end) {
        case SearchEnd::found:
            if (result.packing.row_count < known.best.row_count)
                known.best = std::move(result.packing);
            break;
        case SearchEnd::impossible:
            known.too_few = std::max(known.too_few, rows);
            break;
        case SearchEnd::out_of_steps:
            known.out_of_steps = true;
            break;
    }
}

// Searches each count of rows from the first not proven too few up to one
// below the best known, until one holds a packing (then the fewest) or the
// budget is spent. Counts below the minimum are usually disproven quickly,
// and a packing into the fewest rows is found sooner than packings into
// more rows (which leave the search more room to go wrong in). Counts of
// rows above `ceiling` are not searched.
void improve(const PackingProblem& problem, const LowerBound& bound, std::int32_t ceiling,
             StepBudget& budget, Established& known) {
    while (!known.out_of_steps && known.too_few + 1 < known.best.row_count &&
           known.too_few < ceiling) {
        const std::int32_t rows = known.too_few + 1;
        try_rows(problem, bound, rows, budget, known);
        if (known.best.row_count <= rows) break;
    }
}

// The rows of a packing of the distinct sets, renumbered in the order the
// units first take them, each unit taking the first row that holds its
// colours. A row that no unit takes (all its sets are held by rows before
// it) is left out.
void lay_out(const PackingProblem& problem, const Packing& packing,
             const std::vector<ColorSet>& units, RowPacking& result) {
    const auto colours = static_cast<std::size_t>(problem.colour_count());
    std::vector<BitSet> packed(static_cast<std::size_t>(packing.row_count), BitSet(colours));
    for (std::size_t s = 0; s < problem.sets.size(); ++s) {
        BitSet& bits = packed[static_cast<std::size_t>(packing.row_of_set[s])];
        for (const std::int32_t colour : problem.sets[s])
            bits.set(static_cast<std::size_t>(colour));
    }
    std::vector<std::int32_t> laid_out;  // packed row of each row laid out so far
    std::vector<std::int32_t> indices;
    result.unit_rows.assign(units.size(), 0);
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        if (units[unit].empty()) continue;
        indices.clear();
        for (const std::uint16_t word : units[unit])
            indices.push_back(colour_index(problem, word));
        const auto holds = [&](std::int32_t row) {
            const BitSet& bits = packed[static_cast<std::size_t>(row)];
            return std::all_of(indices.begin(), indices.end(), [&bits](std::int32_t colour) {
                return bits.test(static_cast<std::size_t>(colour));
            });
        };
        // The rows laid out so far come first in the end too; failing those,
        // the first packed row that holds the unit comes next.
        std::size_t taken = 0;
        while (taken < laid_out.size() && !holds(laid_out[taken]))
            ++taken;
        if (taken == laid_out.size()) {
            std::int32_t row = 0;
            while (std::find(laid_out.begin(), laid_out.end(), row) != laid_out.end() ||
                   !holds(row)) {
                ++row;
            }
            laid_out.push_back(row);
        }
        result.unit_rows[unit] = static_cast<std::int32_t>(taken);
    }
    result.rows.assign(std::max<std::size_t>(1, laid_out.size()), ColorSet{});
    for (std::size_t row = 0; row < laid_out.size(); ++row) {
        for (std::size_t colour = 0; colour < colours; ++colour) {
            if (packed[static_cast<std::size_t>(laid_out[row])].test(colour)) {
                result.rows[row].push_back(problem.colour_words[colour]);
            }
        }
    }
}

// Where the sets are too many to compare every pair, a quick bound may
// prove the rows available too few before any packing is tried.
constexpr std::int32_t quick_bound_sets = 4096;

// Where the pairs of sets were too many to compare, whether a quick bound
// proves the rows available too few, and then the outcome.
bool refused_at_once(const PackingProblem& problem, const LowerBound& bound, std::int32_t available,
                     StepBudget& preparing, RowPacking& result) {
    if (!bound.clique.empty() || problem.set_count() <= quick_bound_sets) return false;
    const std::int32_t apart = exclusive_sets(problem, available + 1, preparing);
    if (apart <= available) return false;
    result.outcome = RowPacking::Outcome::too_few_unbounded;
    result.rows_needed = std::max(apart, bound.rows);
    result.preparation_steps = preparing.used;
    return true;
}

// The outcome from what the searches established.
void conclude(const PackingProblem& problem, const Established& known,
              const std::vector<ColorSet>& units, std::int32_t available, RowPacking& result) {
    if (known.best.row_count <= available) {
        result.outcome = RowPacking::Outcome::fits;
        result.minimum_proven = known.too_few == known.best.row_count - 1;
        lay_out(problem, known.best, units, result);
        result.rows_needed = static_cast<std::int32_t>(result.rows.size());
    } else if (known.too_few >= available) {
        const bool proven = known.too_few == known.best.row_count - 1;
        result.outcome =
            proven ? RowPacking::Outcome::too_few_proven : RowPacking::Outcome::too_few_unbounded;
        result.rows_needed = proven ? known.best.row_count : known.too_few + 1;
    }
}

}  // namespace

RowPacking pack_rows(const RowPackingRequest& request) {
    RowPacking result;
    if (request.available_rows < 1) return result;
    // Dropping the sets held in others may take half the steps before the
    // search; the bounds and the first packing take the rest.
    const std::int64_t preparation = std::max<std::int64_t>(0, request.preparation_budget);
    StepBudget dropping{preparation / 2};
    const std::vector<ColorSet> units = normalised_units(request.units);
    const std::optional<PackingProblem> made =
        make_packing_problem(units, request.row_colors, dropping);
    if (!made) return result;
    StepBudget preparing{preparation, dropping.used};
    const PackingProblem& problem = *made;
    const std::int32_t available = request.available_rows;

    // A share of the budget is kept for merging the sets when the search
    // finds no packing into the rows available.
    const std::int64_t all_steps = std::max<std::int64_t>(0, request.step_budget);
    const std::int64_t kept_for_merging = all_steps / coarse_packing_share;
    const std::int64_t kept_for_closing = all_steps / closed_packing_share;
    const std::int64_t kept_for_blocks = all_steps / block_packing_share;
    StepBudget budget{all_steps - kept_for_merging - kept_for_closing - kept_for_blocks};
    const LowerBound bound = lower_bound(problem, budget);
    if (refused_at_once(problem, bound, available, preparing, result)) {
        result.steps = budget.used;
        return result;
    }
    Established known{first_packing(problem, bound.rows, preparing), bound.rows - 1};
    if (known.best.row_count == 0) known.best.row_count = 1;  // no colours: one empty row
    result.preparation_steps = preparing.used;

    // The minimum, for the message, is searched for only while the rows are
    // few enough for a screen; past those only the bound tells.
    constexpr std::int32_t searched_rows = 16;
    improve(problem, bound, std::max(available, searched_rows), budget, known);
    result.steps = budget.used;
    if (known.best.row_count > available && known.too_few < available) {
        StepBudget merging{kept_for_merging + budget.limit - budget.used};
        std::optional<Packing> found = coarse_packing(problem, available, merging);
        StepBudget closing{kept_for_closing + merging.limit - merging.used};
        if (!found) found = closed_packing(problem, available, closing);
        if (!found) found = repaired_packing(problem, available, closing);
        StepBudget blocking{kept_for_blocks + closing.limit - closing.used};
        if (!found) found = block_packing(problem, available, blocking);
        if (found) known.best = std::move(*found);
        result.steps += merging.used + closing.used + blocking.used;
    }
    conclude(problem, known, units, available, result);
    return result;
}

}  // namespace tessor
