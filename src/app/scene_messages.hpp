// What a scene run says when the scene cannot be made: faults of the scene
// file at their line ("ERR: FILE:LINE: what"), a picture's own faults under
// its name as the scene file writes it ("ERR: art/a.png: ..."), and what does
// not fit in the console's memories.
#pragma once

#include "scene/scene_file.hpp"
#include "scene/scene_stage.hpp"
#include "tiled/tiled_map.hpp"

#include <cstdint>
#include <string>

namespace tessor {

// "ERR: FILE:LINE: what\n".
std::string scene_file_message(const std::string& scene_path, std::int32_t line,
                               const std::string& what);

// `message` (a whole "ERR: ..." line) about the picture the scene file
// writes as `written`.
std::string scene_picture_message(const std::string& written, const std::string& message);

// A Tiled map's fault, for the scene layer that names it as `given`: a
// missing layer or tiles of another size at their key's line, the reader's
// own faults with the map named as the scene file writes it.
std::string scene_map_message(const std::string& scene_path, const ScenePicture& given,
                              const TiledError& error);
// The map's tiles are `tile_size` pixels square, which a scene's layer doesn't take.
std::string scene_map_tile_size_message(const std::string& scene_path, const ScenePicture& given,
                                        std::int32_t tile_size);

std::string scene_fault_message(const Scene& scene, const std::string& scene_path,
                                const SceneFault& fault);

}  // namespace tessor
