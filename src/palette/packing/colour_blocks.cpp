/*
 * Builds a graph in which colours sharing a set are neighbours, cuts it into blocks at the colours
 * that alone hold parts together, and returns each block as colour words. The neighbour lists are
 * made first and only read afterwards; one walker then starts from each colour not yet reached and
 * appends finished blocks to a shared list. Visiting order and the stack of pairs live in the
 * walker across those starts. Both stages draw on the same step budget, and running out in either
 * gives nothing rather than a partial list.
 */
#include "palette/packing/colour_blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tessor {
namespace {

using Neighbours = std::vector<std::vector<std::int32_t>>;

// Each colour's neighbours, ascending; nothing when the budget runs out.
std::optional<Neighbours> joined_colours(const PackingProblem& problem, StepBudget& budget) {
    Neighbours neighbours(static_cast<std::size_t>(problem.colour_count()));
    for (const std::vector<std::int32_t>& set : problem.sets) {
        const auto size = static_cast<std::int64_t>(set.size());
        // Charged before the lists grow, so the budget also bounds their memory. Both directions
        // of a pair count: a set of 4 colours costs 12 steps, a set of one costs none.
        if (!budget.take(size * (size - 1))) return std::nullopt;
        for (const std::int32_t a : set) {
            for (const std::int32_t b : set) {
                if (a != b) neighbours[static_cast<std::size_t>(a)].push_back(b);
            }
        }
    }
    for (std::vector<std::int32_t>& list : neighbours) {
        std::sort(list.begin(), list.end());
        // Two colours may share many sets; one entry per neighbour keeps the walk from stacking
        // the same pair twice.
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return neighbours;
}

// A depth-first walk without recursion (the graph may be one long path),
// keeping the pairs walked on a stack: when a colour's subtree reaches no
// colour above it, the pairs above it on the stack form a block.
class BlockWalk {
public:
    BlockWalk(const Neighbours& neighbours, StepBudget& budget)
        : neighbours_(neighbours),
          budget_(budget),
          order_(neighbours.size(), -1),
          low_(neighbours.size(), 0) {}

    // False when the budget runs out.
    bool walk(std::int32_t root, std::vector<std::vector<std::int32_t>>& blocks) {
        // A lone colour has no pair to put on the stack, so its block is written directly. It
        // stays unvisited, which does no harm as no list leads to it.
        if (neighbours_[static_cast<std::size_t>(root)].empty()) {
            blocks.push_back({root});
            return true;
        }
        enter(root, -1);
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            const auto& list = neighbours_[static_cast<std::size_t>(frame.colour)];
            if (frame.next == list.size()) {
                const Frame done = frame;
                frames_.pop_back();
                if (!frames_.empty()) leave(done, blocks);
                continue;
            }
            if (!budget_.take(1)) return false;
            // Advanced before `enter`, whose push may move the frames and leave `frame` dangling;
            // the walk later resumes at the following neighbour.
            const std::int32_t other = list[frame.next++];
            const auto at = static_cast<std::size_t>(other);
            if (order_[at] < 0) {
                // Pushed before the colour is entered, so it lies beneath all pairs of that
                // subtree and marks where `leave` stops popping.
                pairs_.emplace_back(frame.colour, other);
                enter(other, frame.colour);
            } else if (other != frame.parent &&
                       order_[at] < order_[static_cast<std::size_t>(frame.colour)]) {
                // Only the later colour of a pair stacks it; seen from the earlier one, the order
                // test fails.
                pairs_.emplace_back(frame.colour, other);
                auto& low = low_[static_cast<std::size_t>(frame.colour)];
                low = std::min(low, order_[at]);
            }
        }
        return true;
    }

    bool visited(std::int32_t colour) const {
        return order_[static_cast<std::size_t>(colour)] >= 0;
    }

private:
    struct Frame {
        std::int32_t colour;
        std::int32_t parent;
        std::size_t next;
    };

    void enter(std::int32_t colour, std::int32_t parent) {
        order_[static_cast<std::size_t>(colour)] = next_order_;
        low_[static_cast<std::size_t>(colour)] = next_order_;
        ++next_order_;
        frames_.push_back({colour, parent, 0});
    }

    // Back from `done` to its parent, the frame now on top.
    void leave(const Frame& done, std::vector<std::vector<std::int32_t>>& blocks) {
        const auto parent = static_cast<std::size_t>(done.parent);
        const std::int32_t child_low = low_[static_cast<std::size_t>(done.colour)];
        low_[parent] = std::min(low_[parent], child_low);
        // The subtree reaches above the parent, so its block is still open. With sets {0,1} and
        // {1,2}, leaving 2 compares 2 with 1 and closes {1,2}; with {0,1,2}, it compares 0 with 1
        // and waits for colour 0.
        if (child_low < order_[parent]) return;
        std::vector<std::int32_t> block;
        while (true) {
            const std::pair<std::int32_t, std::int32_t> pair = pairs_.back();
            pairs_.pop_back();
            block.push_back(pair.first);
            block.push_back(pair.second);
            if (pair.first == done.parent && pair.second == done.colour) break;
        }
        std::sort(block.begin(), block.end());
        block.erase(std::unique(block.begin(), block.end()), block.end());
        blocks.push_back(std::move(block));
    }

    const Neighbours& neighbours_;
    StepBudget& budget_;
    std::vector<std::int32_t> order_;  // when each colour was reached; -1 before
    std::vector<std::int32_t> low_;    // the earliest colour its subtree reaches
    std::int32_t next_order_ = 0;
    std::vector<Frame> frames_;
    // Pairs not yet in a block; empty again after each completed walk, since every child of a root
    // closes one.
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs_;
};

}  // namespace

std::optional<std::vector<ColorSet>> colour_blocks(const PackingProblem& problem,
                                                   StepBudget& budget) {
    const std::optional<Neighbours> neighbours = joined_colours(problem, budget);
    if (!neighbours) return std::nullopt;
    BlockWalk walk(*neighbours, budget);
    std::vector<std::vector<std::int32_t>> blocks;
    for (std::int32_t colour = 0; colour < problem.colour_count(); ++colour) {
        if (!walk.visited(colour) && !walk.walk(colour, blocks)) return std::nullopt;
    }
    std::vector<ColorSet> words;
    for (const std::vector<std::int32_t>& block : blocks) {
        if (block.size() > static_cast<std::size_t>(problem.row_colors)) return std::nullopt;
        ColorSet set;
        for (const std::int32_t colour : block)
            set.push_back(problem.colour_words[static_cast<std::size_t>(colour)]);
        words.push_back(std::move(set));
    }
    return words;
}

}  // namespace tessor
