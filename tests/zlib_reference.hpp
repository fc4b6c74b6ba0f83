// zlib itself, as the reference that the program's stream checks are held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessor::testing {

// `data` as one zlib stream, deflated by zlib with these settings.
std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& data, int level,
                                        int strategy, int window_bits = 15);

// zlib's own verdict with the reader's rule: exactly `expected` bytes, the
// stream ended and checked, and nothing after it.
bool zlib_accepts(const std::vector<std::uint8_t>& stream_bytes, std::size_t expected);

}  // namespace tessor::testing
