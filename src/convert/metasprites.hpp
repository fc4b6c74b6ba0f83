// A sheet of animation frames drawn by hardware sprites: the frames cut from
// the picture, each covered by the fewest sprites the cover finds, the
// sprites' colour sets packed into the fewest sprite palette rows, their
// tiles laid out for the PPU and every frame's entries made relative to the
// origin.
#pragma once

#include "convert/convert.hpp"

namespace tessor {

// `job.metasprites` is set. The picture's palette is always built from its
// colours (an indexed picture is read as its colours); colour 0 is never drawn.
ConvertResult convert_metasprites(const Job& job);

}  // namespace tessor
