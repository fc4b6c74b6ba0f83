// The raw outputs: tiles as ".chr", palette words as ".pal".
#pragma once

#include "app/records.hpp"
#include "output/output_file.hpp"

#include <optional>
#include <string>

namespace tessor {

// Every byte of the buffer, nothing before or after.
bool render_tile_file(const TileBuffer& tiles, const ByteSink& sink);

// The first `color_count` words, low byte first.
bool render_palette_file(const PaletteTable& palette, std::int32_t color_count,
                         const ByteSink& sink);

// Writes base.chr (unless tiles are off), then base.pal (unless the palette is
// off). Stops at the first failure; a tile file completed before it stays.
std::optional<OutputError> write_binary_files(const std::string& input_path,
                                              const OutputNames& names,
                                              const ConvertSettings& settings,
                                              const TileBuffer& tiles, const PaletteTable& palette);

}  // namespace tessor
