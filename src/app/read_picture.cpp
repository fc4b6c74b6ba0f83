/*
 * Tests the bytes through views before moving the buffer into a single reader, whose result,
 * errors included, is returned unchanged.
 */
#include "app/read_picture.hpp"

#include "aseprite/aseprite_reader.hpp"
#include "bmp/bmp_reader.hpp"
#include "png/png_chunks.hpp"
#include "png/png_reader.hpp"

namespace tessor {

PictureResult read_picture(ByteBuffer file_bytes, std::int64_t max_tiles,
                           PictureAlignment alignment) {
    if (has_png_signature(file_bytes.view()))
        return read_png(std::move(file_bytes), max_tiles, alignment);
    if (is_aseprite_file(file_bytes.view()))
        return read_aseprite_picture(std::move(file_bytes), max_tiles);
    // Input that is no picture at all also ends here, so its error is the BMP reader's.
    return read_bmp(std::move(file_bytes), max_tiles, alignment);
}

}  // namespace tessor
