// The LZ4 block read as the lz4 library reads it, with its end rules checked.
#include "pack/pack_formats.hpp"

#include <optional>

namespace tessor {
namespace {

struct Lz4Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    std::vector<std::uint8_t> out;
    std::optional<std::size_t> last_match_start;
    std::size_t last_match_end = 0;

    // A length of 15 goes on in bytes added to it, until one below 255.
    std::optional<std::size_t> length(std::size_t nibble) {
        std::size_t value = nibble;
        if (nibble != 15) return value;
        while (at < in.size()) {
            const std::uint8_t more = in[at++];
            value += more;
            if (more != 255) return value;
        }
        return std::nullopt;
    }
};

// The last 5 bytes are literals and the last match starts at least 12 bytes
// before the end; an output of fewer than 13 bytes is all literals.
bool keeps_end_rules(const Lz4Reader& reader) {
    if (!reader.last_match_start) return true;
    const std::size_t size = reader.out.size();
    return size >= 13 && *reader.last_match_start + 12 <= size && reader.last_match_end + 5 <= size;
}

std::optional<UnpackError> copy_match(Lz4Reader& reader, std::size_t nibble) {
    if (reader.in.size() - reader.at < 2) return UnpackError::truncated;
    const std::size_t distance =
        std::size_t{reader.in[reader.at]} | std::size_t{reader.in[reader.at + 1]} << 8;
    reader.at += 2;
    if (distance == 0 || distance > reader.out.size()) return UnpackError::bad_distance;
    const std::optional<std::size_t> length = reader.length(nibble);
    if (!length) return UnpackError::truncated;
    reader.last_match_start = reader.out.size();
    // One byte at a time: a copy may read bytes it has just written.
    for (std::size_t i = 0; i < *length + 4; ++i) {
        reader.out.push_back(reader.out[reader.out.size() - distance]);
    }
    reader.last_match_end = reader.out.size();
    return std::nullopt;
}

}  // namespace

UnpackResult unpack_lz4(std::span<const std::uint8_t> packed) {
    Lz4Reader reader;
    reader.in = packed;
    while (true) {
        if (reader.at == packed.size()) return {{}, UnpackError::truncated};
        const std::uint8_t token = packed[reader.at++];
        const std::optional<std::size_t> run = reader.length(token >> 4);
        if (!run || packed.size() - reader.at < *run) return {{}, UnpackError::truncated};
        const auto first = packed.begin() + static_cast<std::ptrdiff_t>(reader.at);
        reader.out.insert(reader.out.end(), first, first + static_cast<std::ptrdiff_t>(*run));
        reader.at += *run;
        if (reader.at == packed.size()) {
            // The last sequence: literals only.
            if ((token & 0x0F) != 0 || !keeps_end_rules(reader))
                return {{}, UnpackError::end_rules};
            return {std::move(reader.out), std::nullopt};
        }
        if (const auto error = copy_match(reader, token & 0x0F)) return {{}, *error};
    }
}

}  // namespace tessor
