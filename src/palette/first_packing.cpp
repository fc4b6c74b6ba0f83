#include "palette/first_packing.hpp"

#include "palette/bit_set.hpp"

#include <algorithm>
#include <optional>

namespace tessor {
namespace {

// Rows whose colours are counted with multiplicity, so that a set can leave a
// row as cheaply as it enters one.
class CountedRows {
public:
    CountedRows(std::int32_t rows, std::int32_t colours)
        : colours_(static_cast<std::size_t>(colours)),
          counts_(static_cast<std::size_t>(rows) * colours_, 0),
          sizes_(static_cast<std::size_t>(rows), 0) {}

    // Colours of `set` that row `row` does not hold yet.
    std::int32_t added(std::int32_t row, const std::vector<std::int32_t>& set) const {
        std::int32_t count = 0;
        for (const std::int32_t colour : set)
            count += at(row, colour) == 0 ? 1 : 0;
        return count;
    }
    // Colours of `set` that only it brings to row `row`.
    std::int32_t freed(std::int32_t row, const std::vector<std::int32_t>& set) const {
        std::int32_t count = 0;
        for (const std::int32_t colour : set)
            count += at(row, colour) == 1 ? 1 : 0;
        return count;
    }
    void add(std::int32_t row, const std::vector<std::int32_t>& set) {
        for (const std::int32_t colour : set) {
            if (at(row, colour)++ == 0) ++sizes_[static_cast<std::size_t>(row)];
        }
    }
    void remove(std::int32_t row, const std::vector<std::int32_t>& set) {
        for (const std::int32_t colour : set) {
            if (--at(row, colour) == 0) --sizes_[static_cast<std::size_t>(row)];
        }
    }
    std::int32_t size(std::int32_t row) const { return sizes_[static_cast<std::size_t>(row)]; }

private:
    std::int32_t& at(std::int32_t row, std::int32_t colour) {
        return counts_[static_cast<std::size_t>(row) * colours_ + static_cast<std::size_t>(colour)];
    }
    std::int32_t at(std::int32_t row, std::int32_t colour) const {
        return counts_[static_cast<std::size_t>(row) * colours_ + static_cast<std::size_t>(colour)];
    }
    std::size_t colours_;
    std::vector<std::int32_t> counts_;
    std::vector<std::int32_t> sizes_;
};

Packing first_fit_decreasing(const PackingProblem& problem) {
    Packing packing;
    std::vector<BitSet> rows;
    std::vector<std::int32_t> sizes;
    const auto colours = static_cast<std::size_t>(problem.colour_count());
    for (const std::vector<std::int32_t>& set : problem.sets) {
        std::size_t row = 0;
        for (; row < rows.size(); ++row) {
            std::int32_t added = 0;
            for (const std::int32_t colour : set) {
                added += rows[row].test(static_cast<std::size_t>(colour)) ? 0 : 1;
            }
            if (sizes[row] + added <= problem.row_colors) break;
        }
        if (row == rows.size()) {
            rows.emplace_back(colours);
            sizes.push_back(0);
        }
        for (const std::int32_t colour : set) {
            if (!rows[row].test(static_cast<std::size_t>(colour))) {
                rows[row].set(static_cast<std::size_t>(colour));
                ++sizes[row];
            }
        }
        packing.row_of_set.push_back(static_cast<std::int32_t>(row));
    }
    packing.row_count = static_cast<std::int32_t>(rows.size());
    return packing;
}

std::optional<Packing> overload_and_remove(const PackingProblem& problem, std::int32_t row_count) {
    const std::int32_t set_count = problem.set_count();
    const std::int32_t k = problem.row_colors;
    CountedRows rows(row_count, problem.colour_count());
    Packing packing{row_count, std::vector<std::int32_t>(static_cast<std::size_t>(set_count), 0)};
    for (std::int32_t s = 0; s < set_count; ++s) {
        const std::vector<std::int32_t>& set = problem.sets[static_cast<std::size_t>(s)];
        // Where it fits, the row it adds the fewest colours to; where it fits
        // nowhere, the row it overflows least.
        std::int32_t best_row = 0;
        std::int32_t best_over = 0;
        std::int32_t best_added = 0;
        for (std::int32_t row = 0; row < row_count; ++row) {
            const std::int32_t added = rows.added(row, set);
            const std::int32_t over = std::max(0, rows.size(row) + added - k);
            if (row == 0 || over < best_over || (over == best_over && added < best_added)) {
                best_row = row;
                best_over = over;
                best_added = added;
            }
        }
        rows.add(best_row, set);
        packing.row_of_set[static_cast<std::size_t>(s)] = best_row;
    }

    // A set never goes back to a row it was moved out of, so the moves end
    // after at most sets x rows of them; and after a few per set, as few
    // rows then rarely come out right, they end anyway.
    BitSet left(static_cast<std::size_t>(set_count) * static_cast<std::size_t>(row_count));
    const auto left_bit = [row_count](std::int32_t s, std::int32_t row) {
        return static_cast<std::size_t>(s) * static_cast<std::size_t>(row_count) +
               static_cast<std::size_t>(row);
    };
    const std::int64_t move_limit = 8 * std::int64_t{set_count};
    for (std::int64_t move = 0; move < move_limit; ++move) {
        std::int32_t worst = -1;
        for (std::int32_t row = 0; row < row_count; ++row) {
            if (rows.size(row) > k && (worst < 0 || rows.size(row) > rows.size(worst))) worst = row;
        }
        if (worst < 0) return packing;
        // Out of the row goes the set that frees the most colours; then to the
        // row where it overflows least, adding the fewest colours.
        std::int32_t leaving = -1;
        std::int32_t best_freed = -1;
        for (std::int32_t s = 0; s < set_count; ++s) {
            if (packing.row_of_set[static_cast<std::size_t>(s)] != worst) continue;
            const std::int32_t freed = rows.freed(worst, problem.sets[static_cast<std::size_t>(s)]);
            if (freed > best_freed) {
                leaving = s;
                best_freed = freed;
            }
        }
        left.set(left_bit(leaving, worst));
        const std::vector<std::int32_t>& set = problem.sets[static_cast<std::size_t>(leaving)];
        std::int32_t target = -1;
        std::int32_t best_over = 0;
        std::int32_t best_added = 0;
        for (std::int32_t row = 0; row < row_count; ++row) {
            if (left.test(left_bit(leaving, row))) continue;
            const std::int32_t added = rows.added(row, set);
            const std::int32_t over = std::max(0, rows.size(row) + added - k);
            if (target < 0 || over < best_over || (over == best_over && added < best_added)) {
                target = row;
                best_over = over;
                best_added = added;
            }
        }
        if (target < 0) return std::nullopt;
        rows.remove(worst, set);
        rows.add(target, set);
        packing.row_of_set[static_cast<std::size_t>(leaving)] = target;
    }
    return std::nullopt;
}

// Rows a packing leaves empty are dropped, the others keep their order.
Packing without_empty_rows(Packing packing) {
    std::vector<std::int32_t> renumbered(static_cast<std::size_t>(packing.row_count), -1);
    std::int32_t next = 0;
    for (std::int32_t& row : packing.row_of_set) {
        std::int32_t& number = renumbered[static_cast<std::size_t>(row)];
        if (number < 0) number = next++;
        row = number;
    }
    packing.row_count = next;
    return packing;
}

}  // namespace

Packing first_packing(const PackingProblem& problem, std::int32_t lower_bound) {
    Packing best = first_fit_decreasing(problem);
    // One row fewer at a time while overload-and-remove succeeds, a few times:
    // past those the search does better.
    constexpr std::int32_t tried_counts = 8;
    for (std::int32_t tried = 0; tried < tried_counts && best.row_count > lower_bound; ++tried) {
        std::optional<Packing> packed = overload_and_remove(problem, best.row_count - 1);
        if (!packed) break;
        best = without_empty_rows(std::move(*packed));
    }
    return best;
}

}  // namespace tessor
