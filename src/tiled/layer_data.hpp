// A tile layer's cells as its file stores them: comma-separated numbers, or
// base64 of little-endian 32-bit GIDs, raw or compressed with zlib, gzip or
// zstd. Nothing is inflated past the cells the layer declares, so a small
// stream that would unpack to gigabytes is refused after `cells` GIDs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessor {

enum class LayerDataError {
    encoding,     // neither csv nor base64
    compression,  // not zlib, gzip or zstd
    data,         // not exactly the declared cells, or a damaged stream
};

struct GidsResult {  // with an error, `gids` is empty
    std::vector<std::uint32_t> gids;
    std::optional<LayerDataError> error;
};

// `encoding` "csv" or "base64"; `compression` empty, "zlib", "gzip" or "zstd"
// (base64 only).
GidsResult decode_layer_data(std::string_view text, std::string_view encoding,
                             std::string_view compression, std::int64_t cells);

// A flipped-diagonally or rotated tile: the console can only mirror.
constexpr std::uint32_t gid_h_flip = 0x80000000U;
constexpr std::uint32_t gid_v_flip = 0x40000000U;
constexpr std::uint32_t gid_diagonal = 0x20000000U;
constexpr std::uint32_t gid_rotated = 0x10000000U;  // hexagonal maps' 120 degrees
constexpr std::uint32_t gid_flags = gid_h_flip | gid_v_flip | gid_diagonal | gid_rotated;

}  // namespace tessor
