#include "palette/packing/coarse_packing.hpp"

#include "palette/bit_set.hpp"
#include "palette/packing/colour_blocks.hpp"
#include "palette/packing/packing_bounds.hpp"
#include "palette/packing/packing_search.hpp"

#include <algorithm>
#include <cstdint>
#include <queue>
#include <tuple>
#include <vector>

namespace tessor {
namespace {

// Groups of sets as bit masks over the colours.
class Groups {
public:
    explicit Groups(const PackingProblem& problem)
        : colours_(static_cast<std::size_t>(problem.colour_count())),
          words_((colours_ + 63) / 64),
          bits_(problem.sets.size() * words_, 0),
          version_(problem.sets.size(), 0),
          alive_(problem.sets.size(), true),
          together_(colours_ * words_, 0) {
        for (std::size_t s = 0; s < problem.sets.size(); ++s) {
            for (const std::int32_t colour : problem.sets[s]) {
                const auto index = static_cast<std::size_t>(colour);
                bits_[s * words_ + index / 64] |= std::uint64_t{1} << (index % 64);
            }
            for (const std::int32_t colour : problem.sets[s]) {
                for (std::size_t w = 0; w < words_; ++w) {
                    together_[static_cast<std::size_t>(colour) * words_ + w] |=
                        bits_[s * words_ + w];
                }
            }
        }
    }

    [[nodiscard]] std::size_t count() const { return alive_.size(); }
    [[nodiscard]] std::size_t colour_count() const { return colours_; }
    [[nodiscard]] bool alive(std::size_t g) const { return alive_[g]; }
    [[nodiscard]] std::int32_t version(std::size_t g) const { return version_[g]; }

    // Colours the two groups share, and the colours of both.
    [[nodiscard]] std::pair<std::int32_t, std::int32_t> measure(std::size_t x,
                                                                std::size_t y) const {
        std::int32_t shared = 0;
        std::int32_t both = 0;
        for (std::size_t w = 0; w < words_; ++w) {
            shared += count_bits(bits_[x * words_ + w] & bits_[y * words_ + w]);
            both += count_bits(bits_[x * words_ + w] | bits_[y * words_ + w]);
        }
        return {shared, both};
    }

    // Pairs of colours, one only of x and one only of y, that some set holds
    // together: art drawn from one row joins its groups this way, while
    // groups of two rows meet at most in a colour both rows hold.
    [[nodiscard]] std::int32_t drawn_together(std::size_t x, std::size_t y) const {
        std::int32_t pairs = 0;
        for (std::size_t colour = 0; colour < colours_; ++colour) {
            const std::size_t w = colour / 64;
            const std::uint64_t bit = std::uint64_t{1} << (colour % 64);
            if ((bits_[x * words_ + w] & bit) == 0 || (bits_[y * words_ + w] & bit) != 0) continue;
            for (std::size_t v = 0; v < words_; ++v) {
                pairs += count_bits(together_[colour * words_ + v] & bits_[y * words_ + v] &
                                    ~bits_[x * words_ + v]);
            }
        }
        return pairs;
    }

    // Whether the groups share a colour that is no cut colour.
    [[nodiscard]] bool share_inner_colour(std::size_t x, std::size_t y,
                                          const std::vector<std::uint64_t>& cut) const {
        for (std::size_t w = 0; w < words_; ++w) {
            if ((bits_[x * words_ + w] & bits_[y * words_ + w] & ~cut[w]) != 0) return true;
        }
        return false;
    }

    // The colours whose removal splits the colours drawn together (the
    // articulation points of that graph): a colour two rows share joins the
    // art of both rows only through itself.
    [[nodiscard]] std::vector<std::uint64_t> cut_colours() const {
        const std::size_t colours = colours_;
        std::vector<std::int32_t> order(colours, -1);
        std::vector<std::int32_t> low(colours, 0);
        std::vector<std::uint64_t> cut(words_, 0);
        std::int32_t next = 0;
        for (std::size_t root = 0; root < colours; ++root) {
            if (order[root] >= 0 || !has_partner(root)) continue;
            std::int32_t children = 0;
            visit(root, colours, order, low, cut, next, children);
            if (children < 2) cut[root / 64] &= ~(std::uint64_t{1} << (root % 64));
        }
        return cut;
    }

