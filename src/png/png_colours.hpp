// Turning the rows of a grey or truecolour PNG, as the file stores them, into
// a picture of 8-bit colours with an opaque or transparent mark per pixel.
#pragma once

#include "core/picture.hpp"
#include "png/png_chunks.hpp"

#include <cstddef>
#include <cstdint>

namespace tessor {

// Fills `picture` (whose pixels hold 4 * width * height bytes) from the
// decoded rows at `rows`, `row_stride` bytes apart. Where a pixel takes at
// most 4 bytes in the file, `rows` may be the picture's own pixels with
// `row_stride` its row_bytes(): each row is then converted where it lies. Transparency is decided
// at the file's own precision: alpha below half its range, or a pixel equal to tRNS's colour in
// every sample. Grey of 1, 2 or 4 bits is scaled to 8 bits as v * 255 / (2^n - 1); 16-bit samples
// keep their high byte.
void colours_from_rows(const PngHeader& header, const std::uint8_t* rows, std::size_t row_stride,
                       ColorPicture& picture);

}  // namespace tessor
