/*
 * Packs colour-table entries, read straight from the image's file bytes, into palette words; the
 * table must already lie inside those bytes.
 */
#include "bmp/palette.hpp"

namespace tessor {

void convert_palette(const BmpImage& image, const ConvertSettings& settings,
                     PaletteTable& palette) {
    palette.words.fill(0);
    const std::span<const std::uint8_t> bytes = image.file_bytes.view();
    for (std::int32_t i = 0; i < image.color_table_entries; ++i) {
        // Entries are blue, green, red and a reserved byte.
        const auto entry = static_cast<std::size_t>(image.color_table_offset + std::int64_t{4} * i);
        // With shift 250 and 256 colours, entry 10 wraps to slot 4; color_count must not be zero.
        const std::int32_t slot = (i + settings.color_shift) % settings.color_count;
        palette.words[static_cast<std::size_t>(slot)] =
            snes_color(bytes[entry + 2], bytes[entry + 1], bytes[entry]);
    }
}

}  // namespace tessor
