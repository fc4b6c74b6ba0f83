// Cutting the picture into 8x8 tiles and encoding them in SNES bitplanes.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"
#include "tiles/tile_format.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tessor {

// The tiles of a picture in reading order: left to right, then down.
struct EncodedTiles {
    ByteBuffer bytes;
    TileFormat format;
    std::int64_t count = 0;

    [[nodiscard]] std::span<const std::uint8_t> tile(std::int64_t index) const {
        const auto size = static_cast<std::size_t>(format.bytes_per_tile());
        return bytes.view().subspan(static_cast<std::size_t>(index) * size, size);
    }
};

enum class EncodeError {
    too_large,      // more than max_tile_count tiles
    out_of_memory,  // no memory for the tiles
};

struct EncodeResult {  // exactly one of tiles / error is meaningful
    EncodedTiles tiles;
    std::optional<EncodeError> error;
};

// Allocates and fills the tiles with the fastest kernel the processor has.
// Every pixel is raised by `shift` modulo 256 before the format keeps its low bits.
EncodeResult encode_tiles(const IndexedPicture& picture, const TileFormat& format,
                          std::uint8_t shift);

enum class TileKernel;

// The same with a given kernel, which must be available (see tile_kernels.hpp);
// for the tests and benchmarks that compare the kernels.
EncodeResult encode_tiles_with(TileKernel kernel, const IndexedPicture& picture,
                               const TileFormat& format, std::uint8_t shift);

}  // namespace tessor
