// A frame drawn back from the sheet's tiles and its entries by the PPU's
// rules: tiles fetched as the hardware numbers them, flips mirroring the
// whole sprite, value 0 transparent, earlier entries in front of later ones.
#pragma once

#include "metasprite/frame.hpp"
#include "metasprite/sprite_sheet_layout.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace tessor {

using PaletteRow = std::array<std::uint16_t, 16>;  // word 0 unused: value 0 is not drawn

// The width x height pixels around the origin's frame: pixel (x, y) of the
// result is the screen at (x - origin.x, y - origin.y) from the origin.
// Transparent where no sprite draws.
Frame draw_frame(const MetaspriteSheet& sheet, std::size_t frame, SpriteSizes sizes,
                 std::span<const PaletteRow> rows, Origin origin, std::int32_t width,
                 std::int32_t height);

// The tile the PPU fetches for tile (column, row) of a sprite numbered
// `tile`: the column wraps within the sheet row and the row within the
// 256-tile half.
std::uint16_t fetched_tile(std::uint16_t tile, std::int32_t column, std::int32_t row);

}  // namespace tessor
