// Tiles for the tests that draw or write them, encoded from given pixel
// values by the reference encoder.
#pragma once

#include "tiles/reference_codec.hpp"
#include "tiles/tile_encoder.hpp"

#include <cstddef>
#include <iterator>
#include <vector>

namespace tessor::testing {

inline EncodedTiles tiles_of(const std::vector<TilePixels>& pixels, TileFormat format) {
    EncodedTiles tiles;
    tiles.format = format;
    tiles.count = std::ssize(pixels);
    const auto size = static_cast<std::size_t>(format.bytes_per_tile());
    tiles.bytes = allocate_bytes(size * pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        encode_tile(pixels[i], format, tiles.bytes.view().subspan(i * size, size));
    }
    return tiles;
}

}  // namespace tessor::testing
