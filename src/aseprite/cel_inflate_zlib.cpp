#include "aseprite/cel_inflate.hpp"

#include <algorithm>
#include <limits>
#include <vector>
#include <zlib.h>

namespace tessor {
namespace {

// Owns the stream state, so that every way out ends it.
struct Inflater {
    z_stream zlib{};
    bool ready = false;
    explicit Inflater(std::span<const std::uint8_t> stream) {
        ready = inflateInit(&zlib) == Z_OK;
        // zlib never writes through next_in.
        zlib.next_in =
            const_cast<Bytef*>(stream.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        zlib.avail_in = 0;
    }
    ~Inflater() {
        if (ready) inflateEnd(&zlib);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

InflateOutcome inflate_rows(std::span<const std::uint8_t> stream, std::uint64_t row_bytes,
                            std::uint64_t rows,
                            const std::function<void(std::uint64_t, const std::uint8_t*)>& take) {
    Inflater inflater(stream);
    if (!inflater.ready) return InflateOutcome::corrupt;
    z_stream& zlib = inflater.zlib;
    std::uint64_t input_left = stream.size();
    const auto feed = [&] {
        if (zlib.avail_in != 0 || input_left == 0) return;
        const auto piece = static_cast<uInt>(
            std::min<std::uint64_t>(input_left, std::numeric_limits<uInt>::max()));
        zlib.avail_in = piece;
        input_left -= piece;
    };
    // One byte more than a row, so that the byte past the last row shows.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(std::max<std::uint64_t>(row_bytes, 1)));
    int status = Z_OK;
    for (std::uint64_t y = 0; y < rows; ++y) {
        zlib.next_out = row.data();
        zlib.avail_out = static_cast<uInt>(row_bytes);
        while (zlib.avail_out != 0) {
            feed();
            if (status == Z_STREAM_END) return InflateOutcome::short_stream;
            status = inflate(&zlib, Z_NO_FLUSH);
            if (status == Z_STREAM_END && zlib.avail_out != 0) return InflateOutcome::short_stream;
            if (status == Z_BUF_ERROR && zlib.avail_in == 0 && input_left == 0) {
                return InflateOutcome::short_stream;
            }
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                return InflateOutcome::corrupt;
            }
        }
        take(y, row.data());
    }
    // The rows are whole: the stream must end here, with no byte more.
    std::uint8_t extra = 0;
    while (status != Z_STREAM_END) {
        feed();
        zlib.next_out = &extra;
        zlib.avail_out = 1;
        status = inflate(&zlib, Z_NO_FLUSH);
        if (zlib.avail_out == 0) return InflateOutcome::past_the_rows;
        if (status == Z_BUF_ERROR && zlib.avail_in == 0 && input_left == 0) {
            return InflateOutcome::corrupt;  // the stream's end or checksum is missing
        }
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return InflateOutcome::corrupt;
        }
    }
    return InflateOutcome::whole;
}

}  // namespace tessor
