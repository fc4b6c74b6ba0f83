// Pictures of 1 or 2 bits per pixel are handed on as 4-bit rows, since they
// follow the 4-bit rules; both readers widen them the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessor {

// Widens `packed_bytes` bytes of `depth`-bit pixels (1 or 2; the leftmost in
// the highest bits) at `packed` into 4-bit pixels at `out`, the left one of
// each byte in the high nibble. `out` may be `packed` itself: the row is
// widened from its right end, so each byte is read before its place is written.
void widen_to_nibbles(const std::uint8_t* packed, std::size_t packed_bytes, int depth,
                      std::uint8_t* out);

}  // namespace tessor
