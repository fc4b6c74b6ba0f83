// Turning the bytes of a PNG into a validated picture.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <cstdint>

namespace tessor {

// Checks the file in the order it is read, and decodes the pixels into memory
// the picture owns. A palette PNG gives an indexed picture (8-bit files one
// byte a pixel, 1-, 2- and 4-bit files as 4-bit rows; tRNS as its alphas),
// every other colour type a picture of colours. A picture of more than
// `max_tiles` 8x8 tiles is refused as too large before any pixel memory is
// allocated. With PictureAlignment::pixels any width and height are read.
PictureResult read_png(ByteBuffer file_bytes, std::int64_t max_tiles,
                       PictureAlignment alignment = PictureAlignment::tiles);

}  // namespace tessor
