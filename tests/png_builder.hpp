// Writes small PNG files in memory for the tests: pictures of every colour
// type stored with uncompressed deflate blocks, as chunks that a test can
// drop, reorder or damage before they are joined into a file.
#pragma once

#include "core/picture.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tessor::testing {

struct PngRecipe {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint8_t bit_depth = 8;   // 1, 2, 4, 8 or 16
    std::uint8_t color_type = 3;  // 3 is palette; others get no PLTE and samples as they are
    std::vector<Color> colors;    // PLTE; an empty table writes one black entry
    // One value a sample (1 to 4 a pixel, as the colour type has them), in
    // picture order: row 0 is the top row. Missing samples are 0.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint16_t> wide_samples;  // in place of `pixels` at 16 bits
    std::vector<std::uint8_t> transparency;   // tRNS's data, written after PLTE when not empty
    bool interlaced = false;                  // the seven passes
    // Each row's filter type in turn, over and over (each pass's rows
    // counted on from the last pass's); every row is filtered as none when
    // empty.
    std::vector<std::uint8_t> filters;
};

struct PngChunk {
    std::string type;  // four letters
    std::vector<std::uint8_t> data;
};

// IHDR, PLTE (palette pictures), one IDAT, IEND.
std::vector<PngChunk> png_chunks(const PngRecipe& recipe);
// The signature and the chunks, each with its length and CRC.
std::vector<std::uint8_t> png_file(const std::vector<PngChunk>& chunks);
std::vector<std::uint8_t> build_png(const PngRecipe& recipe);

// The filtered rows and the zlib stream holding them.
std::vector<std::uint8_t> png_scanlines(const PngRecipe& recipe);
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& data);

// `data` in stored blocks followed by `zeros` zero bytes in one fixed-Huffman
// block of copies (13 bits for 258 bytes), with the Adler-32 of all of it: a
// small stream that inflates to far more than the picture holds.
std::vector<std::uint8_t> zlib_with_zeros(const std::vector<std::uint8_t>& data,
                                          std::uint64_t zeros);
std::uint32_t adler32(const std::vector<std::uint8_t>& data);

}  // namespace tessor::testing
