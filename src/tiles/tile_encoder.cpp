#include "tiles/tile_encoder.hpp"

#include "tiles/tile_kernels.hpp"

namespace tessor {

EncodeResult encode_tiles(const IndexedPicture& picture, const TileFormat& format,
                          std::uint8_t shift) {
    return encode_tiles_with(fastest_tile_kernel(), picture, format, shift);
}

EncodeResult encode_tiles_with(TileKernel kernel, const IndexedPicture& picture,
                               const TileFormat& format, std::uint8_t shift) {
    const TileGrid grid = tile_grid(picture);
    if (grid.cells() > max_tile_count(format)) return {EncodedTiles{}, EncodeError::too_large};
    const std::size_t tile_bytes = static_cast<std::size_t>(format.bytes_per_tile());
    EncodedTiles tiles{allocate_bytes(static_cast<std::size_t>(grid.cells()) * tile_bytes), format,
                       grid.cells()};
    if (!tiles.bytes.data) return {EncodedTiles{}, EncodeError::out_of_memory};

    const KernelShape shape{picture.bits_per_pixel == 8, format.plane_pairs(),
                            tiles.bytes.zero_filled, shift};
    const TileRowEncoder encode = tile_row_encoder(kernel, shape);
    const std::size_t tile_row_bytes = static_cast<std::size_t>(grid.columns) * tile_bytes;
    std::uint8_t* out = tiles.bytes.data.get();
    // Whole tile rows at a time: each row's eight row addresses are found once.
    for (std::int32_t ty = 0; ty < grid.rows; ++ty, out += tile_row_bytes) {
        TileRowSpan span;
        for (std::size_t r = 0; r < 8; ++r)
            span.rows[r] = picture.row(std::int64_t{8} * ty + static_cast<std::int64_t>(r));
        encode(span, grid.columns, shift, out);
    }
    return {std::move(tiles), std::nullopt};
}

}  // namespace tessor
