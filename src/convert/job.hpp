// What a conversion is asked to do: a picture already read and the settings
// of each stage. No argument vector, no paths, no files: the command line,
// the fuzz target and the tests all build one of these.
#pragma once

#include "convert/frame_timing.hpp"
#include "core/picture.hpp"
#include "tilemap/map_settings.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessor {

// How the palette is decided. An indexed picture keeps its indices, raised by
// the shift (0-255) modulo 256, and its colour table becomes the palette;
// unless `build` is set, it is read as its colours, as a picture of colours
// always is, and the palette is built from them.
struct PaletteRequest {
    std::uint8_t shift = 0;
    bool build = false;
    std::optional<Color> transparent;      // --transparent
    std::optional<Color> backdrop;         // --backdrop
    std::optional<std::int32_t> max_rows;  // --max-rows: 1-8
    // --palette-from: the words of a palette as tessor writes it.
    std::optional<std::vector<std::uint16_t>> given;
    // --reduce: a picture refused for its colours gets the rows of least
    // visible difference instead; --dither: ordered dithering when it does.
    bool reduce = false;
    bool dither = false;
};

// A sheet of animation frames drawn by hardware sprites (the frames cut from
// the picture in reading order, every frame's sprites found by the cover).
struct MetaspriteSettings {
    std::int32_t frame_width = 0;  // multiples of 8, at most 128
    std::int32_t frame_height = 0;
    std::int32_t small_size = 8;  // the two sizes OBSEL selects
    std::int32_t large_size = 16;
    std::int32_t origin_x = 0;  // entries' offsets are from this point of a frame
    std::int32_t origin_y = 0;
    std::int32_t priority = 2;  // 0-3, in every attribute byte
    // --metasprites frames: an editor's frames laid out as the sheet, and
    // their tags and durations for the writers.
    bool from_frames = false;
    std::optional<FrameTiming> timing;
};

struct Job {
    Picture picture;
    TileFormat format;
    PaletteRequest palette;
    std::int32_t sprite_size = 0;    // 16, 32 or 64: cells laid out as a sprite sheet; 0: none
    std::optional<MapSettings> map;  // a tilemap of the distinct tiles
    std::optional<MetaspriteSettings> metasprites;
};

}  // namespace tessor
