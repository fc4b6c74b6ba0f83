/*
 * Reduces colour sets to a small canonical packing problem. make_packing_problem takes each unit
 * as ascending and free of repeats without checking, which is the form normalised_units produces.
 * It sorts and deduplicates the sets, numbers their colours densely through colour_index, and
 * keeps a set only if no set kept before it contains it.
 */
#include "palette/packing_problem.hpp"

#include "palette/bit_set.hpp"

#include <algorithm>

namespace tessor {

// Result i still belongs to unit i, since empty and repeated units stay in place. A unit such as
// {5, 2, 5} becomes {2, 5}; one already strictly ascending is left as copied.
std::vector<ColorSet> normalised_units(std::span<const ColorSet> units) {
    std::vector<ColorSet> result(units.begin(), units.end());
    for (ColorSet& unit : result) {
        if (!std::is_sorted(unit.begin(), unit.end()) ||
            std::adjacent_find(unit.begin(), unit.end()) != unit.end()) {
            std::sort(unit.begin(), unit.end());
            unit.erase(std::unique(unit.begin(), unit.end()), unit.end());
        }
    }
    return result;
}

std::optional<PackingProblem> make_packing_problem(std::span<const ColorSet> units,
                                                   std::int32_t row_colors) {
    if (row_colors < 1) return std::nullopt;
    std::vector<ColorSet> distinct;
    distinct.reserve(units.size());
    for (const ColorSet& unit : units) {
        if (unit.size() > static_cast<std::size_t>(row_colors)) return std::nullopt;
        if (!unit.empty()) distinct.push_back(unit);
    }
    // More colours first; equal sizes by their words. Only the content decides.
    std::sort(distinct.begin(), distinct.end(), [](const ColorSet& a, const ColorSet& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    // unique drops only adjacent repeats, so it relies on the sort above having brought equal sets
    // together.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    PackingProblem problem;
    problem.row_colors = row_colors;
    for (const ColorSet& set : distinct) {
        problem.colour_words.insert(problem.colour_words.end(), set.begin(), set.end());
    }
    std::sort(problem.colour_words.begin(), problem.colour_words.end());
    problem.colour_words.erase(
        std::unique(problem.colour_words.begin(), problem.colour_words.end()),
        problem.colour_words.end());

    // A set can only be held in one at least as large, which comes before it;
    // each colour remembers the kept sets holding it, so a set is checked
    // against the kept sets that hold its first colour only.
    std::vector<std::vector<std::int32_t>> kept_with_colour(problem.colour_words.size());
    std::vector<BitSet> kept_bits;
    for (const ColorSet& set : distinct) {
        std::vector<std::int32_t> indices;
        indices.reserve(set.size());
        for (const std::uint16_t word : set)
            indices.push_back(colour_index(problem, word));
        bool held = false;
        // indices[0] exists because empty units were dropped above. With colour words 10, 20, 30
        // and {10, 20, 30} kept, the set {20, 30} has indices {1, 2}; the list for colour 1 names
        // the kept set, whose bits cover both, so the smaller set is dropped.
        for (const std::int32_t other : kept_with_colour[static_cast<std::size_t>(indices[0])]) {
            const BitSet& bits = kept_bits[static_cast<std::size_t>(other)];
            held = std::all_of(indices.begin(), indices.end(), [&bits](std::int32_t colour) {
                return bits.test(static_cast<std::size_t>(colour));
            });
            if (held) break;
        }
        if (held) continue;
        // Taken before the pushes below, this number indexes both kept_bits and problem.sets, so
        // the two must grow together.
        const auto kept = static_cast<std::int32_t>(problem.sets.size());
        BitSet bits(problem.colour_words.size());
        for (const std::int32_t colour : indices) {
            bits.set(static_cast<std::size_t>(colour));
            kept_with_colour[static_cast<std::size_t>(colour)].push_back(kept);
        }
        kept_bits.push_back(std::move(bits));
        problem.sets.push_back(std::move(indices));
    }
    return problem;
}

// Binary search over the ascending words. A word no set holds gives the position of the next
// larger word, or colour_count() past the end, not an error.
std::int32_t colour_index(const PackingProblem& problem, std::uint16_t word) {
    const auto found =
        std::lower_bound(problem.colour_words.begin(), problem.colour_words.end(), word);
    return static_cast<std::int32_t>(found - problem.colour_words.begin());
}

}  // namespace tessor
