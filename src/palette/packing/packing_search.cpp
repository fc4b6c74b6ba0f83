#include "palette/packing/packing_search.hpp"

#include "palette/bit_set.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace tessor {
namespace {

enum class NodeEnd { found, failed, out_of_steps };

// Sets and rows as bit masks over the colours, a few words each (a packing
// into R rows has at most R * k colours), so that measuring a set against a
// row is a handful of word operations.
class RowSearch {
public:
    RowSearch(const PackingProblem& problem, std::int32_t rows, StepBudget& budget)
        : budget_(budget),
          row_limit_(rows),
          k_(problem.row_colors),
          words_((static_cast<std::size_t>(problem.colour_count()) + 63) / 64),
          set_bits_(static_cast<std::size_t>(problem.set_count()) * words_, 0),
          row_bits_(static_cast<std::size_t>(rows) * words_, 0),
          row_sizes_(static_cast<std::size_t>(rows), 0),
          need_(words_, 0),
          open_choices_(static_cast<std::size_t>(rows), 0),
          added_(static_cast<std::size_t>(problem.set_count()) * static_cast<std::size_t>(rows)),
          row_of_set_(static_cast<std::size_t>(problem.set_count()), -1),
          free_sets_(static_cast<std::size_t>(problem.set_count())),
          free_count_(problem.set_count()) {
        for (std::int32_t s = 0; s < free_count_; ++s) {
            free_sets_[static_cast<std::size_t>(s)] = s;
            const auto size =
                static_cast<std::int32_t>(problem.sets[static_cast<std::size_t>(s)].size());
            std::fill_n(added_.begin() + static_cast<std::ptrdiff_t>(s) * rows, rows, size);
            for (const std::int32_t colour : problem.sets[static_cast<std::size_t>(s)]) {
                const auto index = static_cast<std::size_t>(colour);
                set_bits_[static_cast<std::size_t>(s) * words_ + index / 64] |= std::uint64_t{1}
                                                                                << (index % 64);
            }
        }
    }

    // Places the clique one set a row, then searches.
    NodeEnd run(const std::vector<std::int32_t>& clique) {
        for (const std::int32_t set : clique) {
            unfree(position_of(set));
            if (!place(set, used_rows_)) return NodeEnd::out_of_steps;
        }
        return node();
    }

    Packing packing() const { return {used_rows_, row_of_set_}; }

private:
    const std::uint64_t* set_words(std::int32_t s) const {
        return set_bits_.data() + static_cast<std::size_t>(s) * words_;
    }
    std::uint64_t* row_words(std::int32_t row) {
        return row_bits_.data() + static_cast<std::size_t>(row) * words_;
    }
    const std::uint64_t* row_words(std::int32_t row) const {
        return row_bits_.data() + static_cast<std::size_t>(row) * words_;
    }

    std::int32_t& cached_added(std::int32_t s, std::int32_t row) {
        return added_[static_cast<std::size_t>(s) * static_cast<std::size_t>(row_limit_) +
                      static_cast<std::size_t>(row)];
    }

    // Colours of set s that the row does not hold yet.
    std::int32_t added(std::int32_t row, std::int32_t s) const {
        const std::uint64_t* set = set_words(s);
        const std::uint64_t* bits = row_words(row);
        std::int32_t count = 0;
        for (std::size_t w = 0; w < words_; ++w)
            count += count_bits(set[w] & ~bits[w]);
        return count;
    }

    std::int32_t position_of(std::int32_t s) const {
        const auto found = std::find(free_sets_.begin(), free_sets_.begin() + free_count_, s);
        return static_cast<std::int32_t>(found - free_sets_.begin());
    }

    // Moves the free set at `position` past the end of the free ones; undone
    // by refree() in the reverse order.
    void unfree(std::int32_t position) {
        --free_count_;
        std::swap(free_sets_[static_cast<std::size_t>(position)],
                  free_sets_[static_cast<std::size_t>(free_count_)]);
    }
    void refree() { ++free_count_; }

    struct Placed {
        std::size_t trail_before;
        std::size_t cache_trail_before;
        std::int32_t size_before;
        std::int32_t used_rows_before;
    };

