// Choosing a few colour words for a set of colours: k-means whose centres
// are always words, so the error that is minimised is the error of the colours
// the console will show, not of ideal colours rounded afterwards.
#pragma once

#include "palette/oklab.hpp"

#include <cstdint>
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
    std::vector<std::int32_t> l, a, b;

    [[nodiscard]] std::size_t size() const { return words.size(); }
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
// squared distance.
struct NearestEntry {
    std::size_t index = 0;
    std::int32_t distance = 0;
};
NearestEntry nearest_entry(const GridPalette& palette, const Oklab& color);

std::int64_t palette_cost(const GridPalette& palette, const WeightedColors& colors);

// Total of weight times squared distance to the nearest palette colour.
std::int64_t palette_error(const GridPalette& palette, const WeightedColors& colors);

// At most `size` words for `colors`, for the least total weighted squared
// error: the colours' own nearest words when they are few enough, else rounds
// of assignment and re-centring (at most `rounds`) from `start` when given and
// from a farthest-first seeding otherwise. Empty colours give an empty palette.
GridPalette fit_grid_palette(const WeightedColors& colors, std::size_t size,
                             const GridPalette* start, int rounds, int swaps);

}  // namespace tessor
