// The seam to the system's inflater: a compressed cel's zlib stream inflated a
// row at a time, never more than the rows the cel declares.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace tessor {

enum class InflateOutcome {
    whole,          // exactly `rows` rows, then the stream's end and its checksum
    corrupt,        // not a zlib stream, or a bad checksum
    short_stream,   // the stream ends before the last row
    past_the_rows,  // the stream holds more than the rows: a bomb, refused
};

// The system's inflater where there is one (zlib), else the plain one below.
// Calls `take(row, bytes)` for each row from 0 on, `row_bytes` bytes each, in
// one reused buffer of that size: memory never follows what the stream claims.
InflateOutcome inflate_rows(std::span<const std::uint8_t> stream, std::uint64_t row_bytes,
                            std::uint64_t rows,
                            const std::function<void(std::uint64_t, const std::uint8_t*)>& take);

}  // namespace tessor

namespace tessor {

// The same from the program's own inflater (RFC 1950 and 1951, read plainly),
// for systems without zlib; the tests hold it to zlib.
InflateOutcome inflate_rows_plain(
    std::span<const std::uint8_t> stream, std::uint64_t row_bytes, std::uint64_t rows,
    const std::function<void(std::uint64_t, const std::uint8_t*)>& take);

}  // namespace tessor
