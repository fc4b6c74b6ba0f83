// The steps of making metasprites that a single sheet and a scene's sheets
// both take: frames cut from a picture, the sprites' colours packed into
// sprite palette rows, and the checks and bytes of the frame tables.
#pragma once

#include "convert/product.hpp"
#include "core/picture.hpp"
#include "metasprite/cover.hpp"
#include "metasprite/frame.hpp"
#include "metasprite/sprite_rows.hpp"
#include "metasprite/sprite_sheet_layout.hpp"
#include "palette/palette.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tessor {

inline constexpr std::int32_t sprite_row_colors = 15;  // colour 0 of a sprite row is not drawn
inline constexpr std::int32_t sprite_rows = 8;

ConvertError convert_error(ConvertError::Kind kind);

// A palette error about sprite rows: the rows needed, more than available,
// or no packing found.
ConvertError sprite_rows_error(BuildError::Kind kind, std::int32_t available);

// How a pixel becomes a frame's pixel: its colour word, or transparent
// where the reader found it so, where it has the --transparent colour or
// where its word is the backdrop's (the backdrop is what colour 0 shows).
struct FramePixelRule {
    std::optional<Color> transparent;
    bool has_backdrop = false;
    std::uint16_t backdrop = 0;  // the backdrop's word, or 0x0000 without one

    [[nodiscard]] std::uint16_t pixel(const std::uint8_t* rgba) const {
        if (rgba[3] == ColorPicture::transparent) return transparent_pixel;
        if (transparent && rgba[0] == transparent->red && rgba[1] == transparent->green &&
            rgba[2] == transparent->blue) {
            return transparent_pixel;
        }
        const std::uint16_t word = snes_color(rgba[0], rgba[1], rgba[2]);
        return has_backdrop && word == backdrop ? transparent_pixel : word;
    }
};

// The frames of `frame_width` x `frame_height` pixels in reading order: left
// to right, then down. The picture is a whole number of frames.
std::vector<Frame> cut_frames(const ColorPicture& picture, std::int32_t frame_width,
                              std::int32_t frame_height, const FramePixelRule& rule);

// The fewest sprite rows holding every sprite's colours; each sprite then
// takes the first row that holds all of them.
std::variant<SpriteRows, ConvertError> pack_sprite_rows(std::span<const Frame> frames,
                                                        std::span<const FrameCover> covers,
                                                        SpriteSizes sizes, std::int32_t available);

// Bytes as the frame tables hold them: count, then the entries.
std::vector<std::uint8_t> frame_bytes(const std::vector<SpriteEntry>& entries,
                                      std::int32_t priority);

// The first frame with more sprites than OAM holds.
std::optional<ConvertError> too_many_sprites(std::span<const FrameCover> covers);

// The frame tables as NAME.msp holds them: a 16-bit count and offsets, so
// every frame must start within 65535 bytes.
std::optional<ConvertError> tables_too_large(std::span<const FrameCover> covers);

// The first frame with an offset a signed byte can't hold.
std::optional<std::int32_t> frame_out_of_reach(std::span<const std::vector<SpriteEntry>> frames);

}  // namespace tessor
