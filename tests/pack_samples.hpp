// Bytes that look like what the console's video memory holds, drawn from a
// seed: planar tiles of game art, tilemaps, whole 64 KiB images of both with
// empty areas, and the plain kinds (noise, flat, gradients).
#pragma once

#include <cstdint>
#include <vector>

namespace tessor::samples {

using Bytes = std::vector<std::uint8_t>;

Bytes game_tiles(std::uint32_t seed, std::size_t tiles);  // 4 bits a pixel, 32 bytes a tile
Bytes tile_map(std::uint32_t seed, std::size_t entries);  // 16-bit entries, little-endian
Bytes vram_image(std::uint32_t seed);                     // 64 KiB
Bytes noise(std::uint32_t seed, std::size_t size);
Bytes flat(std::uint8_t value, std::size_t size);
Bytes gradient(std::size_t size);

}  // namespace tessor::samples
