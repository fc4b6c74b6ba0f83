// One tilemap entry, the only place that knows its bits: 0-9 tile number,
// 10-12 palette row, 13 priority, 14 horizontal flip, 15 vertical flip. A
// Mode 7 entry is one byte, the tile number alone.
#pragma once

#include <cstdint>

namespace tessor {

struct MapEntry {
    std::uint32_t tile = 0;         // 0-1023 (0-255 in Mode 7)
    std::uint32_t palette_row = 0;  // 0-7
    bool priority = false;
    bool h_flip = false;
    bool v_flip = false;

    [[nodiscard]] constexpr std::uint16_t encode() const {
        return static_cast<std::uint16_t>((tile & 0x3FFU) | ((palette_row & 7U) << 10) |
                                          (priority ? 1U << 13 : 0U) | (h_flip ? 1U << 14 : 0U) |
                                          (v_flip ? 1U << 15 : 0U));
    }
    static constexpr MapEntry decode(std::uint16_t bits) {
        return {bits & 0x3FFU, (bits >> 10) & 7U, (bits & (1U << 13)) != 0,
                (bits & (1U << 14)) != 0, (bits & (1U << 15)) != 0};
    }
    // A Mode 7 entry: the tile number, nothing else.
    static constexpr MapEntry decode_mode7(std::uint8_t tile) {
        return {tile, 0, false, false, false};
    }

    constexpr bool operator==(const MapEntry&) const = default;
};

}  // namespace tessor
