// SNES colour words and the palette a run writes.
#pragma once

#include "core/picture.hpp"

#include <array>
#include <cstdint>

namespace tessor {

// SNES colour words by palette slot; only the first few are written out.
struct PaletteTable {
    std::array<std::uint16_t, 256> words{};

    constexpr bool operator==(const PaletteTable&) const = default;
};

// The palette a run writes: its first `words` slots.
struct Palette {
    PaletteTable table;
    std::int32_t words = 16;

    constexpr bool operator==(const Palette&) const = default;
};

// 0BBBBBGGGGGRRRRR: the top five bits of each 8-bit component, no rounding.
constexpr std::uint16_t snes_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint16_t>(((blue >> 3) << 10) | ((green >> 3) << 5) | (red >> 3));
}
constexpr std::uint16_t snes_color(const Color& color) {
    return snes_color(color.red, color.green, color.blue);
}

// A colour word's 5-bit channels widened to 8 bits the way the console's
// output does: the top bits repeated below, so 0 stays 0 and 31 becomes 255.
constexpr Color rgb_of_word(std::uint16_t word) {
    const auto widen = [](unsigned channel) {
        return static_cast<std::uint8_t>((channel << 3) | (channel >> 2));
    };
    return {widen(word & 0x1FU), widen((word >> 5) & 0x1FU), widen((word >> 10) & 0x1FU)};
}

}  // namespace tessor
