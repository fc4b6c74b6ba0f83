// Screens of tile colours drawn as a level's artist draws them, and the plain
// packing heuristics that the exact row packing is measured against; shared
// by the tests and the benchmarks.
#pragma once

#include "palette/row_packing.hpp"

#include <cstdint>
#include <vector>

namespace tessor::testing {

// A small, portable random generator (the standard distributions differ
// between libraries, and the screens must be the same everywhere).
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform enough in 0..count-1 for drawing test pictures.
    std::int32_t below(std::int32_t count);

private:
    std::uint64_t state_;
};

// The colours of the 32x28 tiles of a 256x224 screen, in reading order. The
// level has a few colour ramps (dark to light); the screen is split into
// areas (sky, hills, trees, ground, water, a status bar ...), each drawing
// from a few ramps, some of them shared with other areas (outlines, foliage
// between trees and ground), at most a row's worth of colours, as an artist
// who knows the palette rows draws. A tile shades one to three of its area's
// ramps. `row_colors` 15 or 3 scales the ramps to the tiles' depth.
std::vector<ColorSet> level_screen(std::uint64_t seed, std::int32_t row_colors);

// The colours of the 32x28 tiles of a 256x224 screen drawn from 8 hidden rows
// of 15 colours: every tile's colours come from one row, so the screen fits 8
// rows. The rows may share a few colours (an outline drawn in every area);
// the tiles' colour counts and the number of distinct units (40 to a few
// hundred) vary with the seed.
std::vector<ColorSet> hidden_rows_screen(std::uint64_t seed);

// The rows a heuristic uses, each unit in the first row that holds it after
// packing; 0 when it finds none within `row_limit` rows.
std::int32_t first_fit_decreasing_rows(const std::vector<ColorSet>& units, std::int32_t row_colors);
std::int32_t overload_and_remove_rows(const std::vector<ColorSet>& units, std::int32_t row_colors,
                                      std::int32_t row_limit);

}  // namespace tessor::testing
