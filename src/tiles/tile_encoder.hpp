// Cutting the picture into 8x8 tiles and encoding them in SNES bitplanes.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"
#include "tiles/tile_format.hpp"
#include "tiles/tile_kernels.hpp"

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

// Encodes whole tile rows of a picture into memory the caller owns, for the
// layouts that place tiles elsewhere than in reading order. The kernel is
// chosen once, when the encoder is made.
struct TileRowsEncoder {
    const IndexedPicture* picture = nullptr;
    std::int32_t columns = 0;
    std::size_t tile_row_bytes = 0;
    std::uint8_t shift = 0;
    TileRowEncoder encode_row = nullptr;
};

// `zeros_present`: the memory it will fill reads as zeros already.
TileRowsEncoder tile_rows_encoder(TileKernel kernel, const IndexedPicture& picture,
                                  const TileFormat& format, std::uint8_t shift, bool zeros_present);

// Tile rows first_row to first_row + row_count - 1, in reading order, at `out`.
void encode_tile_rows(const TileRowsEncoder& encoder, std::int32_t first_row,
                      std::int32_t row_count, std::uint8_t* out);

// The same with a given kernel, which must be available;
// for the tests and benchmarks that compare the kernels.
EncodeResult encode_tiles_with(TileKernel kernel, const IndexedPicture& picture,
                               const TileFormat& format, std::uint8_t shift);

}  // namespace tessor
