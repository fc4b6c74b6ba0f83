#include "aseprite/cel_inflate.hpp"

namespace tessor {

// Windows has no zlib of its own and the program ships no library beside it.
InflateOutcome inflate_rows(std::span<const std::uint8_t> stream, std::uint64_t row_bytes,
                            std::uint64_t rows,
                            const std::function<void(std::uint64_t, const std::uint8_t*)>& take) {
    return inflate_rows_plain(stream, row_bytes, rows, take);
}

}  // namespace tessor
