// Video memory as a scene starts with it: every region the plan places,
// filled with its bytes, the rest 0.
#pragma once

#include "scene/vram_plan.hpp"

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

VideoMemoryResult video_memory(const VramPlan& plan, std::span<const LayerBytes> layers,
                               std::span<const std::uint8_t> sprite_tiles);

}  // namespace tessor
