// Video memory as a scene starts with it: every region the plan places,
// filled with its bytes, the rest 0.
#pragma once

#include "scene/vram_plan.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

// One layer's bytes, in the plan's layer order.
struct LayerBytes {
    std::span<const std::uint8_t> tiles;  // the whole tile set: the plan's tile_bytes
    // The map shown at the start (a layer's first picture's), as its slot
    // holds it: screens of 32x32 entries one after the other. At most the slot.
    std::span<const std::uint8_t> map;
};

enum class VideoMemoryError {
    mismatched_bytes,  // bytes that do not match what the plan placed
};

struct VideoMemoryResult {            // exactly one of bytes / error is meaningful
    std::vector<std::uint8_t> bytes;  // 65536
    std::optional<VideoMemoryError> error;
};

// A picture's map as its layer's map slot reads it: screens of 32x32 entries,
// placed as the slot's size places them (a 64-entry-wide slot has its second
// screen to the right, a 32-wide one below), rows of 32 entries. A picture
// within one screen takes as many rows as it has; one of more screens takes
// every screen up to its last, whole.
std::vector<std::uint8_t> slot_map(const TileMap& map, const TileGrid& grid, MapSize size);

VideoMemoryResult video_memory(const VramPlan& plan, std::span<const LayerBytes> layers,
                               std::span<const std::uint8_t> sprite_tiles);

}  // namespace tessor
