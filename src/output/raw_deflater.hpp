// One thread's raw deflate compressor for the pieces of a PNG's rows, from
// one of two libraries: ISA-L, several times faster than zlib's fastest level,
// where the system has it; zlib everywhere else. Both end a piece on a byte
// boundary with nothing it refers to before it, so that pieces compressed
// apart join into one stream; their bytes differ, the rows they hold do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tessor {

enum class DeflateLibrary { zlib, isal };

// How the bytes of one call end.
enum class PieceEnd {
    more,    // more of the same piece follows
    piece,   // the piece ends: the next one starts on a byte boundary, on its own
    stream,  // the last piece ends, and with it the stream
};

class RawDeflater {
public:
    RawDeflater() = default;
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;
    virtual ~RawDeflater() = default;

    // Starts a piece from a fresh state, its bytes written into `out`; false
    // when the library fails.
    virtual bool begin(std::span<std::uint8_t> out) = 0;
    // Compresses `rows` (at most 1 GiB: both libraries count a call in 32
    // bits); false when the library fails or `out` is full.
    virtual bool feed(std::span<const std::uint8_t> rows, PieceEnd end) = 0;
    // Bytes written into `out` since `begin`.
    [[nodiscard]] virtual std::size_t written() const = 0;

    // The checksums the PNG needs, by the same library where it has faster ones.
    [[nodiscard]] virtual std::uint32_t adler32(std::uint32_t adler,
                                                std::span<const std::uint8_t> bytes) const = 0;
    [[nodiscard]] virtual std::uint32_t crc32(std::uint32_t crc,
                                              std::span<const std::uint8_t> bytes) const = 0;
};

// The most a call may feed.
constexpr std::size_t largest_feed = std::size_t{1} << 30;

// A deflater of zlib's level 1; nullptr when memory runs out.
std::unique_ptr<RawDeflater> zlib_deflater();

// A deflater of ISA-L's; nullptr where the library is not available (see
// isal_available) or memory runs out.
std::unique_ptr<RawDeflater> isal_deflater();

// Whether ISA-L can be used: this build knew its interface, the system has
// the library (it is loaded once, at the first call, and kept), it passed a
// check made once after loading, and the environment variable TESSOR_DEFLATE
// is not "zlib" (which asks for zlib, to compare the two or to set aside a
// library that misbehaves).
bool isal_available();

// ISA-L where available, zlib otherwise.
DeflateLibrary preferred_deflate_library();

std::unique_ptr<RawDeflater> make_deflater(DeflateLibrary library);

}  // namespace tessor
