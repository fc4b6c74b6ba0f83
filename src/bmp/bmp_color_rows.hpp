// Stored pixels of 16, 24 or 32 bits turned into rows of red, green, blue and
// alpha bytes, as a colour picture holds them.
#pragma once

#include "bmp/bmp_bit_fields.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tessor {

// One channel of a layout, ready for every pixel: the field's bits and what
// each of its values becomes.
struct ChannelTable {
    std::uint32_t shift = 0;
    std::uint32_t mask = 0;  // the field's bits once shifted down
    std::uint32_t width = 0;
    bool alpha = false;  // values become 255 (opaque) or 0 (transparent)
    // Entry v is what value v becomes; empty for a field wider than 16 bits,
    // whose values are scaled one at a time instead.
    std::vector<std::uint8_t> values;
};

// The ways rows of 24-bit blue, green and red are converted: one pixel at a
// time, or four at a step with SSE2 or with SSSE3's byte shuffle, the last
// chosen at run time where the processor has it.
enum class RowKernel { portable, sse2, ssse3 };

bool row_kernel_available(RowKernel kernel);
RowKernel fastest_row_kernel();

// How a layout's rows are converted. The layouts image editors write most
// are byte moves; 16-bit pixels are looked up whole; every other layout goes
// through the channel tables.
struct ColorConversion {
    enum class Kind { bgr24, bgrx32, bgra32, whole16, fields };
    Kind kind = Kind::fields;
    RowKernel kernel = RowKernel::portable;  // for bgr24
    std::uint32_t bytes_per_pixel = 3;
    std::array<ChannelTable, 4> channels;  // red, green, blue, alpha
    // 16 bits: entry v holds the four bytes stored value v becomes, as a
    // little-endian word (red in the low byte).
    std::vector<std::uint32_t> words;
};

ColorConversion color_conversion(const ColorLayout& layout,
                                 RowKernel kernel = fastest_row_kernel());

// Converts `width` stored pixels at `stored` into `width` pixels of four bytes
// (red, green, blue, then 255 opaque or 0 transparent) at `rgba`.
void convert_color_row(const ColorConversion& conversion, const std::uint8_t* stored,
                       std::int64_t width, std::uint8_t* rgba);

}  // namespace tessor
