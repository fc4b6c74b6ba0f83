/*
 * Derives a tile's storage format, the picture's grid of whole tiles and the limit on their
 * number.
 */
#include "tiles/tile_format.hpp"

#include <limits>

namespace tessor {

TileFormat tile_format_for(std::int32_t colors, bool mode7) {
    if (mode7) return {8, true};
    switch (colors) {
        case 4:
            return {2};
        case 256:
            return {8};
        // 16 colours end here, as does any other count.
        default:
            return {4};
    }
}

TileGrid tile_grid(const IndexedPicture& picture) {
    const std::int32_t columns = picture.width / 8;
    return {columns, columns == 0 ? 0 : picture.height / 8};
}

std::int64_t max_tile_count(const TileFormat& format) {
    // At 4 planes this is 2147483647 / 32 = 67108863 tiles.
    return std::numeric_limits<std::int32_t>::max() / format.bytes_per_tile();
}

}  // namespace tessor
