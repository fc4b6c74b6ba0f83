// Everything a run converts, as the writers take it.
#pragma once

#include "tilemap/tilemap.hpp"
#include "tiles/palette.hpp"
#include "tiles/tile_encoder.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

struct Conversion {
    EncodedTiles tiles;
    PaletteTable palette;
    std::int32_t palette_words = 16;  // the slots written, from slot 0
    std::optional<TileMap> map;       // only when a map was asked for
};

}  // namespace tessor
