// How the cells of a picture become tilemap entries: what the map options say.
#pragma once

#include <cstdint>

namespace tessor {

struct MapSettings {
    bool flips = true;              // a cell may reuse a mirrored tile
    bool dedup = true;              // false: every cell keeps a tile of its own
    std::int32_t tile_base = 0;     // added to every tile number
    std::int32_t palette_base = 0;  // 0-7, added to every palette row
    bool priority = false;          // sets the priority bit of every entry
};

}  // namespace tessor