    // Pairs of the colours of both groups that some set holds together.
    [[nodiscard]] std::int32_t pairs_drawn_in_union(std::size_t x, std::size_t y) const {
        std::int32_t pairs = 0;
        for (std::size_t colour = 0; colour < colours_; ++colour) {
            const std::size_t w = colour / 64;
            const std::uint64_t bit = std::uint64_t{1} << (colour % 64);
            if (((bits_[x * words_ + w] | bits_[y * words_ + w]) & bit) == 0) continue;
            for (std::size_t v = 0; v < words_; ++v) {
                pairs += count_bits(together_[colour * words_ + v] &
                                    (bits_[x * words_ + v] | bits_[y * words_ + v]));
            }
        }
        return pairs;
    }

    [[nodiscard]] bool holds(std::size_t g, std::size_t colour) const {
        return (bits_[g * words_ + colour / 64] >> (colour % 64) & 1U) != 0;
    }
    // Colours of the union of the groups.
    [[nodiscard]] std::int32_t united_size(const std::vector<std::size_t>& groups) const {
        std::int32_t size = 0;
        for (std::size_t w = 0; w < words_; ++w) {
            std::uint64_t united = 0;
            for (const std::size_t g : groups)
                united |= bits_[g * words_ + w];
            size += count_bits(united);
        }
        return size;
    }

    // Group y joins group x.
    void merge(std::size_t x, std::size_t y) {
        for (std::size_t w = 0; w < words_; ++w)
            bits_[x * words_ + w] |= bits_[y * words_ + w];
        alive_[y] = false;
        ++version_[x];
    }

    [[nodiscard]] std::vector<std::int32_t> colours(std::size_t g) const {
        std::vector<std::int32_t> found;
        for (std::size_t colour = 0; colour < colours_; ++colour) {
            if ((bits_[g * words_ + colour / 64] >> (colour % 64) & 1U) != 0)
                found.push_back(static_cast<std::int32_t>(colour));
        }
        return found;
    }

private:
    [[nodiscard]] bool has_partner(std::size_t colour) const {
        for (std::size_t w = 0; w < words_; ++w) {
            if (together_[colour * words_ + w] != 0) return true;
        }
        return false;
    }
    [[nodiscard]] bool together(std::size_t x, std::size_t y) const {
        return x != y && (together_[x * words_ + y / 64] >> (y % 64) & 1U) != 0;
    }

    // Depth-first numbering (the depth is at most the colour count).
    void visit(std::size_t colour, std::size_t colours, std::vector<std::int32_t>& order,
               std::vector<std::int32_t>& low, std::vector<std::uint64_t>& cut, std::int32_t& next,
               std::int32_t& children, std::size_t parent = SIZE_MAX) const {
        order[colour] = low[colour] = next++;
        for (std::size_t other = 0; other < colours; ++other) {
            if (!together(colour, other) || other == parent) continue;
            if (order[other] >= 0) {
                low[colour] = std::min(low[colour], order[other]);
                continue;
            }
            std::int32_t grandchildren = 0;
            visit(other, colours, order, low, cut, next, grandchildren, colour);
            low[colour] = std::min(low[colour], low[other]);
            if (low[other] >= order[colour]) cut[colour / 64] |= std::uint64_t{1} << (colour % 64);
            ++children;
        }
    }

