#include "core/nibble_rows.hpp"

#include <array>

namespace tessor {
namespace {

// Each byte of 1- or 2-bit pixels becomes 4 or 2 bytes of 4-bit ones, kept in
// one word with the first of them in the lowest bits.
template <int depth>
constexpr std::array<std::uint32_t, 256> make_widening_table() {
    constexpr int per_byte = 8 / depth;
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t widened = 0;
        for (int p = 0; p < per_byte; ++p) {
            const std::uint32_t value = (byte >> (8 - depth * (p + 1))) & ((1U << depth) - 1);
            widened |= value << (8 * (p / 2) + ((p % 2) == 0 ? 4 : 0));
        }
        table[byte] = widened;
    }
    return table;
}

template <int depth>
void widen(const std::uint8_t* packed, std::size_t packed_bytes, std::uint8_t* out) {
    static constexpr std::array<std::uint32_t, 256> table = make_widening_table<depth>();
    constexpr std::size_t out_per_byte = depth == 1 ? 4 : 2;
    for (std::size_t i = packed_bytes; i-- > 0;) {
        const std::uint32_t widened = table[packed[i]];
        for (std::size_t b = 0; b < out_per_byte; ++b)
            out[i * out_per_byte + b] = static_cast<std::uint8_t>(widened >> (8 * b));
    }
}

}  // namespace

void widen_to_nibbles(const std::uint8_t* packed, std::size_t packed_bytes, int depth,
                      std::uint8_t* out) {
    if (depth == 1) {
        widen<1>(packed, packed_bytes, out);
    } else {
        widen<2>(packed, packed_bytes, out);
    }
}

}  // namespace tessor
