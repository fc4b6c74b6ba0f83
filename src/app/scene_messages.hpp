// What a scene run says when the scene cannot be made: faults of the scene
// file at their line ("ERR: FILE:LINE: what"), a picture's own faults under
// its name as the scene file writes it ("ERR: art/a.png: ..."), and what does
// not fit in the console's memories.
#pragma once

#include "scene/scene_file.hpp"
#include "scene/scene_stage.hpp"

#include <cstdint>
#include <string>

namespace tessor {

// "ERR: FILE:LINE: what\n".
std::string scene_file_message(const std::string& scene_path, std::int32_t line,
                               const std::string& what);

// `message` (a whole "ERR: ..." line) about the picture the scene file
// writes as `written`.
std::string scene_picture_message(const std::string& written, const std::string& message);

std::string scene_fault_message(const Scene& scene, const std::string& scene_path,
                                const SceneFault& fault);

}  // namespace tessor
