// Choosing a few colour words for a set of colours: k-means whose centres
// are always words, so the error that is minimised is the error of the colours
// the console will show, not of ideal colours rounded afterwards.
#pragma once

#include "palette/reduction/colour_cost.hpp"
#include "palette/reduction/oklab.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace tessor {

// Colours to be served, each with how many pixels it covers.
struct WeightedColors {
    std::vector<Oklab> lab;
    std::vector<std::int64_t> weight;
    std::vector<std::uint16_t> nearest_word;  // the word showing closest to each colour

    [[nodiscard]] std::size_t size() const { return lab.size(); }
};

// Distinct words and their OKLab, also channel by channel for the distance
// loops. Filled through add_word only.
struct GridPalette {
    std::vector<std::uint16_t> words;
    std::vector<Oklab> lab;
    std::vector<std::int32_t> l;
    std::vector<std::int32_t> a;
    std::vector<std::int32_t> b;

    [[nodiscard]] std::size_t size() const { return words.size(); }
    [[nodiscard]] bool holds(std::uint16_t word) const {
        return std::find(words.begin(), words.end(), word) != words.end();
    }
};

void add_word(GridPalette& palette, std::uint16_t word);

// The word whose shown colour lies nearest `target`, found by walking the
// 5-bit cube from `start` to neighbours (26 of them) while one is nearer.
// OKLab bends the cube smoothly, so the walk ends where a rounding would, or
// better; ties keep the word reached first.
std::uint16_t nearest_word(const Oklab& target, std::uint16_t start);

// The word nearest an 8-bit colour (often, not always, its own word).
std::uint16_t nearest_word_of_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The index of the palette's colour nearest `color` (the first on ties) and its
// squared distance. The palette must not be empty.
struct NearestEntry {
    std::size_t index = 0;
    std::int32_t distance = 0;
};
// Inline: the searches call it for every colour of every unit they cost.
inline NearestEntry nearest_entry(const GridPalette& palette, const Oklab& color) {
    // Distances first, in a loop the compiler can vectorise; then the first
    // smallest.
    constexpr std::size_t block = 16;
    NearestEntry nearest{0, std::numeric_limits<std::int32_t>::max()};
    const std::size_t size = palette.size();
    if (size <= 4) {  // rows of 3 colours: the blocks would cost more than the distances
        for (std::size_t j = 0; j < size; ++j) {
            const std::int32_t distance = oklab_distance_squared(color, palette.lab[j]);
            if (distance < nearest.distance) nearest = {j, distance};
        }
        return nearest;
    }
    std::array<std::int32_t, block> distance;
    for (std::size_t start = 0; start < size; start += block) {
        const std::size_t count = std::min(block, size - start);
        const std::int32_t* l = palette.l.data() + start;
        const std::int32_t* a = palette.a.data() + start;
        const std::int32_t* b = palette.b.data() + start;
        for (std::size_t j = 0; j < count; ++j) {
            const std::int32_t dl = color.l - l[j];
            const std::int32_t da = color.a - a[j];
            const std::int32_t db = color.b - b[j];
            distance[j] = dl * dl + da * da + db * db;
        }
        for (std::size_t j = 0; j < count; ++j) {
            if (distance[j] < nearest.distance) nearest = {start + j, distance[j]};
        }
    }
    return nearest;
}

// A colour's two nearest entries of a palette, as a scan in index order finds
// them: on equal distances the lower index. Before any entry is offered both
// are nowhere (no index, the largest distance).
struct NearestTwoEntries {
    static constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();
    NearestEntry first{nowhere, std::numeric_limits<std::int32_t>::max()};
    NearestEntry second{nowhere, std::numeric_limits<std::int32_t>::max()};

    // Offers may come in any order (as when one word of the palette moves).
    void offer(NearestEntry entry) {
        const auto before = [](NearestEntry a, NearestEntry b) {
            return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
        };
        if (before(entry, first)) {
            second = first;
            first = entry;
        } else if (before(entry, second)) {
            second = entry;
        }
    }
};

inline NearestTwoEntries nearest_two_entries(const GridPalette& palette, const Oklab& color) {
    NearestTwoEntries two;
    for (std::size_t j = 0; j < palette.size(); ++j)
        two.offer({j, oklab_distance_squared(color, palette.lab[j])});
    return two;
}

// Total of weight times `cost` of the distance to the nearest palette colour.
std::int64_t palette_cost(const GridPalette& palette, const WeightedColors& colors,
                          const ColourCost& cost = default_colour_cost());

// At most `size` words for `colors`, for the least palette_cost: the colours'
// own nearest words when they are few enough; else rounds (at most `rounds`)
// of giving each colour to its nearest word and moving each word to the one
// that serves its colours best, from `start` when given and from a seeding
// otherwise; then up to `trades` trades of the least useful word for the
// worst-served colour's, each kept only when it lowers the cost. Empty
// colours give an empty palette.
// More colours than `fit_colour_limit` are first merged, by cells of a
// coarser grid of words, into at most that many, which bounds the work of a
// fit whatever the picture. Screens of art and photographs stay below it;
// only scattered colours (noise) reach it, where a few words of precision are
// not seen.
inline constexpr std::size_t fit_colour_limit = 4096;
GridPalette fit_grid_palette(const WeightedColors& colors, std::size_t size,
                             const GridPalette* start, int rounds, int trades,
                             const ColourCost& cost = default_colour_cost());

}  // namespace tessor
