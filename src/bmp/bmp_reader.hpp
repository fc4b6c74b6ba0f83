// Turning the bytes of a BMP file into a validated indexed picture.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <cstdint>

namespace tessor {

// Validates bytes already in memory and hands them over as the picture's
// storage, so uncompressed rows are read where they lie. A picture of more
// than `max_tiles` 8x8 tiles is refused as too large, before anything is
// decoded. With PictureAlignment::pixels any width and height are read.
PictureResult read_bmp(ByteBuffer file_bytes, std::int64_t max_tiles,
                       PictureAlignment alignment = PictureAlignment::tiles);

}  // namespace tessor
