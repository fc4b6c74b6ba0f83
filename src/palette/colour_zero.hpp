// Which pixels of a picture of colours are colour 0 and which keep their
// colour word, the one rule every built palette follows.
#pragma once

#include "core/picture.hpp"
#include "palette/palette.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

inline constexpr std::uint16_t colour_zero = 0xFFFF;  // no colour word has bit 15

// A pixel is colour 0 when the reader found it transparent, when its 8-bit
// colour is `transparent`, or when its colour word is the backdrop's.
struct ColourZeroRule {
    std::optional<Color> transparent;
    bool has_backdrop = false;
    std::uint16_t backdrop = 0;  // the backdrop's word, or 0x0000 without one

    static ColourZeroRule of(std::optional<Color> transparent, std::optional<Color> backdrop) {
        return {transparent, backdrop.has_value(),
                backdrop ? snes_color(*backdrop) : std::uint16_t{0}};
    }

    // The pixel's colour word, or colour_zero.
    [[nodiscard]] std::uint16_t word_of(const std::uint8_t* pixel) const {
        if (pixel[3] == ColorPicture::transparent) return colour_zero;
        if (transparent && pixel[0] == transparent->red && pixel[1] == transparent->green &&
            pixel[2] == transparent->blue) {
            return colour_zero;
        }
        const std::uint16_t word = snes_color(pixel[0], pixel[1], pixel[2]);
        return has_backdrop && word == backdrop ? colour_zero : word;
    }
};

}  // namespace tessor
