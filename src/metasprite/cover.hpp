// Covers: the hardware sprites that draw each frame of a character. Every
// opaque pixel lies in at least one sprite; every sprite shows the frame's
// pixels where it lies, so its opaque colours must fit one palette row.
// Fewest sprites first, then fewest new tiles for the sheet.
#pragma once

#include "metasprite/frame.hpp"
#include "metasprite/sheet_plan.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

struct CoverSettings {
    SpriteSizes sizes;
    std::int32_t max_colors = 15;  // opaque colours a palette row holds
    // Search nodes one frame may visit looking for its fewest sprites, and as
    // many again collecting other covers as good: the work, and so the
    // result, is the same on every machine.
    std::int64_t step_budget = 20000;
    // Covers with the fewest sprites compared for the tiles they add.
    std::size_t equal_covers = 32;
    // Tiles one frame may look up while moving its sprites to shared tiles.
    std::int64_t tile_budget = 1000000;
    // Passes over the whole sheet that plan each frame again beside all
    // others (after each start, see cover_frames), and the sprites they may
    // place in their trials.
    std::int32_t sheet_passes = 1;
    std::int64_t pass_budget = 2000000;
    // Tiles the sheet's plans may look up and compare before no further
    // start is tried (the first is always planned).
    std::int64_t start_budget = 40000000;
    // Memory the frames' blocks may keep from one plan of the sheet to the
    // next, counted as if every block and sprite were asked for; the frames
    // beyond work theirs out again each time. The sprites are the same.
    std::int64_t kept_tile_bytes = std::int64_t{96} << 20;
    // Memory the tiles of the sprites placed may keep from one plan of the
    // sheet to the next (the rest are worked out again each time).
    std::int64_t placed_tile_bytes = std::int64_t{32} << 20;
    // With a limit, a sheet whose frames read so far are proven to need
    // more tiles is refused at once (too_many_tiles); 0 for none.
    std::int32_t tile_limit = 0;
};

struct FrameCover {
    std::vector<PlacedSprite> sprites;
    bool proven_fewest = false;  // the search showed no cover has fewer sprites
};

enum class CoverError {
    too_many_colors,  // some pixel lies in no small square within the limit
    too_many_tiles,   // the frames need more tiles than the limit
};

struct CoverResult {  // exactly one of cover / error is meaningful
    FrameCover cover;
    std::optional<CoverError> error;
};

// One frame on its own. With a plan, the frame's sprites prefer tiles it
// holds already and are added to it.
CoverResult cover_frame(const Frame& frame, const CoverSettings& settings,
                        SheetPlan* plan = nullptr);

struct SheetCover {
    std::vector<FrameCover> frames;
    std::optional<CoverError> error;
    std::int32_t failed_frame = -1;  // with an error: the first frame that failed
    std::int32_t needed_tiles = 0;   // with too_many_tiles: the tiles proven needed
};

// Every frame planned beside the tiles of those before it, from a few
// starts (frames in reading order, those with no sprite to spare first, and
// backwards), then `sheet_passes` times each again beside the tiles of all
// the others (kept where the sheet then takes fewer tiles); of the starts,
// the sheet taking the fewest tiles. The starts after the first are tried
// while the plans' work stays within `start_budget`. A frame that mirrors an
// earlier one takes the earlier frame's sprites mirrored (they add no tiles).
// Frames of colours no row holds and sheets past the tile limit are refused
// as soon as a frame shows it.
SheetCover cover_frames(std::span<const Frame> frames, const CoverSettings& settings);

}  // namespace tessor
