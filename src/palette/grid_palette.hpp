// Choosing a few colour words for a set of colours: k-means whose centres
// are always words, so the error that is minimised is the error of the colours
// the console will show, not of ideal colours rounded afterwards.
#pragma once

#include "palette/oklab.hpp"

#include <array>
#include <bit>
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
    std::vector<std::int32_t> l;
    std::vector<std::int32_t> a;
    std::vector<std::int32_t> b;

    [[nodiscard]] std::size_t size() const { return words.size(); }
};

void add_word(GridPalette& palette, std::uint16_t word);

// What showing a colour at squared OKLab distance `squared` costs: the
// distance to the power 1.25 (in units of 2^-15, truncated). The power lies
// between the mean distance (1), which is what a viewer averages over the
// picture, and the squared distance (2) of plain k-means, which keeps the
// worst-served pixels in check; measured on generated photographs, paintings,
// gradients and noise, 1.25 gives the lowest mean without raising the 95th
// percentile. Built from square roots alone, which IEEE arithmetic rounds
// exactly, so every platform gets the same integers. Read from a table: exact
// for squared distances below 1024, above that in 512 steps an octave, each
// at its middle (within 0.1% of the value).
inline constexpr std::uint32_t colour_cost_exact_below = 1024;
inline constexpr std::uint32_t colour_cost_steps = 512;
inline constexpr std::size_t colour_cost_entries = colour_cost_exact_below + 22 * colour_cost_steps;
// Built the first time it is asked for: a run that reduces no colours never
// pays for it (it takes about as long as converting a whole screen).
const std::array<std::int32_t, colour_cost_entries>& colour_cost_values();

inline std::int64_t colour_cost(std::int32_t squared) {
    const auto& colour_cost_table = colour_cost_values();
    const auto x = static_cast<std::uint32_t>(squared < 0 ? 0 : squared);
    if (x < colour_cost_exact_below) return colour_cost_table[x];
    const auto octave = static_cast<std::uint32_t>(std::bit_width(x)) - 1;  // 10 to 31
    const std::uint32_t step = (x >> (octave - 9)) & (colour_cost_steps - 1);
    return colour_cost_table[colour_cost_exact_below + (octave - 10) * colour_cost_steps + step];
}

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
NearestEntry nearest_entry(const GridPalette& palette, const Oklab& color);

// Total of weight times colour_cost of the distance to the nearest palette colour.
std::int64_t palette_cost(const GridPalette& palette, const WeightedColors& colors);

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
                             const GridPalette* start, int rounds, int trades);

}  // namespace tessor