    // Puts set s in the row and measures every free set against the row
    // again (a step each); false, with nothing changed, when the budget
    // does not cover that.
    std::optional<Placed> place(std::int32_t s, std::int32_t row) {
        if (!budget_.take(free_count_)) return std::nullopt;
        const Placed placed{row_trail_.size(), cache_trail_.size(),
                            row_sizes_[static_cast<std::size_t>(row)], used_rows_};
        std::uint64_t* bits = row_words(row);
        const std::uint64_t* set = set_words(s);
        std::int32_t size = 0;
        for (std::size_t w = 0; w < words_; ++w) {
            row_trail_.push_back(bits[w]);
            bits[w] |= set[w];
            size += count_bits(bits[w]);
        }
        filled_ += size - placed.size_before;
        row_sizes_[static_cast<std::size_t>(row)] = size;
        row_of_set_[static_cast<std::size_t>(s)] = row;
        used_rows_ = std::max(used_rows_, row + 1);
        for (std::int32_t position = 0; position < free_count_; ++position) {
            const std::int32_t other = free_sets_[static_cast<std::size_t>(position)];
            std::int32_t& cached = cached_added(other, row);
            cache_trail_.emplace_back(other, cached);
            cached = added(row, other);
        }
        return placed;
    }

    void unplace(std::int32_t s, std::int32_t row, const Placed& placed) {
        while (cache_trail_.size() > placed.cache_trail_before) {
            cached_added(cache_trail_.back().first, row) = cache_trail_.back().second;
            cache_trail_.pop_back();
        }
        std::copy(row_trail_.begin() + static_cast<std::ptrdiff_t>(placed.trail_before),
                  row_trail_.end(), row_words(row));
        row_trail_.resize(placed.trail_before);
        filled_ -= row_sizes_[static_cast<std::size_t>(row)] - placed.size_before;
        row_sizes_[static_cast<std::size_t>(row)] = placed.size_before;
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

    // The set to branch on, from weighing every free set against the open
    // rows (a step a set); sets a row already holds are placed there on the
    // way. failed: some set fits no row; out_of_steps: the budget ran out.
    struct Weighed {
        NodeEnd end = NodeEnd::found;
        std::int32_t branch_set = -1;
    };
    Weighed weigh_free_sets(std::int32_t open_rows) {
        for (std::uint64_t& word : need_)
            word = 0;
        std::int32_t branch_set = -1;
        std::int32_t branch_choices = std::numeric_limits<std::int32_t>::max();
        std::int32_t branch_added = -1;
        std::int32_t position = 0;
        while (position < free_count_) {
            const std::int32_t s = free_sets_[static_cast<std::size_t>(position)];
            if (!budget_.take(1)) return {NodeEnd::out_of_steps};
            // Without branches on the rows: most sets fit most rows.
            std::int32_t choices = 0;
            std::int32_t least_added = std::numeric_limits<std::int32_t>::max();
            std::int32_t holder = -1;
            const std::int32_t* adds = &cached_added(s, 0);
            for (std::int32_t row = 0; row < open_rows; ++row) {
                const std::int32_t more = adds[row];
                const bool fits =
                    more != 0 && row_sizes_[static_cast<std::size_t>(row)] + more <= k_;
                open_choices_[static_cast<std::size_t>(choices)] = row;
                choices += fits ? 1 : 0;
                least_added = std::min(least_added, fits ? more : least_added);
                if (more == 0 && holder < 0) holder = row;
            }
            if (holder >= 0) {
                // Placing a set where all its colours already are changes
                // nothing, so it costs no branch.
                row_of_set_[static_cast<std::size_t>(s)] = holder;
                held_.push_back(s);
                unfree(position);
                continue;
            }
            if (choices == 0) return {NodeEnd::failed};
            note_needed_colours(s, choices);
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
        return {NodeEnd::found, branch_set};
    }

    // A colour that none of the rows the set may go to holds takes a new
    // place, wherever the set goes.
    void note_needed_colours(std::int32_t s, std::int32_t choices) {
        const std::uint64_t* set = set_words(s);
        for (std::size_t w = 0; w < words_; ++w) {
            std::uint64_t held = 0;
            for (std::int32_t choice = 0; choice < choices; ++choice) {
                held |= row_words(open_choices_[static_cast<std::size_t>(choice)])[w];
            }
            need_[w] |= set[w] & ~held;
        }
    }

    // Whether the colours that must take new places fit the places left.
    bool needed_colours_fit() const {
        std::int64_t new_places = 0;
        for (const std::uint64_t word : need_)
            new_places += count_bits(word);
        const std::int64_t free_places = std::int64_t{row_limit_} * k_ - filled_;
        return new_places <= free_places;
    }

    // Tries the rows the set may go to, best fit first, kept on a stack
    // shared by every depth.
    NodeEnd branch(std::int32_t branch_set, std::int32_t open_rows) {
        const std::size_t first_choice = choice_stack_.size();
        for (std::int32_t row = 0; row < open_rows; ++row) {
            const std::int32_t more = cached_added(branch_set, row);
            if (row_sizes_[static_cast<std::size_t>(row)] + more <= k_) {
                choice_stack_.emplace_back(more, row);
            }
        }
        const std::size_t end_choice = choice_stack_.size();
        std::sort(choice_stack_.begin() + static_cast<std::ptrdiff_t>(first_choice),
                  choice_stack_.end());
        unfree(position_of(branch_set));
        NodeEnd end = NodeEnd::failed;
        for (std::size_t choice = first_choice; choice < end_choice; ++choice) {
            const std::int32_t row = choice_stack_[choice].second;
            const std::optional<Placed> placed = place(branch_set, row);
            if (!placed) {
                end = NodeEnd::out_of_steps;
                break;
            }
            end = node();
            if (end == NodeEnd::found) return end;
            unplace(branch_set, row, *placed);
            if (end == NodeEnd::out_of_steps) break;
        }
        choice_stack_.resize(first_choice);
        refree();
        return end;
    }

    NodeEnd node() {
        const std::size_t held_before = held_.size();
        const std::int32_t open_rows = used_rows_ < row_limit_ ? used_rows_ + 1 : used_rows_;
        const Weighed weighed = weigh_free_sets(open_rows);
        if (weighed.end != NodeEnd::found) {
            release_held(held_before);
            return weighed.end;
        }
        if (free_count_ == 0) return NodeEnd::found;
        if (!needed_colours_fit()) {
            release_held(held_before);
            return NodeEnd::failed;
        }
        const NodeEnd end = branch(weighed.branch_set, open_rows);
        if (end == NodeEnd::found) return end;
        release_held(held_before);
        return end;
    }

    StepBudget& budget_;
    std::int32_t row_limit_;
    std::int32_t k_;
    std::size_t words_;                    // per set and per row
    std::vector<std::uint64_t> set_bits_;  // set s at s * words_
    std::vector<std::uint64_t> row_bits_;  // row r at r * words_
    std::vector<std::int32_t> row_sizes_;
    std::vector<std::uint64_t> need_;         // colours that must take new places
    std::vector<std::int32_t> open_choices_;  // the rows the set measured may go to
    std::int64_t filled_ = 0;                 // colour places taken over all rows
    std::int32_t used_rows_ = 0;
    // Per set and row, the colours the set would add to the row: measured
    // again only when the row changes.
    std::vector<std::int32_t> added_;
    std::vector<std::pair<std::int32_t, std::int32_t>> cache_trail_;  // (set, added before)
    std::vector<std::int32_t> row_of_set_;
    std::vector<std::int32_t> free_sets_;  // the first free_count_ are not placed yet
    std::int32_t free_count_;
    std::vector<std::uint64_t> row_trail_;  // row words before each placement
    std::vector<std::int32_t> held_;
    std::vector<std::pair<std::int32_t, std::int32_t>> choice_stack_;  // (colours added, row)
};

}  // namespace

PackingSearchResult search_packing(const PackingProblem& problem, std::int32_t rows,
                                   const LowerBound& bound, StepBudget& budget) {
    PackingSearchResult result;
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
