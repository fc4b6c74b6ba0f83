// Converting the BMP colour table into SNES colour words.
#pragma once

#include "app/records.hpp"

#include <cstdint>

namespace tessor {

// 0BBBBBGGGGGRRRRR: the top five bits of each 8-bit component, no rounding.
constexpr std::uint16_t snes_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint16_t>(((blue >> 3) << 10) | ((green >> 3) << 5) | (red >> 3));
}

// Clears all 256 slots, then puts BMP colour i into slot (i + shift) mod
// color_count; a later colour overwrites an earlier one in the same slot.
void convert_palette(const BmpImage& image, const ConvertSettings& settings, PaletteTable& palette);

}  // namespace tessor
