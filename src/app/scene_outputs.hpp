// The files a scene run writes, from the scene stage's product: each layer's
// tiles and each picture's map, video memory, colour memory, the registers,
// the plan, or one C header in place of the binary files; and the preview,
// drawn from the video memory, colour memory and registers written.
#pragma once

#include "output/output_file.hpp"
#include "output/output_request.hpp"
#include "scene/scene_stage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessor {

// Where a scene's outputs go and what the header says it came from.
struct SceneOutputPlace {
    std::string scene_path;  // the scene file as given, for the header's comment
    std::string base_path;   // the outputs' folder and the scene's name
};

// The files to write, in order: binary files with -b (the sprite tiles as
// NAME_obj.chr and each sheet's frames as NAME_STEM.msp among them), else the
// header; with --asm ca65 the include in the header's place, or beside the
// binary files naming them; the plan; the preview when asked (the layers only: sprites need
// object memory, which the game's loader fills from the frame tables).
std::vector<PlannedFile> scene_files(const SceneProduct& scene, const SceneOutputPlace& place,
                                     const OutputRequest& request);

// The first of the scene's pictures (in scene_pictures' order) that one of
// `files` would write over, however the two paths are spelled.
std::optional<std::size_t> picture_among_outputs(const std::vector<PlannedFile>& files,
                                                 const Scene& scene);

// --stats: "NAME: L layers, P pictures, T tiles, R palette rows, E map
// entries, V bytes of video memory used\n" (tiles and map entries as written,
// every layer's, an animated layer's block tiles among the tiles; rows of the
// layers and the sprites; video memory used is the tiles, the blocks, the
// sprite tiles and the map slots).
std::string scene_stats_line(const SceneProduct& scene);

}  // namespace tessor
