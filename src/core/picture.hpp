// The records every reader hands to the later stages: an indexed picture whose
// rows can be walked from the top, whatever order the file stored them in, or
// a picture of colours whose palette is still to be built.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/file_problem.hpp"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tessor {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    constexpr bool operator==(const Color&) const = default;
};

// Rows are reached as `top_row + y * row_step` for y from 0 (the top) to
// height - 1; every byte of them lies inside `storage`, which may be the
// mapped file itself or memory a decoder filled.
struct IndexedPicture {
    std::int32_t width = 0;   // pixels, a non-negative multiple of 8 (see PictureAlignment)
    std::int32_t height = 0;  // pixels, a non-negative multiple of 8 (see PictureAlignment)
    // 4: two pixels a byte, the left one in the high nibble; 8: one byte a pixel.
    // Pictures of fewer bits are widened to 4 by their reader.
    std::uint32_t bits_per_pixel = 4;
    const std::uint8_t* top_row = nullptr;
    std::int64_t row_step = 0;  // negative when the rows are stored bottom-up
    std::vector<Color> colors;  // the colour table: entry i is pixel value i
    // A palette PNG's tRNS alphas, entry i for colour i; entries past its end
    // are opaque. Empty for every other picture. Read only when the palette is
    // built from the picture's colours.
    std::vector<std::uint8_t> alphas;
    ByteBuffer storage;

    [[nodiscard]] const std::uint8_t* row(std::int64_t y) const { return top_row + y * row_step; }
};

// A picture of colours: four bytes a pixel, rows from the top, each from the
// left, no padding. Red, green and blue are 8-bit (a reader of wider channels
// keeps their high byte); the fourth byte is 255 for an opaque pixel and 0 for
// a transparent one, which the reader has decided at the file's own precision
// (alpha below half, or the file's transparent colour).
struct ColorPicture {
    static constexpr std::uint8_t opaque = 255;
    static constexpr std::uint8_t transparent = 0;

    std::int32_t width = 0;   // pixels, a non-negative multiple of 8 (see PictureAlignment)
    std::int32_t height = 0;  // pixels, a non-negative multiple of 8 (see PictureAlignment)
    ByteBuffer pixels;

    [[nodiscard]] std::int64_t row_bytes() const { return std::int64_t{4} * width; }
    [[nodiscard]] const std::uint8_t* row(std::int64_t y) const {
        return pixels.data.get() + y * row_bytes();
    }
    [[nodiscard]] std::uint8_t* row(std::int64_t y) { return pixels.data.get() + y * row_bytes(); }
};

// Whether a reader holds a picture to whole 8x8 tiles, refusing another width
// or height as misaligned. Every picture cut into tiles is; a picture read
// for its pixels alone (a scene's gradient, one colour a line) need not be.
enum class PictureAlignment { tiles, pixels };

// The 8x8 tiles that cover a picture, a partial tile counted whole: what a
// reader's tile limit counts.
constexpr std::int64_t covering_tiles(std::int64_t width, std::int64_t height) {
    return (width + 7) / 8 * ((height + 7) / 8);
}

// What a reader gives: the file's indices kept as drawn, or its colours.
using Picture = std::variant<IndexedPicture, ColorPicture>;

// Why a file is not a picture the converter can take. Shared by every reader,
// so that the entry turns each into its message in one place.
enum class PictureError {
    cannot_read,      // the open file could not be read in full
    not_bmp,          // neither a PNG signature nor "BM"
    bmp_truncated,    // a header, the colour table or the pixels lie past the end
    misaligned,       // width or height not a multiple of 8
    bmp_unsupported,  // a depth or compression the converter does not read
    bad_size,         // negative width, unrepresentable height, or too many tiles
    png_corrupt,      // cut short, a bad checksum or undecodable data
    out_of_memory,    // no memory for the decoded pixels
    editor_file,      // an editor's file that is broken or holds what cannot be converted
};

struct PictureResult {  // exactly one of picture / error is meaningful
    Picture picture;
    std::optional<PictureError> error;
    FileProblem problem = {};  // what an editor_file error is about
};

}  // namespace tessor
