#include "palette/packing/first_packing.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace tessor {
namespace {

using Set = std::vector<std::int32_t>;

// Colours of `set` (ascending) that the ascending `row` does not hold.
std::int32_t colours_missing(const Set& set, const Set& row) {
    std::int32_t missing = 0;
    auto held = row.begin();
    for (const std::int32_t colour : set) {
        while (held != row.end() && *held < colour)
            ++held;
        missing += held != row.end() && *held == colour ? 0 : 1;
    }
    return missing;
}

// Each set goes to the first row it fits, in a new one when none holds it. A
// row holds at most k colours, kept as a short ascending list; each row a set
// is measured against is a step. Nothing when the budget runs out first.
std::optional<Packing> first_fit_decreasing(const PackingProblem& problem, StepBudget& budget) {
    Packing packing;
    std::vector<Set> rows;
    Set merged;
    for (const Set& set : problem.sets) {
        std::size_t row = 0;
        for (; row < rows.size(); ++row) {
            const auto size = static_cast<std::int32_t>(rows[row].size());
            if (size + colours_missing(set, rows[row]) <= problem.row_colors) break;
        }
        if (!budget.take(static_cast<std::int64_t>(row) + 1)) return std::nullopt;
        if (row == rows.size()) rows.emplace_back();
        merged.clear();
        std::set_union(rows[row].begin(), rows[row].end(), set.begin(), set.end(),
                       std::back_inserter(merged));
        rows[row].swap(merged);
        packing.row_of_set.push_back(static_cast<std::int32_t>(row));
    }
    packing.row_count = static_cast<std::int32_t>(rows.size());
    return packing;
}

// Rows whose colours are counted with multiplicity, so that a set can leave a
// row as cheaply as it enters one. Each row keeps its (colour, count) pairs
// ascending, and the sets it holds ascending.
class CountedRows {
public:
    explicit CountedRows(std::int32_t rows) : rows_(static_cast<std::size_t>(rows)) {}

    std::int32_t count() const { return static_cast<std::int32_t>(rows_.size()); }
    std::int32_t size(std::int32_t row) const {
        return static_cast<std::int32_t>(at(row).colours.size());
    }
    const Set& members(std::int32_t row) const { return at(row).members; }

    // Colours of `set` that row `row` does not hold yet.
    std::int32_t added(std::int32_t row, const Set& set) const {
        std::int32_t count = 0;
        for (const std::int32_t colour : set)
            count += times(row, colour) == 0 ? 1 : 0;
        return count;
    }
    // Colours of `set` that only it brings to row `row`.
    std::int32_t freed(std::int32_t row, const Set& set) const {
        std::int32_t count = 0;
        for (const std::int32_t colour : set)
            count += times(row, colour) == 1 ? 1 : 0;
        return count;
    }
    void add(std::int32_t row, std::int32_t s, const Set& set) {
        Row& counted = at(row);
        counted.members.insert(std::lower_bound(counted.members.begin(), counted.members.end(), s),
                               s);
        for (const std::int32_t colour : set) {
            const auto found = find(counted, colour);
            if (found != counted.colours.end() && found->first == colour) {
                ++found->second;
            } else {
                counted.colours.insert(found, {colour, 1});
            }
        }
    }
    void remove(std::int32_t row, std::int32_t s, const Set& set) {
        Row& counted = at(row);
        counted.members.erase(std::lower_bound(counted.members.begin(), counted.members.end(), s));
        for (const std::int32_t colour : set) {
            const auto found = find(counted, colour);
            if (--found->second == 0) counted.colours.erase(found);
        }
    }

private:
    struct Row {
        std::vector<std::pair<std::int32_t, std::int32_t>> colours;  // (colour, sets holding it)
        Set members;
    };
    static std::vector<std::pair<std::int32_t, std::int32_t>>::iterator find(Row& row,
                                                                             std::int32_t colour) {
        return std::lower_bound(row.colours.begin(), row.colours.end(), colour,
                                [](const std::pair<std::int32_t, std::int32_t>& held,
                                   std::int32_t c) { return held.first < c; });
    }
    std::int32_t times(std::int32_t row, std::int32_t colour) const {
        const auto& colours = at(row).colours;
        const auto found = std::lower_bound(colours.begin(), colours.end(), colour,
                                            [](const std::pair<std::int32_t, std::int32_t>& held,
                                               std::int32_t c) { return held.first < c; });
        return found != colours.end() && found->first == colour ? found->second : 0;
    }
    Row& at(std::int32_t row) { return rows_[static_cast<std::size_t>(row)]; }
    const Row& at(std::int32_t row) const { return rows_[static_cast<std::size_t>(row)]; }

