// The one thing a system's PNG codec does for the reader: inflate and unfilter
// the image data of a file whose chunks are already checked. Linux uses
// libpng (png_decoder_libpng.cpp), Windows its Imaging Component
// (png_decoder_wic.cpp).
#pragma once

#include "png/png_chunks.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tessor {

// Writes row y, packed at the file's own depth (the leftmost pixel in the
// highest bits), at `pixels + y * row_stride`; `row_stride` holds at least
// width * depth / 8 bytes. False when the data is damaged or cannot be
// decoded: cut short, bad compressed data or checksum, a bad filter type, too
// few rows.
bool decode_png_rows(std::span<const std::uint8_t> file, const PngHeader& header,
                     std::uint8_t* pixels, std::size_t row_stride);

}  // namespace tessor
