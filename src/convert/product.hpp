// What a conversion gives: the bytes to write and where each tile shows.
#pragma once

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
    };
    Kind kind = Kind::out_of_memory;
    std::int32_t sprite_size = 0;  // sprite_cells
    MapError map;
    BuildError palette;
    std::string option;  // needs_build: the option's name
};

}  // namespace tessor
