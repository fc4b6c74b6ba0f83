// A lower bound on the tiles a sheet's sprites take, whatever sprites cover
// its frames and whichever palette rows they get, so that a sheet past the
// console's tiles is refused as soon as the frames read so far prove it.
//
// A sprite shows an opaque pixel p through one of its tiles: an 8x8 window of
// the frame holding p, at any of 64 places. The tile's pixel values are the
// window's colours numbered within one palette row, so two tiles can be one
// only where their windows show the same pattern (equal colours in the same
// places, transparency in the same places), maybe mirrored. Pixels whose 64
// windows share no pattern need tiles of their own: the bound counts such
// pixels, at most one in each 8x8 cell of a frame.
#pragma once

#include "metasprite/frame.hpp"

#include <cstdint>
#include <unordered_set>

namespace tessor {

class TileBound {
public:
    // Adds the frame's pixels whose windows share no pattern with those
    // counted so far.
    void add(const Frame& frame);

    // Tiles the frames added so far are proven to need.
    [[nodiscard]] std::int32_t tiles() const { return tiles_; }

    // Window patterns looked at so far: the bound's work.
    [[nodiscard]] std::int64_t work() const { return work_; }

private:
    // Whether a window holding pixel (x, y) shows a counted pattern.
    bool shares_a_window(const Frame& frame, std::int32_t x, std::int32_t y);

    struct Identity {
        std::size_t operator()(std::uint64_t hash) const { return static_cast<std::size_t>(hash); }
    };
    // The patterns of the counted pixels' windows, in every orientation.
    std::unordered_set<std::uint64_t, Identity> patterns_;
    std::int32_t tiles_ = 0;
    std::int64_t work_ = 0;
};

}  // namespace tessor
