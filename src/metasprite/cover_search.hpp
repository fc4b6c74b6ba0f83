// The search for a frame's fewest sprites: a branch and bound over the
// sprites that can cover the first uncovered pixel, bounded by a count of
// visited nodes so that the same frame always gives the same sprites.
#pragma once

#include "metasprite/frame.hpp"
#include "metasprite/square_fit.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessor {

// One row of a frame as bits, column 0 the lowest bit: frames are at most
// 128 pixels wide.
struct RowBits {
    std::array<std::uint64_t, 2> words{};

    [[nodiscard]] bool any() const { return (words[0] | words[1]) != 0; }
};

// The columns [begin, end) of a row, clipped to [0, 128).
RowBits column_range(std::int32_t begin, std::int32_t end);

// What every search over one frame reads.
struct CoverProblem {
    const Frame* frame = nullptr;
    SpriteSizes sizes;
    SquareFit small_fit;
    SquareFit large_fit;
    std::vector<RowBits> opaque;  // a row of bits per frame row
    // Of sprites adding as many tiles, those on the 8-pixel grid first.
    bool prefer_grid = false;

    [[nodiscard]] const SquareFit& fit(bool large) const { return large ? large_fit : small_fit; }
};

CoverProblem cover_problem(const Frame& frame, SpriteSizes sizes, std::int32_t max_colors);

// Whether every opaque pixel lies in some small square within the colour
// limit. A large square within the limit holds only such small ones, so a
// frame that fails here can't be drawn at all.
bool every_pixel_fits(const CoverProblem& problem);

struct CoverSearchResult {
    std::vector<PlacedSprite> sprites;
    bool found = false;   // a cover was found (or given as the incumbent)
    bool proven = false;  // the search finished: no cover has fewer sprites
    std::int64_t steps = 0;
};

// `grid` is 1 (corners anywhere) or 8 (corners on the frame's 8-pixel grid).
// The incumbent, when given, is a cover to beat; the result is never worse.
CoverSearchResult search_cover(const CoverProblem& problem, std::int32_t grid,
                               const std::optional<std::vector<PlacedSprite>>& incumbent,
                               std::int64_t step_budget);

// Other covers with as many sprites as `fewest` (a cover with the fewest
// found), up to `limit` of them in the order the search meets them, the
// first being `fewest` itself: the choice among them is made for the tiles.
std::vector<std::vector<PlacedSprite>> equal_covers(const CoverProblem& problem,
                                                    const std::vector<PlacedSprite>& fewest,
                                                    std::size_t limit, std::int64_t step_budget,
                                                    std::size_t extra = 0);

}  // namespace tessor
