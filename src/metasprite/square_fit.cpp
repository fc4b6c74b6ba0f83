/*
 * Counts the distinct opaque colours in each square a sprite of one side can cover. color_ids
 * numbers a frame's colours from 0, and square_fit keeps one counter per number while its window
 * slides, so it needs the ColorIds made from the same frame. square_colors stands apart: it lists
 * the colour words under a single placed sprite.
 */
#include "metasprite/square_fit.hpp"

#include <algorithm>

namespace tessor {

ColorIds color_ids(const Frame& frame) {
    ColorIds result;
    result.ids.assign(frame.pixels.size(), -1);
    std::vector<std::int32_t> id_of_word(0x8000, -1);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::uint16_t word = frame.pixels[i];
        if (!is_opaque(word)) continue;
        // Bit 15 is dropped, which keeps the index within the 0x8000 entries.
        std::int32_t& id = id_of_word[word & 0x7fffu];
        if (id < 0) id = result.count++;
        result.ids[i] = id;
    }
    return result;
}

SquareFit square_fit(const Frame& frame, const ColorIds& colors, std::int32_t side,
                     std::int32_t max_colors) {
    SquareFit fit;
    fit.side = side;
    fit.columns = frame.width + side - 1;
    fit.rows = frame.height + side - 1;
    fit.max_colors = max_colors;
    fit.colors.assign(static_cast<std::size_t>(fit.columns) * static_cast<std::size_t>(fit.rows),
                      0);
    std::vector<std::int32_t> counts(static_cast<std::size_t>(colors.count), 0);
    std::int32_t distinct = 0;
    const auto column_of = [&](std::int32_t x, std::int32_t top, std::int32_t bottom,
                               std::int32_t change) {
        // Columns beside the frame hold no pixels, so their entering or leaving changes nothing.
        if (x < 0 || x >= frame.width) return;
        for (std::int32_t y = top; y < bottom; ++y) {
            const std::int32_t id =
                colors.ids[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) +
                           static_cast<std::size_t>(x)];
            if (id < 0) continue;
            std::int32_t& count = counts[static_cast<std::size_t>(id)];
            // distinct moves only when a count leaves or reaches 0: a colour on two pixels raises
            // it once, and lowers it when the second pixel leaves.
            if (change > 0 && count++ == 0) ++distinct;
            if (change < 0 && --count == 0) --distinct;
        }
    };
    // A window slides along each band of rows: one column enters and one
    // leaves per step, so a square costs its side, not its area.
    for (std::int32_t corner_y = -(side - 1); corner_y < frame.height; ++corner_y) {
        // Rows are clipped to the frame: with side 8 and corner_y -7, only row 0 is counted.
        const std::int32_t top = std::max(corner_y, 0);
        const std::int32_t bottom = std::min(corner_y + side, frame.height);
        for (std::int32_t corner_x = -(side - 1); corner_x < frame.width; ++corner_x) {
            column_of(corner_x + side - 1, top, bottom, 1);
            column_of(corner_x - 1, top, bottom, -1);
            fit.colors[static_cast<std::size_t>(corner_y + side - 1) *
                           static_cast<std::size_t>(fit.columns) +
                       static_cast<std::size_t>(corner_x + side - 1)] = distinct;
        }
        // After the last corner the window still holds the frame's last column; taking it out
        // brings counts and distinct back to 0 for the next band.
        column_of(frame.width - 1, top, bottom, -1);
    }
    return fit;
}

std::vector<std::uint16_t> square_colors(const Frame& frame, PlacedSprite sprite,
                                         SpriteSizes sizes) {
    const std::int32_t side = sizes.side(sprite.large);
    std::vector<std::uint16_t> words;
    for (std::int32_t y = sprite.y; y < sprite.y + side; ++y) {
        for (std::int32_t x = sprite.x; x < sprite.x + side; ++x) {
            const std::uint16_t word = frame.at(x, y);
            if (is_opaque(word)) words.push_back(word);
        }
    }
    // std::unique drops only neighbouring repeats, so the words are sorted first.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

}  // namespace tessor
