// One set of palette rows for several pictures: the pictures of the layers of
// a scene that read the same colour memory. Every 8x8 tile of every picture
// is a unit, and one exact search (row_packing.hpp) packs the units of all
// the pictures together, so colours that the pictures share are stored once
// and the rows are the fewest that hold every tile of every picture.
//
// The rules of a single picture's built palette hold (built_palette.hpp):
// colour 0 as colour_zero.hpp says, word 0 of every row the backdrop's word,
// each unit in the first row that holds its colours, rows in the order of
// their first use (the pictures in order, each in reading order), colours in
// a row ascending.
#pragma once

#include "core/picture.hpp"
#include "palette/built_palette.hpp"
#include "palette/palette.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tessor {

struct SharedPaletteRequest {
    std::int32_t row_colors = 15;     // k: 15 (16-colour tiles) or 3 (4-colour tiles)
    std::int32_t row_words = 16;      // 16 or 4
    std::int32_t available_rows = 8;  // 1-8
    std::optional<Color> backdrop;    // what colour 0 shows; pixels of its word are colour 0
};

struct SharedPalette {
    // One for each picture, in order: its values (the row times row_words
    // plus the colour's index in it), its tiles' rows and the palette of
    // every row.
    std::vector<BuiltPalette> pictures;
    Palette palette;        // the rows, row_words words each
    std::int32_t rows = 0;  // at least 1
    bool minimum_proven = false;
};

struct SharedPaletteError {
    // The picture at fault; for a packing that does not fit (rows_needed,
    // more_rows_needed, not_found) no single one is, and this is 0.
    std::size_t picture = 0;
    BuildError error;
};

using SharedPaletteResult = std::variant<SharedPalette, SharedPaletteError>;

SharedPaletteResult build_shared_palette(std::span<const ColorPicture* const> pictures,
                                         const SharedPaletteRequest& request);

}  // namespace tessor
