// What a conversion is asked to do: a picture already read and the settings
// of each stage. No argument vector, no paths, no files: the command line,
// the fuzz target and the tests all build one of these.
#pragma once

#include "core/picture.hpp"
#include "tilemap/map_settings.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

// How the palette is decided. An indexed picture keeps its indices, raised by
// the shift (0-255) modulo 256, and its colour table becomes the palette.
struct PaletteRequest {
    std::uint8_t shift = 0;
};

struct Job {
    Picture picture;
    TileFormat format;
    PaletteRequest palette;
    std::int32_t sprite_size = 0;    // 16, 32 or 64: cells laid out as a sprite sheet; 0: none
    std::optional<MapSettings> map;  // a tilemap of the distinct tiles
};

}  // namespace tessor
