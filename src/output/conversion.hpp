// Everything a run converts, as the writers take it.
#pragma once

#include "tiles/palette.hpp"
#include "tiles/tile_encoder.hpp"

#include <cstdint>

namespace tessor {

struct Conversion {
    EncodedTiles tiles;
    PaletteTable palette;
    std::int32_t palette_words = 16;  // the slots written, from slot 0
};

}  // namespace tessor
