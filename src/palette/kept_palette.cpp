/*
 * Converts an indexed picture's colour table to console words, rotated by the shift, and pairs it
 * with a slot count.
 */
#include "palette/kept_palette.hpp"

#include <algorithm>

namespace tessor {

PaletteTable convert_palette(const IndexedPicture& picture, std::int32_t shift, std::int32_t wrap) {
    PaletteTable palette;
    const auto entries = std::min<std::int64_t>(std::ssize(picture.colors), wrap);
    for (std::int64_t i = 0; i < entries; ++i) {
        // With shift 250 and wrap 256, entry 10 lands in slot 4.
        const std::int64_t slot = (i + shift) % wrap;
        palette.words[static_cast<std::size_t>(slot)] =
            snes_color(picture.colors[static_cast<std::size_t>(i)]);
    }
    return palette;
}

Palette kept_palette(const IndexedPicture& picture, const KeptPaletteRequest& request) {
    if (!request.rows_used || request.row_colors >= 256) {
        return {convert_palette(picture, request.shift, request.row_colors), request.row_colors};
    }
    // The wrap follows pixel depth, not row size: two used rows of 4 colours count 8 slots, though
    // a 4-bit picture can fill 16.
    const std::int32_t values = picture.bits_per_pixel == 8 ? 256 : 16;
    return {convert_palette(picture, request.shift, values),
            *request.rows_used * request.row_colors};
}

}  // namespace tessor
