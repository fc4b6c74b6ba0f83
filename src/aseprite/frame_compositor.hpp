// The frames as Aseprite shows them: the visible layers drawn bottom to top
// with the normal blend, or, for an indexed file, their indices.
#pragma once

#include "aseprite/aseprite_structure.hpp"
#include "core/file_problem.hpp"
#include "core/picture.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessor {

struct ComposedFrames {  // exactly one of frames / error is meaningful
    std::vector<Picture> frames;
    std::optional<PictureError> error;  // editor_file (see problem) or out_of_memory
    FileProblem problem;
};

// Checks every layer and every cel of every frame (what cannot be drawn, links,
// cel data), then draws the first `frame_count` frames.
ComposedFrames compose_frames(const AsepriteStructure& structure, std::int64_t frame_count);

}  // namespace tessor
