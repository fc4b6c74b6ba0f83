/*
 * Decides by depth-first search whether every set can be given a row when a row takes at most
 * row_colors distinct colours, and which row each one gets. search_packing() turns away row counts
 * that cannot work, then a RowSearch seats the clique and recurses through node(). The rows, their
 * sizes and the trails are shared by the whole recursion and changed in place, so a failed
 * alternative is undone in reverse order before the next is tried. Only success leaves the
 * placements standing, for packing() to copy out.
 */
#include "palette/packing_search.hpp"

#include "palette/bit_set.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace tessor {
namespace {

// After found the placements stand; after the other two the node has undone all it changed. Only
// failed is a proof: out_of_steps leaves open whether a packing exists.
enum class NodeEnd { found, failed, out_of_steps };

// Good for one run, as the clique's placements are not undone. The problem and the budget are held
// by reference and must outlive it. No set may have more than row_colors colours, the size of
// held_by_choice_.
class RowSearch {
public:
    RowSearch(const PackingProblem& problem, std::int32_t rows, StepBudget& budget)
        : problem_(problem),
          budget_(budget),
          row_limit_(rows),
          k_(problem.row_colors),
          row_bits_(static_cast<std::size_t>(rows),
                    BitSet(static_cast<std::size_t>(problem.colour_count()))),
          row_sizes_(static_cast<std::size_t>(rows), 0),
          seen_(static_cast<std::size_t>(problem.colour_count()), 0),
          held_by_choice_(static_cast<std::size_t>(problem.row_colors), false),
          row_of_set_(static_cast<std::size_t>(problem.set_count()), -1),
          free_sets_(static_cast<std::size_t>(problem.set_count())),
          free_count_(problem.set_count()) {
        for (std::int32_t s = 0; s < free_count_; ++s) {
            free_sets_[static_cast<std::size_t>(s)] = s;
        }
    }

    // Places the clique one set a row, then searches.
    NodeEnd run(const std::vector<std::int32_t>& clique) {
        // No two sets of the clique can share a row, and rows are interchangeable, so fixing these
        // sets in rows 0, 1, ... loses no answer. place() raises used_rows_, which sends the next
        // set to an empty row.
        for (const std::int32_t set : clique) {
            unfree(position_of(set));
            place(set, used_rows_);
        }
        return node();
    }

    Packing packing() const { return {used_rows_, row_of_set_}; }

private:
    const std::vector<std::int32_t>& set(std::int32_t s) const {
        return problem_.sets[static_cast<std::size_t>(s)];
    }

    std::int32_t added(std::int32_t row, std::int32_t s) const {
        const BitSet& bits = row_bits_[static_cast<std::size_t>(row)];
        std::int32_t count = 0;
        for (const std::int32_t colour : set(s)) {
            count += bits.test(static_cast<std::size_t>(colour)) ? 0 : 1;
        }
        return count;
    }

    std::int32_t position_of(std::int32_t s) const {
        const auto found = std::find(free_sets_.begin(), free_sets_.begin() + free_count_, s);
        return static_cast<std::int32_t>(found - free_sets_.begin());
    }

    // Moves the free set at `position` past the end of the free ones; undone
    // by refree() in the reverse order.
    void unfree(std::int32_t position) {
        // With sets 0 1 2 3 free, unfree(1) leaves 0 3 2 free and 1 behind them. refree() lets 1
        // back in but does not restore the order, so node() breaks ties by set number, not by
        // position.
        --free_count_;
        std::swap(free_sets_[static_cast<std::size_t>(position)],
                  free_sets_[static_cast<std::size_t>(free_count_)]);
    }
    void refree() { ++free_count_; }

    struct Placed {
        std::size_t colours_before;
        std::int32_t used_rows_before;
    };

