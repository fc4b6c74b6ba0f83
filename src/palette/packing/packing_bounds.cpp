#include "palette/packing/packing_bounds.hpp"

#include "palette/bit_set.hpp"

#include <algorithm>
#include <numeric>

namespace tessor {
namespace {

// Which pairs of sets can't share a row: their union holds more than k colours.
std::vector<BitSet> exclusions(const PackingProblem& problem) {
    const auto count = static_cast<std::size_t>(problem.set_count());
    std::vector<BitSet> excludes(count, BitSet(count));
    BitSet bits(static_cast<std::size_t>(problem.colour_count()));
    for (std::size_t a = 0; a < count; ++a) {
        const std::vector<std::int32_t>& set_a = problem.sets[a];
        for (const std::int32_t colour : set_a)
            bits.set(static_cast<std::size_t>(colour));
        for (std::size_t b = a + 1; b < count; ++b) {
            std::int64_t united = static_cast<std::int64_t>(set_a.size());
            for (const std::int32_t colour : problem.sets[b]) {
                if (!bits.test(static_cast<std::size_t>(colour))) ++united;
            }
            if (united > problem.row_colors) {
                excludes[a].set(b);
                excludes[b].set(a);
            }
        }
        for (const std::int32_t colour : set_a)
            bits.reset(static_cast<std::size_t>(colour));
    }
    return excludes;
}

// From order[seed], every set of `order` that excludes all taken so far.
std::vector<std::size_t> greedy_clique(const std::vector<std::size_t>& order, std::size_t seed,
                                       const std::vector<BitSet>& excludes) {
    std::vector<std::size_t> clique{order[seed]};
    for (const std::size_t candidate : order) {
        const bool excludes_all =
            std::all_of(clique.begin(), clique.end(),
                        [&](std::size_t member) { return excludes[member].test(candidate); });
        if (excludes_all) clique.push_back(candidate);
    }
    return clique;
}

// Colours of the union of two ascending sets.
std::int32_t united_size(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
    std::int32_t shared = 0;
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() && y != b.end()) {
        if (*x < *y) {
            ++x;
        } else if (*y < *x) {
            ++y;
        } else {
            ++shared;
            ++x;
            ++y;
        }
    }
    return static_cast<std::int32_t>(a.size() + b.size()) - shared;
}

}  // namespace

std::int32_t exclusive_sets(const PackingProblem& problem, std::int32_t enough,
                            StepBudget& budget) {
    std::vector<std::size_t> taken;
    for (std::size_t s = 0; s < problem.sets.size(); ++s) {
        if (std::ssize(taken) >= enough) break;
        if (!budget.take(std::max<std::int64_t>(1, std::ssize(taken)))) break;
        const bool excludes_all = std::all_of(taken.begin(), taken.end(), [&](std::size_t other) {
            return united_size(problem.sets[s], problem.sets[other]) > problem.row_colors;
        });
        if (excludes_all) taken.push_back(s);
    }
    return static_cast<std::int32_t>(taken.size());
}

LowerBound lower_bound(const PackingProblem& problem, StepBudget& budget) {
    LowerBound bound;
    const std::int64_t by_colours =
        (std::int64_t{problem.colour_count()} + problem.row_colors - 1) / problem.row_colors;
    bound.rows = static_cast<std::int32_t>(std::max<std::int64_t>(1, by_colours));
    const auto count = static_cast<std::size_t>(problem.set_count());
    if (count == 0) return bound;
    const auto pairs = static_cast<std::int64_t>(count) * static_cast<std::int64_t>(count - 1) / 2;
    if (!budget.take(pairs)) return bound;
    const std::vector<BitSet> excludes = exclusions(problem);

    // Sets that exclude many others first; a clique grows greedily from each
    // of the first few as its seed, adding every later set that excludes all
    // of the clique so far.
    std::vector<std::int32_t> degree(count, 0);
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b)
            degree[a] += excludes[a].test(b) ? 1 : 0;
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&degree](std::size_t a, std::size_t b) { return degree[a] > degree[b]; });
    constexpr std::size_t seeds = 64;
    std::vector<std::size_t> best;
    for (std::size_t seed = 0; seed < std::min(count, seeds); ++seed) {
        // Growing a clique compares each set with the clique so far: about as
        // many pairs as the sets times the largest clique yet.
        const std::size_t pairs_compared = count * std::max<std::size_t>(1, best.size());
        if (!budget.take(static_cast<std::int64_t>(pairs_compared))) break;
        std::vector<std::size_t> clique = greedy_clique(order, seed, excludes);
        if (clique.size() > best.size()) best = std::move(clique);
    }
    for (const std::size_t member : best)
        bound.clique.push_back(static_cast<std::int32_t>(member));
    std::sort(bound.clique.begin(), bound.clique.end());
    bound.rows = std::max(bound.rows, static_cast<std::int32_t>(bound.clique.size()));

    // Sets holding a colour that exclude one another lie in as many rows,
    // each with that colour: the colour takes that many places.
    std::vector<std::vector<std::size_t>> holding(static_cast<std::size_t>(problem.colour_count()));
    for (const std::size_t set : order) {
        for (const std::int32_t colour : problem.sets[set]) {
            holding[static_cast<std::size_t>(colour)].push_back(set);
        }
    }
    std::int64_t places = 0;
    bound.colour_places.assign(holding.size(), 1);
    for (std::size_t colour = 0; colour < holding.size(); ++colour) {
        const std::vector<std::size_t>& sets = holding[colour];
        std::size_t most = 1;
        for (std::size_t seed = 0; seed < std::min(sets.size(), std::size_t{8}); ++seed) {
            if (!budget.take(static_cast<std::int64_t>(sets.size() * most))) {
                bound.colour_places.clear();
                return bound;
            }
            most = std::max(most, greedy_clique(sets, seed, excludes).size());
        }
        bound.colour_places[colour] = static_cast<std::int32_t>(most);
        places += static_cast<std::int64_t>(most);
    }
    const std::int64_t by_places = (places + problem.row_colors - 1) / problem.row_colors;
    bound.rows = std::max(bound.rows, static_cast<std::int32_t>(by_places));
    return bound;
}

}  // namespace tessor
