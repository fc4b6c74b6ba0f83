// Undoing PNG's row filters (RFC 2083, section 6), in place. Each row starts
// with its filter type; the bytes after it are predicted from the byte
// `pixel_bytes` to the left, the byte above and the one above-left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessor {

inline constexpr std::uint8_t png_filter_count = 5;  // none, sub, up, average, Paeth

// Unfilters `size` bytes at `row` by filter type `filter` (below
// png_filter_count), given the unfiltered row above at `above` (zeros for the
// first row of a picture or pass). `pixel_bytes` is 1 to 8: the bytes a whole
// pixel takes, 1 for pictures of fewer than 8 bits a pixel. Uses SSE2 where
// the pixels are wide enough for it to pay.
void unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                  std::size_t size, int pixel_bytes);

// The same without SSE2: what other processors run, and what the SSE2 path
// leaves to it (pixels of one or two bytes, where nothing runs in parallel).
void unfilter_row_portable(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                           std::size_t size, int pixel_bytes);

// The same, a byte at a time as the filters are defined: what the fast path
// is held to.
void unfilter_row_reference(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                            std::size_t size, int pixel_bytes);

}  // namespace tessor
