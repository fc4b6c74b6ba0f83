#include "png/png_colours.hpp"

#include <array>

namespace tessor {
namespace {

std::uint32_t read_u16_be(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 8) | bytes[1];
}

// tRNS's colour, one 16-bit value a sample (grey repeated in all three), or
// nullopt-like `present == false` without tRNS.
struct ColourKey {
    bool present = false;
    std::array<std::uint32_t, 3> samples{};
};

ColourKey colour_key(const PngHeader& header) {
    ColourKey key;
    const std::span<const std::uint8_t> data = header.transparency;
    if (data.empty()) return key;
    key.present = true;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = header.color_type == png_grey ? 0 : 2 * i;
        key.samples[i] = read_u16_be(data.data() + at);
    }
    return key;
}

std::uint8_t mark(bool transparent) {
    return transparent ? ColorPicture::transparent : ColorPicture::opaque;
}

// Every converter walks its row from the right end and reads a pixel whole
// before writing it: the file's row may lie at the start of the very memory
// its colours are written to, as no pixel takes more than four bytes there.

// Grey of 1, 2 or 4 bits: each byte holds 8 / depth pixels, the leftmost in
// the highest bits.
void grey_packed_row(const std::uint8_t* in, std::uint8_t* out, std::int64_t width, int depth,
                     const ColourKey& key) {
    const std::uint32_t most = (1U << depth) - 1;
    const int per_byte = 8 / depth;
    for (std::int64_t x = width; x-- > 0;) {
        const int shift = 8 - depth * (1 + static_cast<int>(x % per_byte));
        const std::uint32_t value = (static_cast<std::uint32_t>(in[x / per_byte]) >> shift) & most;
        const auto grey = static_cast<std::uint8_t>(value * 255 / most);
        out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = grey;
        out[4 * x + 3] = mark(key.present && value == key.samples[0]);
    }
}

// The other layouts, one function each so that every loop is plain: `bytes`
// is the size of a sample (1 or 2), `channels` as the colour type holds them.
template <int bytes, int channels>
void sample_row(const std::uint8_t* in, std::uint8_t* out, std::int64_t width,
                const ColourKey& key) {
    constexpr int pixel = bytes * channels;
    constexpr bool has_alpha = channels == 2 || channels == 4;
    constexpr int colour_channels = channels >= 3 ? 3 : 1;
    for (std::int64_t x = width; x-- > 0;) {
        const std::uint8_t* p = in + pixel * x;
        std::array<std::uint32_t, 3> value{};
        std::array<std::uint8_t, 3> high{};  // a 16-bit sample's high byte
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint8_t* sample = p + bytes * (colour_channels == 3 ? c : 0);
            value[c] = bytes == 2 ? read_u16_be(sample) : *sample;
            high[c] = *sample;
        }
        bool transparent = false;
        if constexpr (has_alpha) {
            // Below half the range: the high bit of the sample is clear.
            transparent = (p[std::ptrdiff_t{bytes} * colour_channels] & 0x80U) == 0;
        } else {
            transparent = key.present && value == key.samples;
        }
        out[4 * x] = high[0];
        out[4 * x + 1] = high[1];
        out[4 * x + 2] = high[2];
        out[4 * x + 3] = mark(transparent);
    }
}

using RowConverter = void (*)(const std::uint8_t*, std::uint8_t*, std::int64_t, const ColourKey&);

RowConverter converter_for(std::uint8_t color_type, std::uint8_t depth) {
    const bool wide = depth == 16;
    switch (color_type) {
        case png_grey:
            return wide ? sample_row<2, 1> : sample_row<1, 1>;
        case png_grey_alpha:
            return wide ? sample_row<2, 2> : sample_row<1, 2>;
        case png_truecolour:
            return wide ? sample_row<2, 3> : sample_row<1, 3>;
        default:
            return wide ? sample_row<2, 4> : sample_row<1, 4>;
    }
}

}  // namespace

void colours_from_rows(const PngHeader& header, const std::uint8_t* rows, std::size_t row_stride,
                       ColorPicture& picture) {
    const ColourKey key = colour_key(header);
    const std::int64_t width = picture.width;
    const bool packed = header.color_type == png_grey && header.bit_depth < 8;
    const RowConverter convert = converter_for(header.color_type, header.bit_depth);
    for (std::int64_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = rows + static_cast<std::size_t>(y) * row_stride;
        if (packed) {
            grey_packed_row(in, picture.row(y), width, header.bit_depth, key);
        } else {
            convert(in, picture.row(y), width, key);
        }
    }
}

}  // namespace tessor
