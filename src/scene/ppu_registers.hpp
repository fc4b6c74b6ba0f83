// The picture-processing unit's set-up registers a scene writes, and what
// their bits mean. Addresses are kept less 0x2100, as a loader writes them
// with an 8-bit offset into the register page.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tessor {

inline constexpr std::uint8_t reg_obsel = 0x01;    // $2101: sprite tile base, gap, sizes
inline constexpr std::uint8_t reg_bgmode = 0x05;   // $2105: mode, BG3 priority, tile sizes
inline constexpr std::uint8_t reg_bg1sc = 0x07;    // $2107-$210A: BGn map base and size
inline constexpr std::uint8_t reg_bg12nba = 0x0B;  // $210B: BG1 (low nibble), BG2 tile bases
inline constexpr std::uint8_t reg_bg34nba = 0x0C;  // $210C: BG3 (low nibble), BG4 tile bases
inline constexpr std::uint8_t reg_tm = 0x2C;       // $212C: layers on the main screen

// The values written, one field per register.
struct ScreenRegisters {
    std::uint8_t bgmode = 0;
    std::array<std::uint8_t, 4> bgsc{};  // BG1SC to BG4SC
    std::uint8_t bg12nba = 0;
    std::uint8_t bg34nba = 0;
    std::uint8_t obsel = 0;
    std::uint8_t tm = 0;
    constexpr bool operator==(const ScreenRegisters&) const = default;
};

inline constexpr std::uint8_t tm_sprites = 0x10;  // TM bit 4; bits 0-3 are BG1-BG4
// BGMODE bit 3, in mode 1: BG3's priority tiles in front of everything.
inline constexpr std::uint8_t bgmode_bg3_priority = 0x08;

// A map of 32x32 entries is one screen; the wider and taller ones are two or
// four screens of 32x32 side by side (screen 1 to the right, or below when the
// map is 32 wide; 64x64 has 0 1 over 2 3). The value is BGnSC's bits 0-1.
enum class MapSize : std::uint8_t { map_32x32 = 0, map_64x32 = 1, map_32x64 = 2, map_64x64 = 3 };

constexpr std::int32_t map_width_entries(MapSize size) {
    return (static_cast<unsigned>(size) & 1U) != 0 ? 64 : 32;
}
constexpr std::int32_t map_height_entries(MapSize size) {
    return (static_cast<unsigned>(size) & 2U) != 0 ? 64 : 32;
}
// Two bytes an entry.
constexpr std::int64_t map_bytes(MapSize size) {
    return std::int64_t{2} * map_width_entries(size) * map_height_entries(size);
}

// Bits per pixel of layer `layer` (1-4) in BG mode `mode`: mode 0 has four
// layers of 2, mode 1 two of 4 and BG3 of 2; 0 for a layer the mode lacks
// (and for the modes scenes do not use).
std::int32_t layer_bits_per_pixel(std::int32_t mode, std::int32_t layer);

// Where each register's fields point, in bytes of video memory.
std::int64_t map_base_bytes(std::uint8_t bgsc);  // 2 KiB steps
MapSize map_size_of(std::uint8_t bgsc);
std::int64_t tile_base_bytes(const ScreenRegisters& regs, std::int32_t layer);  // 8 KiB steps
std::int64_t sprite_base_bytes(std::uint8_t obsel);                             // 16 KiB steps
// Tiles 256-511 lie this far past tiles 0-255 (8 KiB when the gap is 0, so
// all 512 follow each other).
std::int64_t sprite_second_table_offset(std::uint8_t obsel);

// The small and the large sprite of OBSEL's size select (bits 5-7).
struct SpriteSize {
    std::int32_t width = 8;
    std::int32_t height = 8;
};
struct SpriteSizePair {
    SpriteSize small;
    SpriteSize large;
};
SpriteSizePair sprite_sizes(std::uint8_t obsel);

// The pairs (address less 0x2100, value) in the order a loader writes them:
// BGMODE, BG1SC-BG4SC, BG12NBA, BG34NBA, OBSEL, TM.
std::vector<std::uint8_t> register_pairs(const ScreenRegisters& regs);

// Reads pairs back; a later write to a register wins, registers other than
// these are passed over, and an odd last byte is ignored.
ScreenRegisters registers_from_pairs(std::span<const std::uint8_t> pairs);

}  // namespace tessor
