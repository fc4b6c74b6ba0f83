#include "palette/word_descent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tessor {
namespace {

constexpr std::int32_t far_away = std::numeric_limits<std::int32_t>::max();

// Each colour's nearest and second nearest words (squared distances) and
// their indices: the nearest is the first of least distance, as a scan in
// index order finds it.
struct NearestTwo {
    std::vector<std::size_t> first_index;
    std::vector<std::size_t> second_index;
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> second;
};

// Word `j` at distance `d` offered to colour i's nearest two, taken as a
// scan in index order takes it: on equal distances the lower index wins.
void offer(NearestTwo& nearest, std::size_t i, std::int32_t d, std::size_t j) {
    if (d < nearest.first[i] || (d == nearest.first[i] && j < nearest.first_index[i])) {
        nearest.second[i] = nearest.first[i];
        nearest.second_index[i] = nearest.first_index[i];
        nearest.first[i] = d;
        nearest.first_index[i] = j;
    } else if (d < nearest.second[i] || (d == nearest.second[i] && j < nearest.second_index[i])) {
        nearest.second[i] = d;
        nearest.second_index[i] = j;
    }
}

void rescan(NearestTwo& nearest, std::size_t i, const Oklab& color, const GridPalette& palette) {
    nearest.first[i] = far_away;
    nearest.second[i] = far_away;
    nearest.first_index[i] = palette.size();
    nearest.second_index[i] = palette.size();
    for (std::size_t j = 0; j < palette.size(); ++j)
        offer(nearest, i, oklab_distance_squared(color, palette.lab[j]), j);
}

NearestTwo nearest_two(const WeightedColors& colors, const GridPalette& palette) {
    NearestTwo nearest;
    nearest.first_index.assign(colors.size(), 0);
    nearest.second_index.assign(colors.size(), 0);
    nearest.first.assign(colors.size(), far_away);
    nearest.second.assign(colors.size(), far_away);
    for (std::size_t i = 0; i < colors.size(); ++i)
        rescan(nearest, i, colors.lab[i], palette);
    return nearest;
}

// The same after word `moved` of the palette changed: only the colours whose
// nearest two included it are scanned again; the others compare the new
// word with their two, as a scan in index order would.
void update_nearest_two(NearestTwo& nearest, const WeightedColors& colors,
                        const GridPalette& palette, std::size_t moved) {
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (nearest.first_index[i] == moved || nearest.second_index[i] == moved) {
            rescan(nearest, i, colors.lab[i], palette);
            continue;
        }
        offer(nearest, i, oklab_distance_squared(colors.lab[i], palette.lab[moved]), moved);
    }
}

bool holds(const GridPalette& palette, std::uint16_t word) {
    return std::find(palette.words.begin(), palette.words.end(), word) != palette.words.end();
}

// The words a move of `word` may go to: its grid neighbours and the nearest
// word of the colour served worst, none of them already in the palette.
std::vector<std::uint16_t> candidates(std::uint16_t word, const GridPalette& palette,
                                      std::optional<std::uint16_t> worst_word) {
    std::vector<std::uint16_t> words;
    const auto red = static_cast<std::int32_t>(word_red(word));
    const auto green = static_cast<std::int32_t>(word_green(word));
    const auto blue = static_cast<std::int32_t>(word_blue(word));
    for (std::int32_t db = -1; db <= 1; ++db) {
        for (std::int32_t dg = -1; dg <= 1; ++dg) {
            for (std::int32_t dr = -1; dr <= 1; ++dr) {
                const std::int32_t r = red + dr;
                const std::int32_t g = green + dg;
                const std::int32_t b = blue + db;
                if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) continue;
                const auto next = static_cast<std::uint16_t>((b << 10) | (g << 5) | r);
                if (!holds(palette, next)) words.push_back(next);
            }
        }
    }
    if (worst_word && !holds(palette, *worst_word) &&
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
                without[i] = nearest.first_index[i] == j ? nearest.second[i] : nearest.first[i];
                current += colors.weight[i] * colour_cost(nearest.first[i]);
                const std::int64_t served = colors.weight[i] * std::int64_t{nearest.first[i]};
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
