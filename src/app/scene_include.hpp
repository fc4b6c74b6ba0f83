// NAME.inc, a scene's include for the ca65 assembler: what the scene's C
// header holds, under the same names.
#pragma once

#include "output/output_file.hpp"
#include "scene/scene_stage.hpp"

#include <string>

namespace tessor {

// A comment line; each region's VRAM word address as "NAME_BG1_TILES_VRAM =
// $xxxx" (and _MAP_VRAM, _ANIM_VRAM, NAME_OBJ_VRAM); then every array of the
// header as "LABEL_size = BYTES" and "LABEL:" with ".byte" lines (the maps and
// colour memory as ".word" lines), 16 items a line. With `included` each
// label's bytes are ".incbin" of the binary file beside the include, named by
// its file name alone (`file_stem`: the outputs' file name less suffix).
bool render_scene_include(const SceneProduct& scene, const std::string& scene_path,
                          const std::string& file_stem, bool included, const ByteSink& sink);

}  // namespace tessor
