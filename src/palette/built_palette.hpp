// Palettes built from a picture's colours: each unit (an 8x8 tile, or a
// sprite cell) gets one palette row that holds all its colours, in as few
// rows as the exact search of row_packing.hpp proves possible, or the rows of
// a palette given from a file.
//
// Colour 0: a pixel is colour 0 when the reader found it transparent, when
// its 8-bit colour is the `transparent` colour, or when its colour word is the
// backdrop's. Every other pixel keeps its colour word, and words that are
// equal are one colour. Word 0 of every row is the backdrop's word (0x0000
// without one).
#pragma once

#include "core/picture.hpp"
#include "palette/palette.hpp"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tessor {

struct BuildRequest {
    std::int32_t unit_size = 8;        // 8x8 tiles, or NxN sprite cells; 0: the whole picture
    std::int32_t row_colors = 15;      // k: 15 (16-colour tiles), 3 (4-colour), 255 (256-colour)
    std::int32_t row_words = 16;       // the words of a written row: 16, 4 or 256
    std::int32_t available_rows = 8;   // 1-8
    std::optional<Color> transparent;  // pixels of this 8-bit colour are colour 0
    std::optional<Color> backdrop;     // what colour 0 shows; pixels of its word are colour 0
    // A palette as tessor writes it, whole rows of row_words words: the rows
    // are these, each unit taking the first row whose words 1 to k hold its colours.
    std::optional<std::vector<std::uint16_t>> given;
    bool sprites = false;  // the units are sprites, for the messages
};

struct BuildError {
    enum class Kind {
        unit_colors,       // a unit has more than k colours (`colors` of them)
        picture_colors,    // a 256-colour picture has more than 255 colours
        rows_needed,       // the proven minimum `rows` is above what is available
        more_rows_needed,  // more rows than available are needed; the minimum is not known
        not_found,         // no packing was found and none was proven impossible
        no_row_holds,      // no row of the given palette holds the unit's colours
        out_of_memory,
    };
    Kind kind = Kind::out_of_memory;
    std::int32_t column = 0;  // the unit, counted in units from the top left
    std::int32_t row = 0;
    std::int32_t colors = 0;     // unit_colors, picture_colors
    std::int32_t rows = 0;       // rows_needed: the minimum
    std::int32_t available = 0;  // the rows available, or the colours a row holds
    bool sprites = false;
};

struct BuiltPalette {
    // One byte a pixel: the unit's row times row_words plus the colour's
    // index in the row (1 to k), or 0 for colour 0. A picture of values the
    // tile and map stages take as any indexed picture, with no shift.
    IndexedPicture values;
    Palette palette;
    std::vector<std::uint8_t> unit_rows;  // each unit's row, in reading order of units
    bool minimum_proven = false;          // the rows are the fewest possible
};

using BuildResult = std::variant<BuiltPalette, BuildError>;

BuildResult build_palette(const ColorPicture& picture, const BuildRequest& request);

// Whether `reduce_palette` may stand in for a palette refused this way: for
// its colours (too many in a unit or in all, more rows than available, none
// of a given palette's rows holding them), not for memory.
bool reducible(const BuildError& error);

// The rows of least visible difference (colour_reduction.hpp) for a picture
// refused for its colours, as a built palette of the same layout: the same
// colour 0, the same row words, the values in the same places. With a given
// palette its rows are kept, and each unit takes the one that shows it best.
BuildResult reduce_palette(const ColorPicture& picture, const BuildRequest& request, bool dither);

// An indexed picture read as its colours: each pixel the colour of its table
// entry, black past the table's end; transparent where its index is 0 (as the
// console shows it) and where a palette PNG's tRNS gives the entry an alpha
// below 128. nullopt without memory.
std::optional<ColorPicture> colors_of(const IndexedPicture& picture);

}  // namespace tessor
