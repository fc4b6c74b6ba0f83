// Converting a picture's colour table into SNES colour words.
#pragma once

#include "core/picture.hpp"

#include <array>
#include <cstdint>

namespace tessor {

// SNES colour words by palette slot; only the first few are written out.
struct PaletteTable {
    std::array<std::uint16_t, 256> words{};
};

// 0BBBBBGGGGGRRRRR: the top five bits of each 8-bit component, no rounding.
constexpr std::uint16_t snes_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint16_t>(((blue >> 3) << 10) | ((green >> 3) << 5) | (red >> 3));
}
constexpr std::uint16_t snes_color(const Color& color) {
    return snes_color(color.red, color.green, color.blue);
}

// Colour i of the table goes to slot (i + shift) mod `wrap`, for the first
// min(colours, wrap) colours: the ones the shifted pixels can reach. A
// palette of `wrap` slots therefore never holds a colour twice, and an
// 8-bit table converted to 16 slots keeps its first sixteen colours. Slots
// no colour reaches are 0.
PaletteTable convert_palette(const IndexedPicture& picture, std::int32_t shift, std::int32_t wrap);

}  // namespace tessor
