// The 0x10 LZ77 file read as the console's video-memory decoder reads it.
#include "pack/pack_formats.hpp"

namespace tessor {
namespace {

struct Lz77Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 4;
    std::size_t size = 0;  // the unpacked length from the header
    std::vector<std::uint8_t> out;
};

// Appends one literal or one match to the output; an empty result means success. The position
// never passes the input's end, so the subtraction below cannot wrap.
std::optional<UnpackError> read_item(Lz77Reader& reader, bool match) {
    if (!match) {
        if (reader.at == reader.in.size()) return UnpackError::truncated;
        reader.out.push_back(reader.in[reader.at++]);
        return std::nullopt;
    }
    if (reader.in.size() - reader.at < 2) return UnpackError::truncated;
    const std::uint8_t high = reader.in[reader.at];
    const std::uint8_t low = reader.in[reader.at + 1];
    reader.at += 2;
    // Bytes 0x21 0x03 give length 2 + 3 = 5 and distance 0x103 + 1 = 260.
    const std::size_t length = (high >> 4) + 3;
    const std::size_t distance = ((std::size_t{high} & 0x0F) << 8 | low) + 1;
    if (distance == 1 || distance > reader.out.size()) return UnpackError::bad_distance;
    // A match that is too long is refused, not cut, so the output never exceeds the size and the
    // caller's equality test holds.
    if (reader.out.size() + length > reader.size) return UnpackError::overrun;
    // The source may overlap the bytes being written: after A B, distance 2 and length 5 append A
    // B A B A.
    for (std::size_t i = 0; i < length; ++i) {
        reader.out.push_back(reader.out[reader.out.size() - distance]);
    }
    return std::nullopt;
}

}  // namespace

UnpackResult unpack_lz77(std::span<const std::uint8_t> packed) {
    if (packed.size() < 4) return {{}, UnpackError::truncated};
    if (packed[0] != 0x10) return {{}, UnpackError::bad_header};
    Lz77Reader reader;
    reader.in = packed;
    // Low byte first: 0x00 0x01 0x00 means 256. A length of 0 skips the loop, so only the bare
    // header passes.
    reader.size =
        std::size_t{packed[1]} | std::size_t{packed[2]} << 8 | std::size_t{packed[3]} << 16;
    while (reader.out.size() < reader.size) {
        if (reader.at == packed.size()) return {{}, UnpackError::truncated};
        const std::uint8_t flags = packed[reader.at++];
        // The highest bit describes the first item.
        for (int bit = 7; bit >= 0; --bit) {
            const bool match = ((flags >> bit) & 1) != 0;
            if (reader.out.size() == reader.size) {
                // Flag bits past the unpacked length are 0.
                if (match) return {{}, UnpackError::overrun};
                continue;
            }
            if (const auto error = read_item(reader, match)) return {{}, *error};
        }
    }
    // Padding after the last group is refused too.
    if (reader.at != packed.size()) return {{}, UnpackError::trailing_bytes};
    return {std::move(reader.out), std::nullopt};
}

}  // namespace tessor
