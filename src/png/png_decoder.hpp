// The one thing a system's PNG codec does for the reader: inflate and unfilter
// the image data of a file whose chunks are already checked. Linux uses
// libpng (png_decoder_libpng.cpp), Windows its Imaging Component
// (png_decoder_wic.cpp). Each is handed only the picture's structure: IHDR,
// PLTE for a palette picture, and the image data. No other chunk reaches the
// codec, so what a system codec makes of tRNS, gamma or colour profiles never
// changes a pixel: the reader applies tRNS itself, at the file's precision.
#pragma once

#include "png/png_chunks.hpp"

#include <cstddef>
#include <cstdint>

namespace tessor {

struct DecodeReport {
    bool decoded = false;
    // Bytes the image data was inflated to before the decoder stopped: never
    // more than png_inflated_size(header) + 1, however much a damaged stream
    // holds past the picture's last row.
    std::uint64_t inflated_bytes = 0;
};

// Writes row y, exactly as the file stores it after unfiltering (packed at
// the file's depth, the leftmost pixel in the highest bits, 16-bit samples
// big-endian, the channels in the file's order), at `pixels + y * row_stride`;
// `row_stride` holds at least png_row_bytes(header, width) bytes. An
// interlaced picture's passes are merged into the rows: bits a pass does not
// set keep what the memory held.
// Not decoded when the image data is damaged: bad compressed data, a stream
// that ends before the last row, data past the last row, a missing or wrong
// Adler-32, bytes after the stream's end, or a bad filter type.
DecodeReport decode_png_rows(const PngStructure& structure, std::uint8_t* pixels,
                             std::size_t row_stride);

}  // namespace tessor
