// The tile layers of a map drawn into one picture, layer below layer (bottom
// layer first), for the conversion to cut into 8x8 cells in reading order:
// the distinct tiles in layer order, then reading order, as one picture's map
// finds them. A placed tile is drawn as its tileset holds it, unmirrored;
// the mirroring its GID asks for is kept beside the picture, cell by cell, and
// added to the entries afterwards. A 16x16 tile is four cells, placed where
// its mirror image puts them. Cells of GID 0 are colour 0.
#pragma once

#include "core/picture.hpp"
#include "tiled/tiled_document.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace tessor {

struct TilesetArt {
    const TilesetSource* source = nullptr;  // sorted by first GID
    Picture picture;
    std::int32_t columns = 0;  // tiles a row of the picture holds
    std::int32_t count = 0;    // tiles in the picture
};

// The mirroring a cell's entry adds to what the map stage finds.
struct CellStyle {
    bool h_flip = false;
    bool v_flip = false;
    bool priority = false;
};

struct MapArt {
    Picture picture;           // kept indices when every tileset is indexed alike, else colours
    std::int32_t columns = 0;  // 8x8 cells across a layer
    std::int32_t rows_per_layer = 0;  // 8x8 cells down a layer
    std::vector<CellStyle> cells;     // the picture's cells, reading order
};

using MapArtResult = std::variant<MapArt, TiledError>;

// `given`: the tilesets, sorted by first GID, their tiles the map's size
// (8x8 or 16x16, checked before).
MapArtResult draw_map_art(const MapSource& map, const std::vector<TilesetArt>& given);

}  // namespace tessor
