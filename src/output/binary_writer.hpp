// The raw outputs: tiles as ".chr", palette words as ".pal", entries as ".map".
#pragma once

#include "output/output_file.hpp"
#include "palette/palette.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/tile_encoder.hpp"

#include <vector>

namespace tessor {

// Every byte of the buffer, nothing before or after.
bool render_tile_file(const EncodedTiles& tiles, const ByteSink& sink);

// The palette's words, low byte first.
bool render_palette_file(const Palette& palette, const ByteSink& sink);

// A byte for each written tile's palette row.
bool render_rows_file(const std::vector<std::uint8_t>& rows, const ByteSink& sink);

// The entries as they are held: 16 bits each, low byte first (a byte each in Mode 7).
bool render_map_file(const TileMap& map, const ByteSink& sink);

}  // namespace tessor