    std::size_t colours_;
    std::size_t words_;  // per group and per colour
    std::vector<std::uint64_t> bits_;
    std::vector<std::int32_t> version_;
    std::vector<bool> alive_;
    std::vector<std::uint64_t> together_;  // per colour, the colours some set holds with it
};

// A pair that may merge: the largest share of its union's colour pairs drawn
// together first (0 for the shared-colour rule), then the most shared
// colours, the smaller union, the lower numbers; measured when both groups
// had these versions.
struct Candidate {
    std::int64_t drawn;     // densest union first: pairs drawn together
    std::int64_t possible;  // of the pairs of the union's colours
    std::int32_t shared;
    std::int32_t both;
    std::size_t x;
    std::size_t y;
    std::int32_t x_version;
    std::int32_t y_version;
    bool operator<(const Candidate& other) const {  // the queue's top is the greatest
        return std::make_tuple(drawn_share(other), shared, other.both, other.x, other.y) <
               std::make_tuple(other.drawn_share(*this), other.shared, both, x, y);
    }
    // The share of drawn pairs, scaled to compare with another's.
    [[nodiscard]] std::int64_t drawn_share(const Candidate& other) const {
        return drawn * other.possible;
    }
};

// Which pairs of groups may merge, and which first.
enum class MergeRule {
    densest_union,   // some colour shared or drawn together; the union most drawn together first
    shared_colour,   // a shared colour; the most shared first
    inner_colour,    // a shared colour that is no cut colour; the union most drawn together first
    colour_closure,  // all groups holding a colour, where their union fits a row
};

// For each colour in turn, the groups holding it merge into one where all
// of them fit a row together, in rounds until none merges. The colours held
// by the fewest groups go first: those of one row of the art, so the rows
// form before a colour two rows share could join them. Each group looked
// at for a colour is a step.
bool close_over_colours(Groups& groups, std::int32_t row_colors, StepBudget& budget) {
    std::vector<std::size_t> holding;
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (groups holding, colour)
    for (std::size_t colour = 0; colour < groups.colour_count(); ++colour) {
        if (!budget.take(static_cast<std::int64_t>(groups.count()))) return false;
        std::size_t held = 0;
        for (std::size_t g = 0; g < groups.count(); ++g)
            held += groups.holds(g, colour) ? 1U : 0U;
        order.emplace_back(held, colour);
    }
    std::sort(order.begin(), order.end());
    for (bool merged = true; merged;) {
        merged = false;
        for (const auto& entry : order) {
            const std::size_t colour = entry.second;
            if (!budget.take(static_cast<std::int64_t>(groups.count()))) return false;
            holding.clear();
            for (std::size_t g = 0; g < groups.count(); ++g) {
                if (groups.alive(g) && groups.holds(g, colour)) holding.push_back(g);
            }
            if (holding.size() < 2 || groups.united_size(holding) > row_colors) continue;
            for (std::size_t i = 1; i < holding.size(); ++i)
                groups.merge(holding[0], holding[i]);
            merged = true;
        }
    }
    return true;
}

bool merge_overlapping(Groups& groups, std::int32_t row_colors, MergeRule rule,
                       StepBudget& budget) {
    if (rule == MergeRule::colour_closure) return close_over_colours(groups, row_colors, budget);
    // A pair measured and queued costs several of the search's steps (which
    // cover a few words each), its colour pairs one more for each 8 colours.
    const std::int64_t pair_steps = rule == MergeRule::shared_colour
                                        ? 4
                                        : 4 + static_cast<std::int64_t>(groups.colour_count()) / 8;
    std::priority_queue<Candidate> queue;
    std::vector<std::uint64_t> cut;
    if (rule == MergeRule::inner_colour) {
        const auto colours = static_cast<std::int64_t>(groups.colour_count());
        if (!budget.take(colours * colours / 16)) return false;
        cut = groups.cut_colours();
    }
    const auto offer = [&](std::size_t x, std::size_t y) {
        const auto [shared, both] = groups.measure(x, y);
        if (both > row_colors) return;
        if (rule == MergeRule::inner_colour && !groups.share_inner_colour(x, y, cut)) return;
        std::int64_t drawn = 0;
        std::int64_t possible = 1;
        if (rule != MergeRule::shared_colour) {
            if (shared == 0 && groups.drawn_together(x, y) == 0) return;
            drawn = groups.pairs_drawn_in_union(x, y);
            possible = std::int64_t{both} * (both - 1);
        } else if (shared == 0) {
            return;
        }
        queue.push({drawn, possible, shared, both, std::min(x, y), std::max(x, y),
                    groups.version(std::min(x, y)), groups.version(std::max(x, y))});
    };
    for (std::size_t x = 0; x < groups.count(); ++x) {
        if (!budget.take(static_cast<std::int64_t>(x) * pair_steps)) return false;
        for (std::size_t y = 0; y < x; ++y)
            offer(y, x);
    }
    while (!queue.empty()) {
        const Candidate best = queue.top();
        queue.pop();
        if (!groups.alive(best.x) || !groups.alive(best.y)) continue;
        if (groups.version(best.x) != best.x_version || groups.version(best.y) != best.y_version) {
            continue;  // measured again when the merged group was offered
        }
        groups.merge(best.x, best.y);
        if (!budget.take(static_cast<std::int64_t>(groups.count()) * pair_steps)) return false;
        for (std::size_t other = 0; other < groups.count(); ++other) {
            if (other != best.x && groups.alive(other)) offer(best.x, other);
        }
    }
    return true;
}

// The groups (each a row's worth of colour words, every set within one of
// them) packed by the exact search, and each set in the first row that
// holds it.
std::optional<Packing> packing_of_merged(const PackingProblem& problem, std::int32_t rows,
                                         const std::vector<ColorSet>& merged, StepBudget& budget) {
    // Comparing the groups with one another is covered by the merging, which
    // measured every pair of them.
    const auto pairs = static_cast<std::int64_t>(merged.size() * merged.size());
    StepBudget comparing{pairs};
    const std::optional<PackingProblem> coarse =
        make_packing_problem(merged, problem.row_colors, comparing);
    if (!coarse) return std::nullopt;
    const LowerBound bound = lower_bound(*coarse, budget);
    const PackingSearchResult found = search_packing(*coarse, rows, bound, budget);
    if (found.end != SearchEnd::found) return std::nullopt;

    // Each set takes the first row that holds it: some row does, as its group does.
    std::vector<BitSet> row_bits(static_cast<std::size_t>(found.packing.row_count),
                                 BitSet(static_cast<std::size_t>(problem.colour_count())));
    for (std::size_t g = 0; g < coarse->sets.size(); ++g) {
        BitSet& bits = row_bits[static_cast<std::size_t>(found.packing.row_of_set[g])];
        for (const std::int32_t colour : coarse->sets[g]) {
            bits.set(static_cast<std::size_t>(
                colour_index(problem, coarse->colour_words[static_cast<std::size_t>(colour)])));
        }
    }
    Packing packing{found.packing.row_count, std::vector<std::int32_t>(problem.sets.size(), -1)};
    for (std::size_t s = 0; s < problem.sets.size(); ++s) {
        for (std::size_t row = 0; row < row_bits.size() && packing.row_of_set[s] < 0; ++row) {
            const bool holds = std::all_of(
                problem.sets[s].begin(), problem.sets[s].end(), [&](std::int32_t colour) {
                    return row_bits[row].test(static_cast<std::size_t>(colour));
                });
            if (holds) packing.row_of_set[s] = static_cast<std::int32_t>(row);
        }
        if (packing.row_of_set[s] < 0) return std::nullopt;
    }
    return packing;
}

// The sets merged by the rule, then packed as groups.
std::optional<Packing> packing_of_groups(const PackingProblem& problem, std::int32_t rows,
                                         MergeRule rule, StepBudget& budget) {
    Groups groups(problem);
    if (!merge_overlapping(groups, problem.row_colors, rule, budget)) return std::nullopt;
    // The groups as a problem of their own, over the same colour numbers.
    std::vector<ColorSet> merged;
    for (std::size_t g = 0; g < groups.count(); ++g) {
        if (!groups.alive(g)) continue;
        ColorSet words;
        for (const std::int32_t colour : groups.colours(g))
            words.push_back(problem.colour_words[static_cast<std::size_t>(colour)]);
        merged.push_back(std::move(words));
    }
    return packing_of_merged(problem, rows, merged, budget);
}

}  // namespace

std::optional<Packing> closed_packing(const PackingProblem& problem, std::int32_t rows,
                                      StepBudget& budget) {
    return packing_of_groups(problem, rows, MergeRule::colour_closure, budget);
}

std::optional<Packing> block_packing(const PackingProblem& problem, std::int32_t rows,
                                     StepBudget& budget) {
    const std::optional<std::vector<ColorSet>> blocks = colour_blocks(problem, budget);
    if (!blocks) return std::nullopt;
    return packing_of_merged(problem, rows, *blocks, budget);
}

std::optional<Packing> coarse_packing(const PackingProblem& problem, std::int32_t rows,
                                      StepBudget& budget) {
    for (const MergeRule rule :
         {MergeRule::densest_union, MergeRule::shared_colour, MergeRule::inner_colour}) {
        if (auto found = packing_of_groups(problem, rows, rule, budget)) return found;
        if (budget.used >= budget.limit) break;
    }
    return std::nullopt;
}

}  // namespace tessor
