/*
 * Wraps zlib's one-shot use for the tests: one function deflates a whole buffer in a single call,
 * the other inflates one and accepts it only at the exact size with no input left.
 */
#include "zlib_reference.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace tessor::testing {

std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& data, int level,
                                        int strategy, int window_bits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, strategy), Z_OK);
    // The bound depends on the settings just initialised, and gives Z_FINISH room to end in one
    // call.
    std::vector<std::uint8_t> out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

bool zlib_accepts(const std::vector<std::uint8_t>& stream_bytes, std::size_t expected) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    // The spare byte lets a stream that is too long show itself in total_out, and keeps the buffer
    // non-empty when expected is 0.
    std::vector<std::uint8_t> out(expected + 1);
    stream.next_in = const_cast<Bytef*>(stream_bytes.data());
    stream.avail_in = static_cast<uInt>(stream_bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool whole =
        status == Z_STREAM_END && stream.total_out == expected && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

}  // namespace tessor::testing
