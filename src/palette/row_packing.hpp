// Packing the colours of tiles (or sprites) into the fewest palette rows.
//
// Every unit (an 8x8 tile, or a sprite) has a set of colours; a palette row
// holds k of them (15 for 16-colour tiles, 3 for 4-colour tiles, colour 0 not
// counted). pack_rows finds the fewest rows R such that every unit's colours
// lie within one row, exactly: it drops repeated sets and sets held in others,
// bounds R from below, builds a first packing and then runs a branch-and-bound
// search that either improves that packing or proves it the smallest. The
// search's work is counted in steps and stops at a fixed count of them, never
// at a time, so the result is the same on every machine. Where it ends
// without a packing into the rows available, an eighth of the steps, kept
// aside from the start, goes to packing the sets merged into groups
// (packing/coarse_packing.hpp), which finds most packings of art drawn for its rows;
// a thirty-second more to the sets closed over colours and then to repairing
// overflowing rows (packing/packing_repair.hpp), which find most of the rest;
// last, with a sixty-fourth kept for it, to packing the blocks of the graph of
// colours drawn together (packing/colour_blocks.hpp), for tiles of a colour or
// two that fill nearly every place. The
// work before the search (dropping sets, a quick bound, the first packing)
// has a budget of its own, so that it too is bounded on pictures of any size.
//
// The order of the result depends only on the request:
// - Rows are numbered in the order of the first unit, in reading order, that
//   takes each of them: the first non-empty unit takes row 0, the first unit
//   that row 0 cannot hold takes row 1, and so on. A reader who scans the
//   picture from the top left meets the rows in palette order, and the top
//   left tile always uses the first row.
// - A unit takes the first row that holds all its colours, so two units with
//   the same colours always take the same row (their tiles encode alike). An
//   empty unit takes row 0.
// - The colours of a row are in ascending order of their colour word. A row's
//   layout then depends only on which colours it holds, not on where in the
//   picture they appear, so a picture whose art moves about keeps the same
//   rows, and rows are easy to compare between pictures.
// - Which colours share a row depends only on the set of distinct colour
//   sets, not on where they appear: the same tiles in any arrangement give
//   the same rows (in the order of their first use). A row may hold fewer
//   than k colours, and a colour that only a unit taking an earlier row
//   uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessor {

// Distinct colour words, ascending (a set that is not is read as its
// distinct colours).
using ColorSet = std::vector<std::uint16_t>;

// A colour set's hash, so that sets are looked up (and repeats dropped) in
// time linear in them.
struct ColourSetHash {
    std::size_t operator()(const ColorSet& set) const {
        std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ set.size();
        for (const std::uint16_t word : set) {
            hash = (hash ^ word) * 0x100000001B3ULL;
            hash ^= hash >> 29;
        }
        return static_cast<std::size_t>(hash);
    }
};

// A step is one distinct colour set looked at during the search: weighed for
// the next choice at a node of the search, or measured against the row that a
// choice changed (or one pair of sets compared while bounding the search).
// This many take about a third of a second on an ordinary machine; each of
// ten thousand generated screens drawn as a level's artist draws them had its
// minimum proven within them (most in under ten thousand steps, the hardest
// in 11.6 million).
constexpr std::int64_t default_packing_steps = 16'000'000;

// The work before the search, on a budget of its own: dropping sets held in
// others (a step for each pair of sets compared) and the first packing (a
// step for each row a set is measured against). Screens need a few thousand;
// this many take about a second, on pictures of hundreds of thousands of
// distinct tiles. Past it, the sets not yet checked are kept, and no first
// packing is known.
constexpr std::int64_t default_preparation_steps = 64'000'000;

struct RowPackingRequest {
    // In reading order; an empty set fits any row. A unit with more colours
    // than row_colors is the caller's error: the result is then not_found.
    std::vector<ColorSet> units;
    std::int32_t row_colors = 15;     // k, at least 1
    std::int32_t available_rows = 8;  // at least 1
    std::int64_t step_budget = default_packing_steps;
    std::int64_t preparation_budget = default_preparation_steps;
};

struct RowPacking {
    enum class Outcome {
        fits,               // rows found within available_rows
        too_few_proven,     // proven: the minimum is rows_needed > available_rows
        too_few_unbounded,  // proven: no packing into available_rows; the minimum is not known
        not_found,          // neither a packing into available_rows found nor its absence proven
    };
    Outcome outcome = Outcome::not_found;
    bool minimum_proven = false;  // with fits: rows.size() is the proven minimum
    // too_few_proven: the proven minimum; too_few_unbounded: the largest count
    // of rows proven too few, plus one; fits: rows.size().
    std::int32_t rows_needed = 0;
    std::vector<ColorSet> rows;  // fits: each row's colours (at most k), ascending
    std::vector<std::int32_t>
        unit_rows;                       // fits: each unit's row: the first row holding its colours
    std::int64_t steps = 0;              // the search's work, for tests and benchmarks
    std::int64_t preparation_steps = 0;  // the work before it
};

RowPacking pack_rows(const RowPackingRequest& request);

}  // namespace tessor
