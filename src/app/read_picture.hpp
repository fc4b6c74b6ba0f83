// Choosing the reader by what the file is, not by what it is called.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <cstdint>

namespace tessor {

// A file starting with the PNG signature is read as PNG, one with Aseprite's
// magic numbers as an Aseprite file, anything else as BMP. PNG and BMP files
// are read in any size with PictureAlignment::pixels; an Aseprite file, a
// sprite editor's, is always held to whole tiles.
PictureResult read_picture(ByteBuffer file_bytes, std::int64_t max_tiles,
                           PictureAlignment alignment = PictureAlignment::tiles);

}  // namespace tessor