    // Does not check for room: the caller must know that the set fits. Only colours new to the row
    // go on the trail: with 1 and 2 in the row, placing {2, 3} records 3 alone, so unplace()
    // leaves 2 there.
    Placed place(std::int32_t s, std::int32_t row) {
        const Placed placed{colour_trail_.size(), used_rows_};
        BitSet& bits = row_bits_[static_cast<std::size_t>(row)];
        for (const std::int32_t colour : set(s)) {
            if (bits.test(static_cast<std::size_t>(colour))) continue;
            bits.set(static_cast<std::size_t>(colour));
            ++row_sizes_[static_cast<std::size_t>(row)];
            ++filled_;
            colour_trail_.push_back(colour);
        }
        row_of_set_[static_cast<std::size_t>(s)] = row;
        used_rows_ = std::max(used_rows_, row + 1);
        return placed;
    }

    void unplace(std::int32_t s, std::int32_t row, const Placed& placed) {
        BitSet& bits = row_bits_[static_cast<std::size_t>(row)];
        while (colour_trail_.size() > placed.colours_before) {
            const std::int32_t colour = colour_trail_.back();
            colour_trail_.pop_back();
            bits.reset(static_cast<std::size_t>(colour));
            --row_sizes_[static_cast<std::size_t>(row)];
            --filled_;
        }
        row_of_set_[static_cast<std::size_t>(s)] = -1;
        used_rows_ = placed.used_rows_before;
    }

    // Undoes the free placements made at a node (sets already held by a row).
    void release_held(std::size_t held_before) {
        while (held_.size() > held_before) {
            row_of_set_[static_cast<std::size_t>(held_.back())] = -1;
            held_.pop_back();
            refree();
        }
    }

    // The weighing loop changes no row's colours, so counts made early in it still hold at its
    // end. Each deeper call has one more set placed, which bounds the depth by the number of sets.
    NodeEnd node() {
        const std::size_t held_before = held_.size();
        const std::int32_t open_rows = used_rows_ < row_limit_ ? used_rows_ + 1 : used_rows_;
        // A new stamp puts all of seen_ out of date without clearing it. Deeper nodes may
        // overwrite the marks, as the counting here is over before the recursion starts.
        ++seen_stamp_;
        std::int32_t new_places = 0;
        std::int32_t branch_set = -1;
        std::int32_t branch_choices = std::numeric_limits<std::int32_t>::max();
        std::int32_t branch_added = -1;
        std::int32_t position = 0;
        while (position < free_count_) {
            const std::int32_t s = free_sets_[static_cast<std::size_t>(position)];
            if (!budget_.take(open_rows)) {
                release_held(held_before);
                return NodeEnd::out_of_steps;
            }
            std::int32_t choices = 0;
            std::int32_t least_added = std::numeric_limits<std::int32_t>::max();
            std::int32_t holder = -1;
            const std::vector<std::int32_t>& colours = set(s);
            std::fill(held_by_choice_.begin(),
                      held_by_choice_.begin() + static_cast<std::ptrdiff_t>(colours.size()), false);
            for (std::int32_t row = 0; row < open_rows && holder < 0; ++row) {
                const std::int32_t more = added(row, s);
                if (more == 0) {
                    holder = row;
                } else if (row_sizes_[static_cast<std::size_t>(row)] + more <= k_) {
                    ++choices;
                    least_added = std::min(least_added, more);
                    const BitSet& bits = row_bits_[static_cast<std::size_t>(row)];
                    for (std::size_t i = 0; i < colours.size(); ++i) {
                        if (bits.test(static_cast<std::size_t>(colours[i])))
                            held_by_choice_[i] = true;
                    }
                }
            }
            if (holder >= 0) {
                // Placing a set where all its colours already are changes
                // nothing, so it costs no branch.
                row_of_set_[static_cast<std::size_t>(s)] = holder;
                held_.push_back(s);
                // unfree() brings the last free set to this position, so the position must not
                // advance, or that set would go unweighed.
                unfree(position);
                continue;
            }
            if (choices == 0) {
                release_held(held_before);
                return NodeEnd::failed;
            }
            // A colour that none of the rows the set may go to holds takes a
            // new place, wherever the set goes.
            for (std::size_t i = 0; i < colours.size(); ++i) {
                auto& seen = seen_[static_cast<std::size_t>(colours[i])];
                if (!held_by_choice_[i] && seen != seen_stamp_) {
                    seen = seen_stamp_;
                    ++new_places;
                }
            }
            // Fewest choices first (fail first); then the set that adds the
            // most colours wherever it goes; then the lower number.
            if (choices < branch_choices ||
                (choices == branch_choices &&
                 (least_added > branch_added || (least_added == branch_added && s < branch_set)))) {
                branch_set = s;
                branch_choices = choices;
                branch_added = least_added;
            }
            ++position;
        }
        if (free_count_ == 0) return NodeEnd::found;
        // With 4 rows of 15 and 52 places taken, 8 are free: 9 colours that each need a new place
        // cannot fit, however the sets are spread.
        const std::int64_t free_places = std::int64_t{row_limit_} * k_ - filled_;
        if (new_places > free_places) {
            release_held(held_before);
            return NodeEnd::failed;
        }

        // No row has changed since the weighing, so this finds the same branch_choices rows again,
        // at least one. Sorting the pairs tries the row that gains the fewest colours first, and
        // the lower row on a tie: (3, 1), (3, 2), (5, 0).
        std::vector<std::pair<std::int32_t, std::int32_t>> choices;  // (added, row)
        for (std::int32_t row = 0; row < open_rows; ++row) {
            const std::int32_t more = added(row, branch_set);
            if (row_sizes_[static_cast<std::size_t>(row)] + more <= k_)
                choices.emplace_back(more, row);
        }
        std::sort(choices.begin(), choices.end());
        unfree(position_of(branch_set));
        for (const auto& [more, row] : choices) {
            const Placed placed = place(branch_set, row);
            const NodeEnd end = node();
            if (end == NodeEnd::found) return end;
            unplace(branch_set, row, placed);
            if (end == NodeEnd::out_of_steps) {
                refree();
                release_held(held_before);
                return end;
            }
        }
        // Every row open to the set has failed, which rules out this whole branch. The branch set
        // left the free ones after the held sets, so it must come back before them.
        refree();
        release_held(held_before);
        return NodeEnd::failed;
    }

