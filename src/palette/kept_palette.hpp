// The palette of an indexed picture whose indices are kept as drawn: its
// colour table converted, each entry into the slot its shifted index names.
#pragma once

#include "core/picture.hpp"
#include "palette/palette.hpp"

#include <cstdint>
#include <optional>

namespace tessor {

// Colour i of the table goes to slot (i + shift) mod `wrap`, for the first
// min(colours, wrap) colours: the ones the shifted pixels can reach. A
// palette of `wrap` slots therefore never holds a colour twice, and an
// 8-bit table converted to 16 slots keeps its first sixteen colours. Slots
// no colour reaches are 0.
PaletteTable convert_palette(const IndexedPicture& picture, std::int32_t shift, std::int32_t wrap);

struct KeptPaletteRequest {
    std::int32_t row_colors = 16;  // what one tile can show: 4, 16 or 256
    std::int32_t shift = 0;        // 0-255
    // With a map of 4- or 16-colour tiles: 1 + the highest row the tiles use.
    std::optional<std::int32_t> rows_used;
};

// Without a map, the row's own colours (the first row_colors slots). With a
// map of 4- or 16-colour tiles, just the rows the tiles use: slot s gets the
// colour of table entry i where (i + shift) mod W is s, W being the number
// of values a pixel of the picture can take. 256-colour tiles always keep
// all 256 slots.
Palette kept_palette(const IndexedPicture& picture, const KeptPaletteRequest& request);

}  // namespace tessor
