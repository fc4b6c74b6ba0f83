/*
 * Repairs a packing into a fixed count of rows by local search over an Overflow, which keeps the
 * rows' contents and a running total of the colours past k. One pass places the sets, and then the
 * main loop asks change() what a move would do, picks the best allowed one and applies it with
 * put(), until the total is zero. A table of move numbers per set and row holds back returns to a
 * row just left. Running out of budget or of allowed moves gives nothing, never a partial packing.
 */
#include "palette/packing/packing_repair.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace tessor {
namespace {

// A set may not return to a row it left this many moves ago or less.
constexpr std::int64_t tabu_moves = 30;

// Rows of sets, each colour counted with the sets holding it.
class Overflow {
public:
    Overflow(const PackingProblem& problem, std::int32_t rows)
        : problem_(problem),
          colours_(static_cast<std::size_t>(problem.colour_count())),
          counts_(static_cast<std::size_t>(rows) * colours_, 0),
          sizes_(static_cast<std::size_t>(rows), 0),
          row_of_set_(problem.sets.size(), -1) {}

    std::int32_t rows() const { return static_cast<std::int32_t>(sizes_.size()); }
    std::int32_t row_of(std::size_t s) const { return row_of_set_[s]; }
    std::int64_t past_k() const { return past_k_; }
    const std::vector<std::int32_t>& row_of_set() const { return row_of_set_; }
    bool overflows(std::int32_t row) const { return size(row) > problem_.row_colors; }

    // How the colours past k change when set s joins the row (leaves it, when
    // `leaving`).
    std::int64_t change(std::size_t s, std::int32_t row, bool leaving) const {
        // Joining adds the colours the row counts zero times; leaving frees those it counts once,
        // held by s alone, so s must be in the row then.
        std::int32_t changed = 0;
        const std::int32_t threshold = leaving ? 1 : 0;
        for (const std::int32_t colour : problem_.sets[s])
            changed += at(row, colour) == threshold ? 1 : 0;
        // Only the part past k matters: with k = 4, two new colours change a row of 3 by 1 and a
        // row of 4 by 2.
        const std::int32_t before = size(row);
        const std::int32_t after = leaving ? before - changed : before + changed;
        return past(after) - past(before);
    }

    void put(std::size_t s, std::int32_t row) {
        const std::int32_t from = row_of_set_[s];
        if (from >= 0) count(s, from, -1);
        count(s, row, 1);
        row_of_set_[s] = row;
    }

private:
    std::int32_t size(std::int32_t row) const { return sizes_[static_cast<std::size_t>(row)]; }
    std::int64_t past(std::int32_t size) const { return std::max(0, size - problem_.row_colors); }
    std::int32_t& at(std::int32_t row, std::int32_t colour) {
        return counts_[static_cast<std::size_t>(row) * colours_ + static_cast<std::size_t>(colour)];
    }
    std::int32_t at(std::int32_t row, std::int32_t colour) const {
        return counts_[static_cast<std::size_t>(row) * colours_ + static_cast<std::size_t>(colour)];
    }
    // Only the sign of `by` matters. A row's size changes just when a colour's count goes from 0
    // to 1 or back.
    void count(std::size_t s, std::int32_t row, std::int32_t by) {
        const std::int64_t before = past(size(row));
        std::int32_t& size_of_row = sizes_[static_cast<std::size_t>(row)];
        for (const std::int32_t colour : problem_.sets[s]) {
            std::int32_t& held = at(row, colour);
            if (by > 0 && held++ == 0) ++size_of_row;
            if (by < 0 && --held == 0) --size_of_row;
        }
        past_k_ += past(size_of_row) - before;
    }

    const PackingProblem& problem_;
    std::size_t colours_;
    std::vector<std::int32_t> counts_;
    std::vector<std::int32_t> sizes_;
    std::vector<std::int32_t> row_of_set_;
    // The sum of past() over the rows, zero exactly when no row overflows; count() keeps it
    // current.
    std::int64_t past_k_ = 0;
};

// Each set, largest first, where it adds the fewest colours past k.
void place_all(Overflow& rows, std::size_t sets) {
    for (std::size_t s = 0; s < sets; ++s) {
        std::int32_t best = 0;
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        for (std::int32_t row = 0; row < rows.rows(); ++row) {
            const std::int64_t change = rows.change(s, row, false);
            if (change < least) {
                least = change;
                best = row;
            }
        }
        rows.put(s, best);
    }
}

struct Move {
    std::int64_t change = std::numeric_limits<std::int64_t>::max();
    std::size_t set = 0;
    std::int32_t row = -1;
};

}  // namespace

std::optional<Packing> repaired_packing(const PackingProblem& problem, std::int32_t rows,
                                        StepBudget& budget) {
    if (rows < 1) return std::nullopt;
    const std::size_t sets = problem.sets.size();
    // Covers place_all, which measures each set against each row.
    if (!budget.take(static_cast<std::int64_t>(sets) * rows)) return std::nullopt;
    Overflow packed(problem, rows);
    place_all(packed, sets);
    // The move after which each set may return to each row.
    std::vector<std::int64_t> free_after(sets * static_cast<std::size_t>(rows), 0);
    std::int64_t fewest = packed.past_k();
    // Each round charges at least one overflowing set, so the budget ends a search that doesn't
    // settle.
    for (std::int64_t move = 1; packed.past_k() > 0; ++move) {
        Move best;
        for (std::size_t s = 0; s < sets; ++s) {
            const std::int32_t from = packed.row_of(s);
            if (!packed.overflows(from)) continue;
            if (!budget.take(rows)) return std::nullopt;
            const std::int64_t leaving = packed.change(s, from, true);
            for (std::int32_t row = 0; row < rows; ++row) {
                if (row == from) continue;
                // The sum is exact because the two rows differ: neither change affects the other.
                const std::int64_t change = leaving + packed.change(s, row, false);
                const bool tabu =
                    free_after[s * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row)] >
                    move;
                if (tabu && packed.past_k() + change >= fewest) continue;
                if (change < best.change) best = {change, s, row};
            }
        }
        // Every move was barred, or there is no other row to go to.
        if (best.row < 0) return std::nullopt;
        // Must come before put(), while row_of() still names the row being left. Left at move 5,
        // the row gets 35 and stays barred through move 34.
        free_after[best.set * static_cast<std::size_t>(rows) +
                   static_cast<std::size_t>(packed.row_of(best.set))] = move + tabu_moves;
        packed.put(best.set, best.row);
        fewest = std::min(fewest, packed.past_k());
    }
    // Some rows may be empty; the count is still the one asked for.
    return Packing{rows, packed.row_of_set()};
}

}  // namespace tessor
