#include "palette/packing/packing_problem.hpp"

#include <algorithm>
#include <unordered_set>

namespace tessor {
namespace {

// The distinct non-empty sets, more colours first and equal sizes by their
// words: only the content decides. Nothing when one is larger than a row.
std::optional<std::vector<ColorSet>> distinct_sets(std::span<const ColorSet> units,
                                                   std::int32_t row_colors) {
    std::unordered_set<ColorSet, ColourSetHash> seen;
    seen.reserve(units.size());
    std::vector<ColorSet> distinct;
    for (const ColorSet& unit : units) {
        if (unit.size() > static_cast<std::size_t>(row_colors)) return std::nullopt;
        if (!unit.empty() && seen.insert(unit).second) distinct.push_back(unit);
    }
    std::sort(distinct.begin(), distinct.end(), [](const ColorSet& a, const ColorSet& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    return distinct;
}

// Drops the sets held in another. A set can only be held in one at least as
// large, which comes before it; each colour remembers the kept sets holding
// it, and a set is checked against those holding its rarest colour only (a
// step each). When the budget is spent, the sets not yet checked are all
// kept: a set held in another still packs wherever that one does.
void drop_held_sets(const std::vector<ColorSet>& distinct, StepBudget& budget,
                    PackingProblem& problem) {
    std::vector<std::vector<std::int32_t>> kept_with_colour(problem.colour_words.size());
    bool checking = true;
    std::vector<std::int32_t> indices;
    for (const ColorSet& set : distinct) {
        indices.clear();
        for (const std::uint16_t word : set)
            indices.push_back(colour_index(problem, word));
        const std::vector<std::int32_t>* holders = nullptr;
        for (const std::int32_t colour : indices) {
            const auto& with = kept_with_colour[static_cast<std::size_t>(colour)];
            if (holders == nullptr || with.size() < holders->size()) holders = &with;
        }
        checking = checking && budget.take(static_cast<std::int64_t>(holders->size()));
        const bool held =
            checking && std::any_of(holders->begin(), holders->end(), [&](std::int32_t other) {
                const std::vector<std::int32_t>& kept =
                    problem.sets[static_cast<std::size_t>(other)];
                return std::includes(kept.begin(), kept.end(), indices.begin(), indices.end());
            });
        if (held) continue;
        const auto kept = static_cast<std::int32_t>(problem.sets.size());
        for (const std::int32_t colour : indices) {
            if (checking) kept_with_colour[static_cast<std::size_t>(colour)].push_back(kept);
        }
        problem.sets.push_back(indices);
    }
}

}  // namespace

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
                                                   std::int32_t row_colors, StepBudget& budget) {
    if (row_colors < 1) return std::nullopt;
    const std::optional<std::vector<ColorSet>> distinct = distinct_sets(units, row_colors);
    if (!distinct) return std::nullopt;

    PackingProblem problem;
    problem.row_colors = row_colors;
    for (const ColorSet& set : *distinct) {
        problem.colour_words.insert(problem.colour_words.end(), set.begin(), set.end());
    }
    std::sort(problem.colour_words.begin(), problem.colour_words.end());
    problem.colour_words.erase(
        std::unique(problem.colour_words.begin(), problem.colour_words.end()),
        problem.colour_words.end());
    drop_held_sets(*distinct, budget, problem);
    return problem;
}

std::int32_t colour_index(const PackingProblem& problem, std::uint16_t word) {
    const auto found =
        std::lower_bound(problem.colour_words.begin(), problem.colour_words.end(), word);
    return static_cast<std::int32_t>(found - problem.colour_words.begin());
}

}  // namespace tessor
