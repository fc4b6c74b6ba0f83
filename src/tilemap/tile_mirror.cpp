/*
 * Mirrors an encoded tile whose format is known only at run time, by choosing the word count for
 * the header's fixed-size mirrors.
 */
#include "tilemap/tile_mirror.hpp"

namespace tessor {
namespace {

// The whole tile is copied before `out` is written, so both may be the same memory.
template <std::size_t Words>
void mirror_words(std::span<const std::uint8_t> tile, unsigned flip, std::span<std::uint8_t> out) {
    TileWords<Words> words = load_tile_words<Words>(tile.data());
    if ((flip & mirror_horizontal) != 0) words = mirror_horizontally(words);
    if ((flip & mirror_vertical) != 0) words = mirror_vertically(words);
    std::memcpy(out.data(), words.data(), sizeof words);
}

}  // namespace

void mirror_tile(std::span<const std::uint8_t> tile, const TileFormat& format, unsigned flip,
                 std::span<std::uint8_t> out) {
    // Two words a plane pair; the default reads and writes 64 bytes.
    switch (format.plane_pairs()) {
        case 1:
            return mirror_words<2>(tile, flip, out);
        case 2:
            return mirror_words<4>(tile, flip, out);
        default:
            return mirror_words<8>(tile, flip, out);
    }
}

}  // namespace tessor
