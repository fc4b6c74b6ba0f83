/*
 * Unpacks the set-up register bytes into layer depths, byte offsets and sizes, and converts the
 * register set to and from a flat list of address and value pairs. The functions keep no state and
 * accept every byte value, masking out the bits they need. Offsets come out in bytes, so code that
 * addresses video memory by word halves them.
 */
#include "scene/ppu_registers.hpp"

namespace tessor {

std::int32_t layer_bits_per_pixel(std::int32_t mode, std::int32_t layer) {
    if (mode == 0 && layer >= 1 && layer <= 4) return 2;
    if (mode == 1 && (layer == 1 || layer == 2)) return 4;
    if (mode == 1 && layer == 3) return 2;
    return 0;
}

// BGnSC bits 2-7 count 1K words.
std::int64_t map_base_bytes(std::uint8_t bgsc) {
    // The field reaches 63, or 129024 bytes, which is past the 64 KiB of video memory; the screen
    // renderer wraps such addresses.
    return std::int64_t{bgsc >> 2} * 2048;
}

MapSize map_size_of(std::uint8_t bgsc) {
    return static_cast<MapSize>(bgsc & 3U);
}

// Each nibble counts 4K words.
std::int64_t tile_base_bytes(const ScreenRegisters& regs, std::int32_t layer) {
    // Odd layers take the low nibble and even ones the high: with bg12nba 0x42, layer 1 starts at
    // 16384 and layer 2 at 32768.
    const std::uint8_t both = layer <= 2 ? regs.bg12nba : regs.bg34nba;
    const unsigned nibble = (layer % 2) == 1 ? both & 0x0FU : both >> 4U;
    return std::int64_t{nibble} * 8192;
}

// Bits 0-2 count 8K words.
std::int64_t sprite_base_bytes(std::uint8_t obsel) {
    return std::int64_t{obsel & 7U} * 16384;
}

// Bits 3-4: the gap past the first table, in 4K words.
std::int64_t sprite_second_table_offset(std::uint8_t obsel) {
    return std::int64_t{((obsel >> 3U) & 3U) + 1} * 8192;
}

SpriteSizePair sprite_sizes(std::uint8_t obsel) {
    // Selects 6 and 7 are the rectangular pairs the hardware also offers.
    static constexpr SpriteSizePair pairs[8] = {
        {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
        {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
    };
    // The mask keeps the index within the eight pairs; 0x60 selects entry 3, 16x16 with 32x32.
    return pairs[(obsel >> 5U) & 7U];
}

std::vector<std::uint8_t> register_pairs(const ScreenRegisters& regs) {
    return {
        reg_bgmode,
        regs.bgmode,
        reg_bg1sc,
        regs.bgsc[0],
        static_cast<std::uint8_t>(reg_bg1sc + 1),
        regs.bgsc[1],
        static_cast<std::uint8_t>(reg_bg1sc + 2),
        regs.bgsc[2],
        static_cast<std::uint8_t>(reg_bg1sc + 3),
        regs.bgsc[3],
        reg_bg12nba,
        regs.bg12nba,
        reg_bg34nba,
        regs.bg34nba,
        reg_obsel,
        regs.obsel,
        reg_tm,
        regs.tm,
    };
}

ScreenRegisters registers_from_pairs(std::span<const std::uint8_t> pairs) {
    ScreenRegisters regs;
    // Comparing at + 1 with the size, rather than subtracting from it, keeps an empty span from
    // wrapping round. Registers that no pair names stay 0.
    for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
        const std::uint8_t address = pairs[at];
        const std::uint8_t value = pairs[at + 1];
        if (address == reg_bgmode) regs.bgmode = value;
        // The range test comes first so that the subtraction gives an index from 0 to 3.
        if (address >= reg_bg1sc && address < reg_bg1sc + 4) regs.bgsc[address - reg_bg1sc] = value;
        if (address == reg_bg12nba) regs.bg12nba = value;
        if (address == reg_bg34nba) regs.bg34nba = value;
        if (address == reg_obsel) regs.obsel = value;
        if (address == reg_tm) regs.tm = value;
    }
    return regs;
}

}  // namespace tessor
