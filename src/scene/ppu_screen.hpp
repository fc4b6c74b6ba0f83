// The screen as the picture-processing unit draws it from video memory,
// colour memory and the set-up registers: what the console shows once a
// scene is loaded. Modes 0 and 1 with 8x8 background tiles.
#pragma once

#include "core/rgb_picture.hpp"
#include "scene/ppu_registers.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tessor {

inline constexpr std::int32_t screen_width = 256;
inline constexpr std::int32_t screen_height = 224;

// One sprite as object memory holds it.
struct OamEntry {
    std::int32_t x = 0;     // 9 bits: 256-511 are -256 to -1
    std::uint8_t y = 0;     // the first line is one below it, as for the layers
    std::uint8_t tile = 0;  // its top-left tile, low 8 bits
    // Bit 7 V flip, 6 H flip, 5-4 priority, 3-1 palette row, 0 the second
    // table of 256 tiles.
    std::uint8_t attr = 0;
    bool large = false;
};

// A layer's scroll registers. The defaults are a loader's: vertical scroll
// $3FF, since the first visible line shows the layer's line scroll + 1, so
// picture row 0 is the top of the screen.
struct LayerScroll {
    std::uint16_t horizontal = 0;
    std::uint16_t vertical = 0x3FF;
};

struct ScreenInput {
    std::span<const std::uint8_t> vram;   // 65536 bytes
    std::span<const std::uint8_t> cgram;  // 512 bytes: 256 little-endian colour words
    ScreenRegisters regs;
    std::span<const OamEntry> oam;  // index 0 first, in front; past 128 entries, none count
    std::array<LayerScroll, 4> scroll{};
    // Colour word 0 line by line (224 words), as an HDMA channel writes it
    // before each line; empty: colour memory's word 0 on every line.
    std::span<const std::uint16_t> backdrop_lines;
};

enum class ScreenError {
    bad_memory_size,   // video or colour memory not of their sizes
    unsupported_mode,  // a mode other than 0 and 1, or 16x16 background tiles
    out_of_memory,
};

struct ScreenResult {  // exactly one of picture / error is meaningful
    RgbPicture picture;
    std::optional<ScreenError> error;
};

// 256x224 pixels, screen line 0 being the first visible one. For each pixel
// the front-most opaque one of the layers TM enables, in the mode's order,
// or the backdrop (colour word 0, or the line's word of `backdrop_lines`); sprites are 16-colour,
// drawn with the lower object index in front of the higher whatever their priorities, which then
// place the winning sprite pixel among the layers. Of the sprites on a line only the first 32 are
// drawn, and of their 8-pixel columns only the 34 the hardware has time to fetch (see sprites_on in
// the source).
ScreenResult render_screen(const ScreenInput& input);

}  // namespace tessor