    const PackingProblem& problem_;
    StepBudget& budget_;
    std::int32_t row_limit_;
    std::int32_t k_;
    std::vector<BitSet> row_bits_;
    std::vector<std::int32_t> row_sizes_;
    std::vector<std::uint32_t> seen_;  // per colour, the node that last counted it
    std::uint32_t seen_stamp_ = 0;
    std::vector<bool> held_by_choice_;  // per colour of the set measured

    std::int64_t filled_ = 0;  // colour places taken over all rows
    std::int32_t used_rows_ = 0;
    std::vector<std::int32_t> row_of_set_;
    std::vector<std::int32_t> free_sets_;  // the first free_count_ are not placed yet
    std::int32_t free_count_;
    std::vector<std::int32_t> colour_trail_;
    // Sets placed for free, oldest first. They add no colours, so the colour trail has no record
    // of them and release_held() has to undo them.
    std::vector<std::int32_t> held_;
};

}  // namespace

SearchResult search_packing(const PackingProblem& problem, std::int32_t rows,
                            const LowerBound& bound, StepBudget& budget) {
    SearchResult result;
    // Each colour needs a place and each clique set a row of its own: 46 colours cannot go into 3
    // rows of 15. Passing these checks also keeps the clique's rows inside row_bits_.
    if (rows < 1 || std::int64_t{rows} * problem.row_colors < problem.colour_count() ||
        static_cast<std::int64_t>(bound.clique.size()) > rows) {
        result.end = SearchEnd::impossible;
        return result;
    }
    RowSearch search(problem, rows, budget);
    switch (search.run(bound.clique)) {
        case NodeEnd::found:
            result.end = SearchEnd::found;
            result.packing = search.packing();
            break;
        case NodeEnd::failed:
            result.end = SearchEnd::impossible;
            break;
        case NodeEnd::out_of_steps:
            result.end = SearchEnd::out_of_steps;
            break;
    }
    return result;
}

}  // namespace tessor
