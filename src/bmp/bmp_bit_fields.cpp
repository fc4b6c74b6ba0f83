/*
 * Turns channel masks into shift and width pairs, and widens or narrows channel values to 8 bits.
 * Each mask is checked alone first, then all together, so a layout built from masks has unbroken
 * fields that don't overlap.
 */
#include "bmp/bmp_bit_fields.hpp"

#include <bit>

namespace tessor {
namespace {

// The field a mask selects; nullopt unless its set bits are one unbroken run
// inside the pixel.
std::optional<ChannelField> field_of(std::uint32_t mask, std::uint32_t bits_per_pixel) {
    if (mask == 0) return std::nullopt;
    if (bits_per_pixel < 32 && (std::uint64_t{mask} >> bits_per_pixel) != 0) return std::nullopt;
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    const std::uint64_t run = std::uint64_t{mask} >> shift;
    // Adding 1 to an unbroken run carries past its top bit, leaving nothing in common: 0x7E0 gives
    // 0x3F & 0x40 = 0, width 6. Mask 5 gives 5 & 6 = 4 and is refused.
    if ((run & (run + 1)) != 0) return std::nullopt;
    return ChannelField{shift, static_cast<std::uint32_t>(std::popcount(mask))};
}

}  // namespace

ColorLayout plain_color_layout(std::uint32_t bits_per_pixel) {
    if (bits_per_pixel == 16) return {2, {10, 5}, {5, 5}, {0, 5}, {}};
    return {bits_per_pixel / 8, {16, 8}, {8, 8}, {0, 8}, {}};
}

std::optional<ColorLayout> bit_field_layout(std::uint32_t bits_per_pixel, std::uint32_t red_mask,
                                            std::uint32_t green_mask, std::uint32_t blue_mask,
                                            std::uint32_t alpha_mask) {
    const std::optional<ChannelField> red = field_of(red_mask, bits_per_pixel);
    const std::optional<ChannelField> green = field_of(green_mask, bits_per_pixel);
    const std::optional<ChannelField> blue = field_of(blue_mask, bits_per_pixel);
    // Starts as a field of width 0, so a missing alpha stays distinct from a refused mask, which
    // is nullopt.
    std::optional<ChannelField> alpha = ChannelField{};
    if (alpha_mask != 0) alpha = field_of(alpha_mask, bits_per_pixel);
    if (!red || !green || !blue || !alpha) return std::nullopt;
    // Every bit belongs to one channel at most: the widths then add up to the
    // width of the masks' union.
    const std::uint32_t all = red_mask | green_mask | blue_mask | alpha_mask;
    // Red 0xF800 and green 0x0FE0 share bit 11: their widths add up to 12, but their union has 11
    // bits.
    if (static_cast<std::uint32_t>(std::popcount(all)) !=
        red->width + green->width + blue->width + alpha->width) {
        return std::nullopt;
    }
    return ColorLayout{bits_per_pixel / 8, *red, *green, *blue, *alpha};
}

std::uint8_t scale_to_8_bits(std::uint32_t value, std::uint32_t width) {
    // 64 bits hold both the shift by 32 and the product below. Width 0 would divide by zero. For 5
    // bits, 16 becomes (4080 + 15) / 31 = 132.
    const std::uint64_t largest = (std::uint64_t{1} << width) - 1;
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + largest / 2) / largest);
}

}  // namespace tessor
