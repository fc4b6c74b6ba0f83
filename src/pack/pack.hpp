// Packing bytes into the formats that the console's own decoders unpack.
// The stage knows nothing of pictures: bytes in, bytes out. Beside every
// encoder sits a plain decoder that reads the format exactly as the decoders
// on the console do; the tests hold each encoder to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

enum class PackFormat { lz4, lz77, zx0 };

// What makes a run of bytes impossible to pack in a format.
enum class PackError {
    too_long,     // more than the format holds (the limits below)
    empty_input,  // a zx0 stream begins with at least one literal byte
};

// What is wrong with a packed stream.
enum class UnpackError {
    truncated,       // the stream ends inside an item
    bad_distance,    // a copy from before the start, or from a distance the format forbids
    bad_header,      // an lz77 header that does not start with 0x10
    overrun,         // an lz77 copy past the unpacked length
    end_rules,       // an lz4 block whose last bytes break the block's end rules
    trailing_bytes,  // bytes after the end of the stream
    bad_code,        // a zx0 code out of range
};

// Exactly one of `bytes` / `error` is meaningful.
struct PackResult {
    std::vector<std::uint8_t> bytes;
    std::optional<PackError> error;
};

struct UnpackResult {
    std::vector<std::uint8_t> bytes;
    std::optional<UnpackError> error;
};

// The most bytes each format packs: lz4 the lz4 library's own limit for a
// block, lz77 what 24 bits hold, zx0 what keeps its bit counts in 32 bits.
constexpr std::uint64_t max_lz4_size = 0x7E000000;
constexpr std::uint64_t max_lz77_size = 0xFFFFFF;
constexpr std::uint64_t max_zx0_size = 0x10000000;

// The shortest stream of the format for lz4 and lz77; for zx0 the shortest the
// parse finds (zx0_encoder.cpp says how close that is).
PackResult pack(PackFormat format, std::span<const std::uint8_t> bytes);
UnpackResult unpack(PackFormat format, std::span<const std::uint8_t> packed);

// ".lz4", ".lz77", ".zx0": added to the name of a packed file.
const char* pack_extension(PackFormat format);

}  // namespace tessor
