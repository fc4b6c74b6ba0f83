/*
 * Picks the decoder from the content's first bytes and hands the buffer over whole, tile limit
 * included, without copying it.
 */
#include "app/read_picture.hpp"

#include "bmp/bmp_reader.hpp"
#include "png/png_chunks.hpp"
#include "png/png_reader.hpp"

namespace tessor {

PictureResult read_picture(ByteBuffer file_bytes, std::int64_t max_tiles) {
    if (has_png_signature(file_bytes.view())) return read_png(std::move(file_bytes), max_tiles);
    return read_bmp(std::move(file_bytes), max_tiles);
}

}  // namespace tessor
