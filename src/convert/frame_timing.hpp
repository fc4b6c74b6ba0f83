// An editor's animation, kept beside a metasprite sheet drawn from its frames:
// the tags that name runs of frames and how long each frame shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessor {

struct FrameTag {
    std::string name;  // as the editor spells it; the writers make it an identifier
    std::int32_t first = 0;
    std::int32_t last = 0;  // both ends included
};

struct FrameTiming {
    std::vector<FrameTag> tags;
    std::vector<std::uint8_t> durations;  // every frame's, in 1/60 s
};

}  // namespace tessor
