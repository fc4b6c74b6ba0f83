// Checks a zlib stream without keeping what it inflates to: a plain inflater
// (RFC 1950 and 1951) with a window of 32 KiB, for a system whose PNG codec
// can be told neither to check the stream's end nor to stop at the picture's
// last row (Windows has no zlib of its own to do it). It refuses what zlib
// refuses, and stops at the first byte past `expected_size`.
#pragma once

#include <cstdint>
#include <span>

namespace tessor {

struct ZlibCheck {
    // The stream inflates to exactly `expected_size` bytes, ends with their
    // Adler-32, and no byte follows it in the pieces.
    bool whole = false;
    std::uint64_t inflated_bytes = 0;  // at most expected_size + 1
};

// `pieces` are read one after the other as a single stream (the data of a
// PNG's IDAT chunks).
ZlibCheck check_zlib_stream(std::span<const std::span<const std::uint8_t>> pieces,
                            std::uint64_t expected_size);

}  // namespace tessor
