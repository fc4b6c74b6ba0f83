// Which squares of a frame one palette row can draw: for every top-left
// corner a sprite of one side may take, whether the opaque colours inside
// the square number at most the row's limit.
#pragma once

#include "metasprite/frame.hpp"

#include <cstdint>
#include <vector>

namespace tessor {

// Corners run from -(side - 1) to width - 1 (and the same for y): every
// square that shares a pixel with the frame.
struct SquareFit {
    std::int32_t side = 8;
    std::int32_t columns = 0;  // width + side - 1
    std::int32_t rows = 0;     // height + side - 1
    std::int32_t max_colors = 15;
    std::vector<std::int32_t> colors;  // opaque colours in each square

    [[nodiscard]] std::int32_t colors_at(std::int32_t x, std::int32_t y) const {
        const std::int32_t column = x + side - 1;
        const std::int32_t row = y + side - 1;
        if (column < 0 || row < 0 || column >= columns || row >= rows) return 0;
        return colors[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column)];
    }
    // Inside the frame's reach and within the limit.
    [[nodiscard]] bool at(std::int32_t x, std::int32_t y) const {
        const std::int32_t column = x + side - 1;
        const std::int32_t row = y + side - 1;
        if (column < 0 || row < 0 || column >= columns || row >= rows) return false;
        return colors_at(x, y) <= max_colors;
    }
};

// Each pixel's colour as a small number (-1 where transparent), so a square's
// colours can be counted in an array rather than a set.
struct ColorIds {
    std::vector<std::int32_t> ids;
    std::int32_t count = 0;
};

ColorIds color_ids(const Frame& frame);

SquareFit square_fit(const Frame& frame, const ColorIds& colors, std::int32_t side,
                     std::int32_t max_colors);

// The opaque colour words inside a square, sorted.
std::vector<std::uint16_t> square_colors(const Frame& frame, PlacedSprite sprite,
                                         SpriteSizes sizes);

}  // namespace tessor