    std::vector<Row> rows_;
};

// Where a set goes: where it fits, the row it adds the fewest colours to;
// where it fits nowhere, the row it overflows least; the lower row on ties.
// Rows `skip` says no to are not looked at. -1 when every row is skipped.
template <typename Skip>
std::int32_t least_overflow(const CountedRows& rows, const Set& set, std::int32_t k, Skip skip) {
    std::int32_t best_row = -1;
    std::int32_t best_over = 0;
    std::int32_t best_added = 0;
    for (std::int32_t row = 0; row < rows.count(); ++row) {
        if (skip(row)) continue;
        const std::int32_t added = rows.added(row, set);
        const std::int32_t over = std::max(0, rows.size(row) + added - k);
        if (best_row < 0 || over < best_over || (over == best_over && added < best_added)) {
            best_row = row;
            best_over = over;
            best_added = added;
        }
    }
    return best_row;
}

// The row holding the most colours past k; -1 when none overflows.
std::int32_t fullest_overflowing(const CountedRows& rows, std::int32_t k) {
    std::int32_t worst = -1;
    for (std::int32_t row = 0; row < rows.count(); ++row) {
        if (rows.size(row) > k && (worst < 0 || rows.size(row) > rows.size(worst))) worst = row;
    }
    return worst;
}

// The set of the row that frees the most colours by leaving (the lowest on ties).
std::int32_t most_freeing(const PackingProblem& problem, const CountedRows& rows,
                          std::int32_t row) {
    std::int32_t leaving = -1;
    std::int32_t best_freed = -1;
    for (const std::int32_t s : rows.members(row)) {
        const std::int32_t freed = rows.freed(row, problem.sets[static_cast<std::size_t>(s)]);
        if (freed > best_freed) {
            leaving = s;
            best_freed = freed;
        }
    }
    return leaving;
}

// Every set in the row where it overflows least, then sets moved out of the
// fullest overflowing row, never back to a row they left, until none
// overflows. Each row a set is measured against is a step; nothing when
// the budget runs out or the moves fail.
std::optional<Packing> overload_and_remove(const PackingProblem& problem, std::int32_t row_count,
                                           StepBudget& budget) {
    const std::int32_t set_count = problem.set_count();
    const std::int32_t k = problem.row_colors;
    if (!budget.take(std::int64_t{set_count} * row_count)) return std::nullopt;
    CountedRows rows(row_count);
    Packing packing{row_count, std::vector<std::int32_t>(static_cast<std::size_t>(set_count), 0)};
    for (std::int32_t s = 0; s < set_count; ++s) {
        const Set& set = problem.sets[static_cast<std::size_t>(s)];
        const std::int32_t row = least_overflow(rows, set, k, [](std::int32_t) { return false; });
        rows.add(row, s, set);
        packing.row_of_set[static_cast<std::size_t>(s)] = row;
    }

    // A set never goes back to a row it was moved out of, so the moves end
    // after at most sets x rows of them; and after a few per set, as few
    // rows then rarely come out right, they end anyway.
    std::vector<Set> left(static_cast<std::size_t>(set_count));
    const std::int64_t move_limit = 8 * std::int64_t{set_count};
    for (std::int64_t move = 0; move < move_limit; ++move) {
        const std::int32_t worst = fullest_overflowing(rows, k);
        if (worst < 0) return packing;
        const auto members = static_cast<std::int64_t>(rows.members(worst).size());
        if (!budget.take(2 * std::int64_t{row_count} + members)) return std::nullopt;
        const std::int32_t leaving = most_freeing(problem, rows, worst);
        Set& rows_left = left[static_cast<std::size_t>(leaving)];
        rows_left.push_back(worst);
        const Set& set = problem.sets[static_cast<std::size_t>(leaving)];
        const std::int32_t target = least_overflow(rows, set, k, [&rows_left](std::int32_t row) {
            return std::find(rows_left.begin(), rows_left.end(), row) != rows_left.end();
        });
        if (target < 0) return std::nullopt;
        rows.remove(worst, leaving, set);
        rows.add(target, leaving, set);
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

Packing first_packing(const PackingProblem& problem, std::int32_t lower_bound, StepBudget& budget) {
    std::optional<Packing> first = first_fit_decreasing(problem, budget);
    if (!first) return {std::numeric_limits<std::int32_t>::max(), {}};
    Packing best = std::move(*first);
    // One row fewer at a time while overload-and-remove succeeds, a few times:
    // past those the search does better.
    constexpr std::int32_t tried_counts = 8;
    for (std::int32_t tried = 0; tried < tried_counts && best.row_count > lower_bound; ++tried) {
        std::optional<Packing> packed = overload_and_remove(problem, best.row_count - 1, budget);
        if (!packed) break;
        best = without_empty_rows(std::move(*packed));
    }
    return best;
}

}  // namespace tessor
