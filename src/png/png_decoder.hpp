// The one thing a system's PNG codec does for the reader: inflate and unfilter
// the image data of a file whose chunks are already checked. Linux inflates
// with libdeflate and unfilters itself (png_decoder_libdeflate.cpp), Windows
// uses its Imaging Component (png_decoder_wic.cpp). Each is handed only the
// picture's structure: IHDR, PLTE for a palette picture, and the image data.
// No other chunk reaches the codec, so what a system codec makes of tRNS,
// gamma or colour profiles never changes a pixel: the reader applies tRNS
// itself, at the file's precision.
#pragma once

#include "core/byte_buffer.hpp"
#include "png/png_chunks.hpp"

#include <cstddef>
#include <cstdint>

namespace tessor {

enum class DecodeStatus : std::uint8_t {
    decoded,
    // Bad compressed data, a stream that ends before the last row, data past
    // the last row, a missing or wrong Adler-32, bytes after the stream's end,
    // or a bad filter type.
    damaged,
    out_of_memory,
};

// The picture's rows exactly as the file stores them after unfiltering
// (packed at the file's depth, the leftmost pixel in the highest bits, 16-bit
// samples big-endian, the channels in the file's order), row y at
// `top_row + y * row_stride`; each row holds png_row_bytes(header, width)
// bytes and may be followed by bytes of no meaning up to the next. An
// interlaced picture's passes are merged into the rows.
struct DecodedRows {
    DecodeStatus status = DecodeStatus::damaged;
    ByteBuffer storage;  // owns the rows
    std::uint8_t* top_row = nullptr;
    std::size_t row_stride = 0;
    // Bytes the image data was inflated to before the decoder stopped: never
    // more than png_inflated_size(header) + 1, however much a damaged stream
    // holds past the picture's last row.
    std::uint64_t inflated_bytes = 0;
};

DecodedRows decode_png_rows(const PngStructure& structure);

}  // namespace tessor
