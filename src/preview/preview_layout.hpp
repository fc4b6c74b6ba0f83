// Where each written tile appears in the preview: one placed cell for every
// 8x8 cell of the preview picture, built from what the outputs say about
// placement (the picture's own order, a tilemap's entries, a sprite sheet).
#pragma once

#include "convert/product.hpp"
#include "tilemap/map_layout.hpp"
#include "tilemap/tilemap.hpp"

#include <cstdint>
#include <vector>

namespace tessor {

struct PlacedCell {
    static constexpr std::int32_t no_tile = -1;

    std::int32_t tile = no_tile;   // index among the written tiles; no_tile shows the backdrop
    std::int32_t palette_row = 0;  // counted from the written palette's first word
    bool h_flip = false;
    bool v_flip = false;
};

// Cells in reading order: left to right, then down.
struct PreviewLayout {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::vector<PlacedCell> cells;
};

// The picture's own order: cell i shows tile i, unflipped, in row 0.
PreviewLayout picture_layout(std::int32_t columns, std::int32_t rows);

// Tiles laid out as video memory holds them: 16 a row, 128 pixels wide; the
// cells after the last tile show the backdrop.
PreviewLayout sprite_sheet_layout(std::int64_t tile_count);

// A tilemap drawn as the console draws it, picture-sized, each cell's entry
// found where the map stage placed it (priority does not change a pixel; a
// Mode 7 entry is the tile number alone). The tile number less `tile_base`
// is the index among the written tiles and the row less `palette_base` the
// row of the written palette; a tile number below the base, or an entry the
// map does not hold, shows the backdrop.
PreviewLayout tilemap_layout(const TileMap& map, const MapLayout& placement, std::int32_t tile_base,
                             std::int32_t palette_base);

// Where a conversion's product places its tiles.
PreviewLayout preview_layout(const Product& product);

}  // namespace tessor
