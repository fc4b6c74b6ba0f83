#include "bmp/bmp_color_rows.hpp"

#include "core/picture.hpp"

#include <cstddef>

namespace tessor {
namespace {

// Wider fields would need tables of more than 64 KiB each.
constexpr std::uint32_t widest_tabled_field = 16;

constexpr ChannelField byte_at(std::uint32_t shift) {
    return {shift, 8};
}

std::uint8_t opacity(std::uint8_t alpha) {
    // Alpha below half is transparent.
    return alpha >= 128 ? ColorPicture::opaque : ColorPicture::transparent;
}

ChannelTable channel_table(const ChannelField& field, bool alpha) {
    ChannelTable table;
    table.alpha = alpha;
    if (field.width == 0) {
        // No alpha in the file: the one value, 0, is opaque.
        table.values = {ColorPicture::opaque};
        return table;
    }
    table.shift = field.shift;
    table.width = field.width;
    table.mask = static_cast<std::uint32_t>((std::uint64_t{1} << field.width) - 1);
    if (field.width <= widest_tabled_field) {
        table.values.resize(std::size_t{1} << field.width);
        for (std::uint32_t value = 0; value <= table.mask; ++value) {
            const std::uint8_t scaled = scale_to_8_bits(value, field.width);
            table.values[value] = alpha ? opacity(scaled) : scaled;
        }
    }
    return table;
}

std::uint8_t channel_value(const ChannelTable& table, std::uint32_t pixel) {
    const std::uint32_t value = (pixel >> table.shift) & table.mask;
    if (!table.values.empty()) return table.values[value];
    const std::uint8_t scaled = scale_to_8_bits(value, table.width);
    return table.alpha ? opacity(scaled) : scaled;
}

// A stored pixel of N bytes, little-endian.
template <std::uint32_t N>
std::uint32_t load_pixel(const std::uint8_t* bytes) {
    std::uint32_t pixel = 0;
    for (std::uint32_t i = 0; i < N; ++i)
        pixel |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return pixel;
}

template <std::uint32_t N>
void convert_fields(const ColorConversion& conversion, const std::uint8_t* stored,
                    std::int64_t width, std::uint8_t* rgba) {
    const auto& [red, green, blue, alpha] = conversion.channels;
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t pixel = load_pixel<N>(stored + N * x);
        std::uint8_t* out = rgba + 4 * x;
        out[0] = channel_value(red, pixel);
        out[1] = channel_value(green, pixel);
        out[2] = channel_value(blue, pixel);
        out[3] = channel_value(alpha, pixel);
    }
}

void convert_bgr24(const std::uint8_t* stored, std::int64_t width, std::uint8_t* rgba) {
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint8_t* in = stored + 3 * x;
        std::uint8_t* out = rgba + 4 * x;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = ColorPicture::opaque;
    }
}

void convert_bgrx32(const std::uint8_t* stored, std::int64_t width, std::uint8_t* rgba) {
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint8_t* in = stored + 4 * x;
        std::uint8_t* out = rgba + 4 * x;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = ColorPicture::opaque;
    }
}

void convert_bgra32(const std::uint8_t* stored, std::int64_t width, std::uint8_t* rgba) {
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint8_t* in = stored + 4 * x;
        std::uint8_t* out = rgba + 4 * x;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = opacity(in[3]);
    }
}

}  // namespace

ColorConversion color_conversion(const ColorLayout& layout) {
    ColorConversion conversion;
    conversion.bytes_per_pixel = layout.bytes_per_pixel;
    conversion.channels = {channel_table(layout.red, false), channel_table(layout.green, false),
                           channel_table(layout.blue, false), channel_table(layout.alpha, true)};
    const bool bgr =
        layout.red == byte_at(16) && layout.green == byte_at(8) && layout.blue == byte_at(0);
    if (bgr && layout.bytes_per_pixel == 3) {
        conversion.kind = ColorConversion::Kind::bgr24;
    } else if (bgr && layout.bytes_per_pixel == 4 && layout.alpha.width == 0) {
        conversion.kind = ColorConversion::Kind::bgrx32;
    } else if (bgr && layout.bytes_per_pixel == 4 && layout.alpha == byte_at(24)) {
        conversion.kind = ColorConversion::Kind::bgra32;
    }
    return conversion;
}

void convert_color_row(const ColorConversion& conversion, const std::uint8_t* stored,
                       std::int64_t width, std::uint8_t* rgba) {
    switch (conversion.kind) {
        case ColorConversion::Kind::bgr24:
            return convert_bgr24(stored, width, rgba);
        case ColorConversion::Kind::bgrx32:
            return convert_bgrx32(stored, width, rgba);
        case ColorConversion::Kind::bgra32:
            return convert_bgra32(stored, width, rgba);
        case ColorConversion::Kind::fields:
            break;
    }
    if (conversion.bytes_per_pixel == 2) return convert_fields<2>(conversion, stored, width, rgba);
    if (conversion.bytes_per_pixel == 3) return convert_fields<3>(conversion, stored, width, rgba);
    convert_fields<4>(conversion, stored, width, rgba);
}

}  // namespace tessor
