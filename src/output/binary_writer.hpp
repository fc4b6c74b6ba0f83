// The raw outputs: tiles as ".chr", palette words as ".pal".
#pragma once

#include "core/settings.hpp"
#include "output/conversion.hpp"
#include "output/output_file.hpp"
#include "output/output_names.hpp"

#include <optional>
#include <string>

namespace tessor {

// Every byte of the buffer, nothing before or after.
bool render_tile_file(const EncodedTiles& tiles, const ByteSink& sink);

// The first `words` words, low byte first.
bool render_palette_file(const PaletteTable& palette, std::int32_t words, const ByteSink& sink);

// The entries as they are held: 16 bits each, low byte first.
bool render_map_file(const TileMap& map, const ByteSink& sink);

// Writes base.chr (unless tiles are off), then base.pal (unless the palette is
// off), then base.map (with a map). Stops at the first failure; a tile file completed before it
// stays.
std::optional<OutputError> write_binary_files(const std::string& input_path,
                                              const OutputNames& names,
                                              const ConvertSettings& settings,
                                              const Conversion& conversion);

}  // namespace tessor
