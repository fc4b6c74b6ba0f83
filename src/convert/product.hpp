// What a conversion gives: the bytes to write and where each tile shows.
#pragma once

#include "convert/frame_timing.hpp"
#include "palette/built_palette.hpp"
#include "palette/palette.hpp"
#include "tilemap/map_layout.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessor {

// Where the written tiles show on the console: in the picture's own order, as
// video memory holds a sprite sheet, or as the map's entries say.
struct Placement {
    enum class Kind { picture_order, sprite_sheet, tilemap };
    Kind kind = Kind::picture_order;
    TileGrid grid;                  // the picture's cells
    MapLayout map_layout;           // tilemap: where each cell's entry is
    std::int32_t tile_base = 0;     // tilemap: the number of the first written tile
    std::int32_t palette_base = 0;  // tilemap: the row of the first written palette row
};

// The frames of a metasprite sheet as a game reads them. Each frame's bytes
// are its entry count, then 5 bytes an entry in drawing order (the first in
// front): signed dx, signed dy (the sprite's top-left corner less the
// origin), the tile number's low 8 bits, the attribute byte as OAM holds it
// (bit 7 V flip, 6 H flip, 5-4 priority, 3-1 palette row, 0 tile bit 8) and
// the size (0 small, 1 large).
struct MetaspriteTables {
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
    std::int32_t frames_across = 0;  // frames a row of the picture holds
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    std::int32_t small_size = 8;
    std::int32_t large_size = 16;
    std::vector<std::vector<std::uint8_t>> frames;
    std::int64_t sprites = 0;           // entries of all frames
    std::optional<FrameTiming> timing;  // the sheet is an editor's frames
};

inline constexpr std::int32_t metasprite_entry_bytes = 5;

// One map among several that share the product's tiles and palette (the
// layers of an editor's map), written as NAME_LAYER.map. Its entries lie as
// `layout` places them; `columns` x `rows` cells are the map's own, the rest
// zero entries.
struct LayerMap {
    std::string name;  // a C identifier, unique among the layers
    TileMap map;
    MapLayout layout;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    bool shown = true;  // drawn in the preview, as the editor shows it
};

struct Product {
    EncodedTiles tiles;
    Palette palette;
    std::optional<TileMap> map;
    Placement placement;
    // A built palette without a map: the row of every written tile (of every
    // cell of a sprite sheet), in reading order, as NAME.rows holds them.
    std::optional<std::vector<std::uint8_t>> rows;
    // The row each written tile shows in, in the order of the tiles, where no
    // map says it; empty: row 0 throughout.
    std::vector<std::uint8_t> tile_rows;
    bool rows_proven_minimum = false;  // a built palette's rows are the fewest possible
    // Indices kept without a map: the pixels whose value lies past the first
    // palette row, which the 4- or 16-colour tiles can't show in their row.
    std::int64_t pixels_past_first_row = 0;
    // A metasprite sheet: the tiles are the sprites' sheet and the palette
    // their rows (16 words each).
    std::optional<MetaspriteTables> metasprites;
    // Several maps of the tiles, drawn over each other in order (the first
    // at the bottom), in place of `map`.
    std::vector<LayerMap> layers;
};

struct ConvertError {
    enum class Kind {
        sprite_cells,     // the picture is no whole number of sprite cells
        mode7_too_large,  // a Mode 7 map's picture is larger than the plane
        too_large,        // more tiles than a run can hold
        out_of_memory,
        map,            // the tilemap could not be made (`map` says why)
        needs_build,    // a palette option for an indexed picture that keeps its indices
        shifted_build,  // a shift for a picture whose palette is built
        palette,        // the palette could not be built (`palette` says why)
        frame_cells,    // the picture is no whole number of metasprite frames
        frame_colors,   // frame `frame` can't be drawn with rows of 15 colours
        sprite_tiles,   // the sprites need `tiles` tiles, more than the console's 512
        frame_reach,    // frame `frame` has a sprite offset outside -128..127
        frame_sprites,  // frame `frame` needs `sprites` sprites, more than OAM's 128
        table_bytes,    // the frame tables take `bytes` bytes, past 16-bit offsets
    };
    Kind kind = Kind::out_of_memory;
    std::int32_t sprite_size = 0;  // sprite_cells
    MapError map;
    BuildError palette;
    std::string option;             // needs_build: the option's name
    std::int32_t frame = 0;         // frame_colors, frame_reach: counted from 0
    std::int32_t frame_width = 0;   // frame_cells
    std::int32_t frame_height = 0;  // frame_cells
    std::int32_t tiles = 0;         // sprite_tiles
    std::int32_t sprites = 0;       // frame_sprites
    std::int64_t bytes = 0;         // table_bytes
};

}  // namespace tessor
