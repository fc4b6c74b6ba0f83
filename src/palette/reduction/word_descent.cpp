#include "palette/reduction/word_descent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tessor {
namespace {

// Each colour's nearest and second nearest words of the palette.
using NearestTwo = std::vector<NearestTwoEntries>;

NearestTwo nearest_two(const WeightedColors& colors, const GridPalette& palette) {
    NearestTwo nearest(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i)
        nearest[i] = nearest_two_entries(palette, colors.lab[i]);
    return nearest;
}

// The same after word `moved` of the palette changed: only the colours whose
// nearest two included it are scanned again; the others compare the new
// word with their two, as a scan in index order would.
void update_nearest_two(NearestTwo& nearest, const WeightedColors& colors,
                        const GridPalette& palette, std::size_t moved) {
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (nearest[i].first.index == moved || nearest[i].second.index == moved) {
            nearest[i] = nearest_two_entries(palette, colors.lab[i]);
            continue;
        }
        nearest[i].offer({moved, oklab_distance_squared(colors.lab[i], palette.lab[moved])});
    }
}

// The words a move of `word` may go to: its grid neighbours and the nearest
// word of the colour served worst, none of them already in the palette.
std::vector<std::uint16_t> candidates(std::uint16_t word, const GridPalette& palette,
                                      std::optional<std::uint16_t> worst_word) {
    std::vector<std::uint16_t> words;
    const GridNeighbours around = grid_neighbours(word);
    for (std::size_t k = 0; k < around.count; ++k) {
        if (!palette.holds(around.words[k])) words.push_back(around.words[k]);
    }
    if (worst_word && !palette.holds(*worst_word) &&
        std::find(words.begin(), words.end(), *worst_word) == words.end())
        words.push_back(*worst_word);
    return words;
}

}  // namespace

GridPalette descend_words(const WeightedColors& colors, GridPalette palette, int passes,
                          const ColourCost& colour_cost) {
    if (palette.size() < 2 || colors.size() == 0) return palette;
    const auto& table = word_oklab_table();
    NearestTwo nearest = nearest_two(colors, palette);
    std::vector<std::int32_t> without(colors.size());
    std::vector<std::size_t> near;
    for (int pass = 0; pass < passes; ++pass) {
        bool moved = false;
        for (std::size_t j = 0; j < palette.size(); ++j) {
            // Each colour's distance with word j gone, and the cost so.
            std::int64_t current = 0;
            std::optional<std::size_t> worst;
            std::int64_t worst_cost = 0;
            for (std::size_t i = 0; i < colors.size(); ++i) {
                without[i] = nearest[i].first.index == j ? nearest[i].second.distance
                                                         : nearest[i].first.distance;
                current += colors.weight[i] * colour_cost(nearest[i].first.distance);
                const std::int64_t served =
                    colors.weight[i] * std::int64_t{nearest[i].first.distance};
                if (served > worst_cost) {
                    worst = i;
                    worst_cost = served;
                }
            }
            const std::optional<std::uint16_t> worst_word =
                worst ? std::optional<std::uint16_t>(colors.nearest_word[*worst]) : std::nullopt;
            std::int64_t best_cost = current;
            std::optional<std::uint16_t> best_word;
            // A candidate changes the cost only of colours it lies nearer than
            // their distance without word j. The neighbours lie within
            // `reach` of word j, so a colour farther from j than its distance
            // without j plus the reach (and a unit more, for the roundings
            // of the square roots) keeps it whoever of them replaces j.
            const Oklab& from = palette.lab[j];
            const auto word_candidates = candidates(palette.words[j], palette, worst_word);
            double reach = 0;
            for (const std::uint16_t word : word_candidates) {
                if (worst_word && word == *worst_word) continue;
                reach = std::max(
                    reach,
                    std::sqrt(static_cast<double>(oklab_distance_squared(from, table[word]))));
            }
            std::int64_t base = 0;
            near.clear();
            for (std::size_t i = 0; i < colors.size(); ++i) {
                base += colors.weight[i] * colour_cost(without[i]);
                const double to_j =
                    std::sqrt(static_cast<double>(oklab_distance_squared(colors.lab[i], from)));
                if (to_j < std::sqrt(static_cast<double>(without[i])) + reach + 1.0)
                    near.push_back(i);
            }
            for (const std::uint16_t word : word_candidates) {
                const Oklab& lab = table[word];
                const bool neighbour = !worst_word || word != *worst_word;
                std::int64_t cost = base;
                const std::size_t count = neighbour ? near.size() : colors.size();
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t i = neighbour ? near[k] : k;
                    const std::int32_t d = oklab_distance_squared(colors.lab[i], lab);
                    if (d < without[i])
                        cost += colors.weight[i] * (colour_cost(d) - colour_cost(without[i]));
                }
                if (cost < best_cost) {
                    best_cost = cost;
                    best_word = word;
                }
            }
            if (!best_word) continue;
            GridPalette next;
            for (std::size_t k = 0; k < palette.size(); ++k)
                add_word(next, k == j ? *best_word : palette.words[k]);
            palette = std::move(next);
            update_nearest_two(nearest, colors, palette, j);
            moved = true;
        }
        if (!moved) break;
    }
    return palette;
}

std::int64_t descent_work(std::size_t colours, std::size_t size, int passes) {
    constexpr std::int64_t candidates_per_word = 28;
    return static_cast<std::int64_t>(colours) * static_cast<std::int64_t>(size) *
           (candidates_per_word + std::int64_t{1}) * passes;
}

}  // namespace tessor
