// Colour reduction: a picture of more colours than its palette rows can hold
// becomes rows of words and, for every pixel, a colour of its unit's row,
// chosen for the least difference the eye sees (measured in OKLab).
#pragma once

#include "core/picture.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessor {

struct ReductionRequest {
    const ColorPicture* picture = nullptr;
    // The part of the picture that shares one row: 8x8 for tiles, NxN for
    // sprite cells, the whole picture for 256-colour tiles (one unit). Units
    // are read left to right, top to bottom; those at the right and bottom
    // edges are cut short where the picture's size is not a multiple.
    std::int32_t unit_width = 8;
    std::int32_t unit_height = 8;
    std::int32_t row_colors = 15;           // colours a row holds besides colour 0: 3, 15 or 255
    std::int32_t available_rows = 8;        // 1 to 8
    std::optional<std::uint16_t> backdrop;  // opaque pixels of this word are colour 0
    bool dither = false;                    // ordered 4x4 Bayer dithering in the final mapping
};

struct Reduction {
    // Each row's words, at most row_colors, distinct and ascending: word i is
    // pixel value i + 1. Rows are numbered in the order units first use them.
    std::vector<std::vector<std::uint16_t>> rows;
    std::vector<std::int32_t> unit_rows;  // each unit's row, in reading order
    // One per pixel in picture order: 0 for colour 0 (transparent, or the
    // backdrop's word), else 1 to row_colors.
    std::vector<std::uint8_t> values;
};

// A request whose picture is missing or empty, whose unit is not positive, or
// whose counts lie outside the ranges above gives an empty reduction. A
// picture whose colours can be packed into the rows as they are (found by a
// first-fit packing) keeps every pixel's own word.
Reduction reduce_colors(const ReductionRequest& request);

// The same request fitted to rows that already exist (a palette given from a
// file): each unit takes the row that shows its pixels best (the least summed
// OKLab distance, each pixel shown as its nearest colour; the first row on
// ties), and each pixel a colour of that row as above (dithered if asked).
// The result's rows are `rows` as given, in their order (a word's bit 15
// ignored, as the console does); a word twice is the first place. Empty for
// an invalid request or no rows.
Reduction reduce_to_rows(const ReductionRequest& request,
                         const std::vector<std::vector<std::uint16_t>>& rows);

}  // namespace tessor
