// What the command line asked for: filled by the option parser only, read by
// every later stage.
#pragma once

#include <cstdint>
#include <string>

namespace tessor {

// How the cells of a picture become tilemap entries, when a map is asked for.
struct MapSettings {
    bool enabled = false;
    bool flips = true;              // a cell may reuse a mirrored tile
    bool dedup = true;              // false: every cell keeps a tile of its own
    std::int32_t tile_base = 0;     // 0-1023, added to every tile number
    std::int32_t palette_base = 0;  // 0-7, added to every palette row
    bool priority = false;          // sets the priority bit of every entry
};

struct ConvertSettings {
    bool tiles_enabled = true;
    bool palette_enabled = true;
    bool binary_output = false;
    bool preview = false;           // also NAME.preview.png, whatever else is written
    std::int32_t color_count = 16;  // 4, 16 or 256: the last of -4 and -256 given
    bool mode7 = false;             // Mode 7 tiles (256 colours, a byte a pixel)
    std::int32_t sprite_size = 0;   // 16, 32 or 64: cells laid out as a sprite sheet; 0: none
    // Held modulo 256: only those bits can change an output byte, and a sum with a
    // colour index can then never overflow or turn negative.
    std::int32_t color_shift = 0;
    std::string out_dir;      // empty: the outputs go beside the input
    std::string symbol_name;  // empty: the identifiers come from the input's file name
    MapSettings tilemap;
};

}  // namespace tessor
