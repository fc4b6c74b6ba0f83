// The sprites' tiles laid out for the PPU, and every frame's entries. A
// sprite equal to an earlier one, or to its mirror image, reuses its tiles
// with the flip bits. A sprite of side N numbered t takes tiles
// t + 16y + x (x, y < N/8) of a sheet 16 tiles wide; no sprite wraps a row
// of the sheet or crosses from one 256-tile half into the other.
#pragma once

#include "metasprite/frame.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

inline constexpr std::int32_t sheet_columns = 16;  // tiles a sheet row
inline constexpr std::int32_t console_sprite_tiles = 512;
inline constexpr std::int32_t sprite_tile_bytes = 32;  // 4 bitplanes

// A sprite ready for the sheet: its palette row and its pixel values.
struct SpriteImage {
    PlacedSprite place;
    std::uint8_t row = 0;              // palette row 0-7
    std::vector<std::uint8_t> values;  // side * side values 0-15 in reading order; 0 not drawn
};

// One sprite of a frame as OAM takes it; the first entry of a frame is in front.
struct SpriteEntry {
    std::int32_t dx = 0;  // top-left corner less the origin
    std::int32_t dy = 0;
    std::uint16_t tile = 0;  // 0-511
    bool h_flip = false;
    bool v_flip = false;
    std::uint8_t row = 0;
    bool large = false;
    bool operator==(const SpriteEntry&) const = default;
};

struct MetaspriteSheet {
    // Whole sheet rows of 4-bit planar tiles, 32 bytes each; gaps are zero.
    std::vector<std::uint8_t> tiles;
    std::int32_t used_tiles = 0;  // tile numbers some sprite uses
    std::vector<std::vector<SpriteEntry>> frames;

    [[nodiscard]] std::int32_t tile_count() const {
        return static_cast<std::int32_t>(tiles.size() / sprite_tile_bytes);
    }
};

enum class SheetError {
    too_many_tiles,  // needed_tiles is more than the console holds
};

struct SheetResult {  // exactly one of sheet / error is meaningful
    MetaspriteSheet sheet;
    std::optional<SheetError> error;
    std::int32_t needed_tiles = 0;
};

struct Origin {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

SheetResult build_sprite_sheet(std::span<const std::vector<SpriteImage>> frames, SpriteSizes sizes,
                               Origin origin);

}  // namespace tessor
