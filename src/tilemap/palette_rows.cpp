#include "tilemap/palette_rows.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

// Eight pixel values at a time, one a byte of a 64-bit word; the order of the
// pixels within a cell does not matter here.
constexpr std::uint64_t each_byte(std::uint64_t value) {
    return value * 0x0101010101010101ULL;
}
constexpr std::uint64_t top_bits = each_byte(0x80);

// Byte-wise (a + b) mod 256, no carry from one byte into the next.
constexpr std::uint64_t add_each_byte(std::uint64_t a, std::uint64_t b) {
    return ((a & ~top_bits) + (b & ~top_bits)) ^ ((a ^ b) & top_bits);
}

// 0xFF in every byte that is not zero, 0x00 in the others; bytes below 0x80 only.
constexpr std::uint64_t nonzero_bytes(std::uint64_t small) {
    return (((small + each_byte(0x7F)) & top_bits) >> 7) * 0xFF;
}

struct RowRule {
    bool eight_bit = true;
    unsigned colour_bits = 4;
    std::uint64_t shift = 0;  // in every byte; below 16 for 4-bit input
};

std::uint64_t shifted_pixels(const std::uint8_t* row, std::size_t column, const RowRule& rule) {
    if (rule.eight_bit) {
        std::uint64_t pixels = 0;
        std::memcpy(&pixels, row + 8 * column, sizeof pixels);
        return add_each_byte(pixels, rule.shift);
    }
    std::uint32_t packed = 0;
    std::memcpy(&packed, row + 4 * column, sizeof packed);
    // One nibble a byte, then (p + shift) mod 16: each sum stays below 32.
    const std::uint64_t pixels =
        ((packed >> 4) & 0x0F0F0F0FU) | (std::uint64_t{packed & 0x0F0F0F0FU} << 32);
    return (pixels + rule.shift) & each_byte(0x0F);
}

// All visible pixels share a row exactly when the OR and the AND of their
// rows agree; transparent pixels count as 0 for the OR and all ones for the AND.
std::uint8_t cell_row(const std::array<const std::uint8_t*, 8>& rows, std::size_t column,
                      const RowRule& rule) {
    const std::uint64_t colour_mask = each_byte((1U << rule.colour_bits) - 1);
    const std::uint64_t row_mask = each_byte(0xFFU >> rule.colour_bits);
    std::uint64_t any = 0;
    std::uint64_t or_rows = 0;
    std::uint64_t and_rows = ~std::uint64_t{0};
    for (const std::uint8_t* row : rows) {
        const std::uint64_t values = shifted_pixels(row, column, rule);
        const std::uint64_t visible = nonzero_bytes(values & colour_mask);
        const std::uint64_t palette_row = (values >> rule.colour_bits) & row_mask;
        any |= visible;
        or_rows |= palette_row & visible;
        and_rows &= palette_row | ~visible;
    }
    if (any == 0) return 0;
    std::uint64_t or_all = 0;
    std::uint64_t and_all = 0xFF;
    for (unsigned byte = 0; byte < 8; ++byte) {
        or_all |= (or_rows >> (8 * byte)) & 0xFF;
        and_all &= (and_rows >> (8 * byte)) & 0xFF;
    }
    return or_all == and_all ? static_cast<std::uint8_t>(or_all) : mixed_palette_rows;
}

}  // namespace

void find_palette_rows(const IndexedPicture& picture, const TileFormat& format, std::uint8_t shift,
                       std::int32_t tile_row, std::span<std::uint8_t> rows) {
    const bool eight_bit = picture.bits_per_pixel == 8;
    // A 4-bit value never reaches past the first row of 16-colour tiles.
    const unsigned value_bits = eight_bit ? 8 : 4;
    const auto colour_bits = static_cast<unsigned>(format.planes);
    if (colour_bits >= value_bits) {
        std::fill(rows.begin(), rows.end(), std::uint8_t{0});
        return;
    }
    const RowRule rule{eight_bit, colour_bits, each_byte(eight_bit ? shift : shift & 0x0FU)};
    std::array<const std::uint8_t*, 8> pixel_rows{};
    for (std::size_t r = 0; r < pixel_rows.size(); ++r)
        pixel_rows[r] = picture.row(std::int64_t{8} * tile_row + static_cast<std::int64_t>(r));
    for (std::size_t column = 0; column < rows.size(); ++column)
        rows[column] = cell_row(pixel_rows, column, rule);
}

}  // namespace tessor
