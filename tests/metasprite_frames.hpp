// Frames for the metasprite tests: drawn from rows of characters, or as
// random blobs of a few colours, and the whole chain from a cover to the
// sheet, drawn back by the PPU's rules.
#pragma once

#include "metasprite/cover.hpp"
#include "metasprite/sprite_drawing.hpp"
#include "metasprite/sprite_rows.hpp"
#include "metasprite/sprite_sheet_layout.hpp"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tessor::testing {

// '.' is transparent; any other character is a colour word of its own.
inline Frame frame_of(const std::vector<std::string>& rows) {
    Frame frame{
        static_cast<std::int32_t>(rows.front().size()), static_cast<std::int32_t>(rows.size()), {}};
    for (const std::string& row : rows) {
        for (const char c : row) {
            frame.pixels.push_back(
                c == '.' ? transparent_pixel
                         : static_cast<std::uint16_t>(37 * static_cast<unsigned char>(c)));
        }
    }
    return frame;
}

// Random filled circles of `colors` colours drawn from a larger set of
// `palette` words, over a transparent frame.
inline Frame blob_frame(std::int32_t width, std::int32_t height, int blobs, int palette,
                        std::mt19937& random) {
    Frame frame{
        width, height,
        std::vector<std::uint16_t>(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height), transparent_pixel)};
    for (int b = 0; b < blobs; ++b) {
        const int cx = static_cast<int>(random() % static_cast<unsigned>(width));
        const int cy = static_cast<int>(random() % static_cast<unsigned>(height));
        const int radius = 1 + static_cast<int>(random() % 6);
        const auto base = static_cast<std::uint16_t>(1 + random() % static_cast<unsigned>(palette));
        for (int y = cy - radius; y <= cy + radius; ++y) {
            for (int x = cx - radius; x <= cx + radius; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
                // A ring of a second colour: outlines give squares more colours.
                const bool edge =
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) > (radius - 1) * (radius - 1);
                frame.pixels[static_cast<std::size_t>(y * width + x)] =
                    static_cast<std::uint16_t>((base + (edge ? 1 : 0)) * 97 % 0x7fff);
            }
        }
    }
    return frame;
}

struct Drawn {
    SheetCover cover;
    SpriteRows rows;
    SheetResult sheet;
    std::vector<Frame> frames;  // drawn back from the sheet
};

// Cover, rows, sheet, and every frame drawn back from the sheet's bytes.
inline std::optional<Drawn> draw_through_sheet(const std::vector<Frame>& frames,
                                               const CoverSettings& settings, Origin origin) {
    Drawn drawn;
    drawn.cover = cover_frames(frames, settings);
    if (drawn.cover.error) return std::nullopt;
    const std::optional<SpriteRows> rows =
        first_fit_rows(frames, drawn.cover.frames, settings.sizes);
    if (!rows) return std::nullopt;
    drawn.rows = *rows;
    const auto images = sprite_images(frames, drawn.cover.frames, settings.sizes, *rows);
    if (!images) return std::nullopt;
    drawn.sheet = build_sprite_sheet(*images, settings.sizes, origin);
    if (drawn.sheet.error) return std::nullopt;
    const std::vector<PaletteRow> palette = rows->palette();
    for (std::size_t f = 0; f < frames.size(); ++f) {
        drawn.frames.push_back(draw_frame(drawn.sheet.sheet, f, settings.sizes, palette, origin,
                                          frames[f].width, frames[f].height));
    }
    return drawn;
}

}  // namespace tessor::testing
