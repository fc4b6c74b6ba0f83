#include "aseprite/cel_inflate.hpp"

namespace tessor {

// Windows has no zlib of its own and the program ships no library beside it:
// compressed cels are refused there, in words, rather than misread.
InflateOutcome inflate_rows(
    std::span<const std::uint8_t> /*stream*/, std::uint64_t /*row_bytes*/, std::uint64_t /*rows*/,
    const std::function<void(std::uint64_t, const std::uint8_t*)>& /*take*/) {
    return InflateOutcome::unavailable;
}

}  // namespace tessor
