// Palette rows for the sprites of a sheet, packed first-fit in the order the
// sprites come, and each sprite's pixel values in its row. A plain packing
// for callers without a palette stage of their own; it keeps the rule that a
// sprite takes the first row holding all its colours, so equal sprites get
// equal values.
#pragma once

#include "metasprite/cover.hpp"
#include "metasprite/sprite_drawing.hpp"
#include "metasprite/sprite_sheet_layout.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

struct SpriteRows {
    std::vector<std::vector<std::uint16_t>> colors;  // a row's colours take values 1, 2, ...

    [[nodiscard]] std::vector<PaletteRow> palette() const;
};

// Nothing when the sprites' colours need more than `max_rows` rows of
// `row_colors` colours.
std::optional<SpriteRows> first_fit_rows(std::span<const Frame> frames,
                                         std::span<const FrameCover> covers, SpriteSizes sizes,
                                         std::int32_t max_rows = 8, std::int32_t row_colors = 15);

// Every sprite's row (the first holding all its colours) and values; nothing
// when some sprite's colours lie in no row.
std::optional<std::vector<std::vector<SpriteImage>>> sprite_images(
    std::span<const Frame> frames, std::span<const FrameCover> covers, SpriteSizes sizes,
    const SpriteRows& rows);

}  // namespace tessor
