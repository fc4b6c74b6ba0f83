// A scene's sprite sheets converted together: every sheet's frames are
// covered as one sheet would be, so that all of them share one set of
// sprite tiles (a sprite equal to one of another sheet, or to its mirror
// image, reuses its tiles) and one set of sprite palette rows (CGRAM
// 128-255), packed jointly over the sprites of all sheets. Tile numbers
// count from the first sprite tile, where OBSEL's base points. A sheet's
// pixels are drawn unless the reader found them transparent or they are of
// the sheet's own transparent colour; the backdrop is not looked at.
#pragma once

#include "convert/product.hpp"
#include "core/picture.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tessor {

struct SheetArt {
    const ColorPicture* picture = nullptr;  // owned by the caller
    std::int32_t frame_width = 8;
    std::int32_t frame_height = 8;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    std::optional<Color> transparent;  // pixels of this 8-bit colour are not drawn
};

struct SceneSpriteJob {
    std::int32_t small_size = 8;
    std::int32_t large_size = 16;
    std::int32_t priority = 2;     // in every attribute byte
    std::vector<SheetArt> sheets;  // at least one
};

struct ConvertedSprites {
    std::vector<std::uint8_t> tiles;  // the sprite tiles, 32 bytes each
    std::int32_t rows = 0;            // sprite palette rows written
    std::vector<std::array<std::uint16_t, 16>>
        palette;                           // `rows` rows of 16 words, word 0 unused (0)
    std::vector<MetaspriteTables> sheets;  // in the job's order
};

struct SceneSpritesError {
    // `error` is about sheet `sheet` alone (a frame counted within it), or,
    // with no sheet, about all of them together (their rows or their tiles).
    std::optional<std::size_t> sheet;
    ConvertError error;
};

using SceneSpritesResult = std::variant<ConvertedSprites, SceneSpritesError>;

SceneSpritesResult convert_scene_sprites(const SceneSpriteJob& job);

}  // namespace tessor
