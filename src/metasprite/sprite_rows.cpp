/*
 * Packs the sprites' colours into palette rows, then turns each sprite's pixels into values of its
 * row. first_fit_rows grows the rows over all covers; sprite_images looks each sprite up in the
 * finished rows, and palette() writes them out in the same order. Both walks pair covers[f] with
 * frames[f], so frames must be at least as long as covers.
 */
#include "metasprite/sprite_rows.hpp"

#include "metasprite/square_fit.hpp"

#include <algorithm>

namespace tessor {
namespace {

bool holds(const std::vector<std::uint16_t>& row, const std::vector<std::uint16_t>& colors) {
    return std::all_of(colors.begin(), colors.end(), [&row](std::uint16_t word) {
        return std::find(row.begin(), row.end(), word) != row.end();
    });
}

// Returns rows.colors.size() when no row holds them, which the callers test for. An empty colour
// list is held by the first row there is.
std::size_t first_row_holding(const SpriteRows& rows, const std::vector<std::uint16_t>& colors) {
    for (std::size_t r = 0; r < rows.colors.size(); ++r) {
        if (holds(rows.colors[r], colors)) return r;
    }
    return rows.colors.size();
}

}  // namespace

std::vector<PaletteRow> SpriteRows::palette() const {
    std::vector<PaletteRow> rows(colors.size(), PaletteRow{});
    for (std::size_t r = 0; r < colors.size(); ++r) {
        // A PaletteRow has room for values 1 to 15, so colours past a row's fifteenth are left
        // out.
        for (std::size_t i = 0; i < colors[r].size() && i < 15; ++i)
            rows[r][i + 1] = colors[r][i];
    }
    return rows;
}

std::optional<SpriteRows> first_fit_rows(std::span<const Frame> frames,
                                         std::span<const FrameCover> covers, SpriteSizes sizes,
                                         std::int32_t max_rows, std::int32_t row_colors) {
    SpriteRows rows;
    for (std::size_t f = 0; f < covers.size(); ++f) {
        for (const PlacedSprite sprite : covers[f].sprites) {
            const std::vector<std::uint16_t> colors = square_colors(frames[f], sprite, sizes);
            // All rows are searched before any grows; otherwise colours a later row already holds
            // would be added again to an earlier one with space. A transparent sprite met while
            // there are no rows goes on to open an empty one, so sprite_images finds a row for it
            // too.
            if (first_row_holding(rows, colors) < rows.colors.size()) continue;
            bool placed = false;
            for (std::vector<std::uint16_t>& row : rows.colors) {
                std::size_t missing = 0;
                for (const std::uint16_t word : colors) {
                    if (std::find(row.begin(), row.end(), word) == row.end()) ++missing;
                }
                // With 15 colours a row, a row of 13 takes a sprite of 4 that shares 2 with it (13
                // + 2), but not one that shares 1 (13 + 3).
                if (row.size() + missing > static_cast<std::size_t>(row_colors)) continue;
                for (const std::uint16_t word : colors) {
                    if (std::find(row.begin(), row.end(), word) == row.end()) row.push_back(word);
                }
                placed = true;
                break;
            }
            if (placed) continue;
            if (rows.colors.size() >= static_cast<std::size_t>(max_rows) ||
                colors.size() > static_cast<std::size_t>(row_colors)) {
                return std::nullopt;
            }
            rows.colors.push_back(colors);
        }
    }
    return rows;
}

std::optional<std::vector<std::vector<SpriteImage>>> sprite_images(
    std::span<const Frame> frames, std::span<const FrameCover> covers, SpriteSizes sizes,
    const SpriteRows& rows) {
    std::vector<std::vector<SpriteImage>> images(covers.size());
    for (std::size_t f = 0; f < covers.size(); ++f) {
        const Frame& frame = frames[f];
        for (const PlacedSprite sprite : covers[f].sprites) {
            // Rows may have grown since the sprite was packed, so this can be an earlier row than
            // the one that held it then.
            const std::size_t row = first_row_holding(rows, square_colors(frame, sprite, sizes));
            if (row == rows.colors.size()) return std::nullopt;
            const std::vector<std::uint16_t>& words = rows.colors[row];
            const std::int32_t side = sizes.side(sprite.large);
            SpriteImage image{sprite, static_cast<std::uint8_t>(row), {}};
            image.values.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
            for (std::int32_t y = sprite.y; y < sprite.y + side; ++y) {
                for (std::int32_t x = sprite.x; x < sprite.x + side; ++x) {
                    const std::uint16_t word = frame.at(x, y);
                    std::uint8_t value = 0;
                    if (is_opaque(word)) {
                        // The 1 keeps value 0 for transparent pixels: the row's third colour gets
                        // value 3. The search succeeds because the row holds all the sprite's
                        // colours.
                        value = static_cast<std::uint8_t>(
                            1 + (std::find(words.begin(), words.end(), word) - words.begin()));
                    }
                    image.values.push_back(value);
                }
            }
            images[f].push_back(std::move(image));
        }
    }
    return images;
}

}  // namespace tessor
