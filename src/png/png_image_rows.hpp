// The image data once inflated, turned into the picture's rows: each row's
// filter undone in place, and an interlaced picture's seven passes merged.
#pragma once

#include "png/png_chunks.hpp"

#include <cstddef>
#include <cstdint>

namespace tessor {

// `data` holds png_inflated_size(header) bytes: each row of each pass, its
// filter type first. Unfilters them all in place; false at the first filter
// type that does not exist. `zero_row` holds png_row_bytes(header, width)
// zeros: the row above each pass's first.
[[nodiscard]] bool unfilter_passes(const PngHeader& header, std::uint8_t* data,
                                   const std::uint8_t* zero_row);

// Puts each pixel of the unfiltered passes in `data` (as unfilter_passes
// leaves them) in its place in the rows at `rows`, `row_stride` bytes apart.
void merge_passes(const PngHeader& header, const std::uint8_t* data, std::uint8_t* rows,
                  std::size_t row_stride);

}  // namespace tessor
