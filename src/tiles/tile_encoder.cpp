/*
 * Turns a whole picture into tiles in reading order, or reports why it can't. encode_tiles_with
 * checks the size, allocates the output once, then has tile_rows_encoder fix the kernel and
 * encode_tile_rows run it over the grid. Those last two also work alone, for callers that encode a
 * few tile rows at a time into their own memory.
 */
#include "tiles/tile_encoder.hpp"

namespace tessor {

EncodeResult encode_tiles(const IndexedPicture& picture, const TileFormat& format,
                          std::uint8_t shift) {
    return encode_tiles_with(fastest_tile_kernel(), picture, format, shift);
}

TileRowsEncoder tile_rows_encoder(TileKernel kernel, const IndexedPicture& picture,
                                  const TileFormat& format, std::uint8_t shift,
                                  bool zeros_present) {
    const std::int32_t columns = tile_grid(picture).columns;
    // The shift is passed twice: here it helps to choose the encoder, below it is handed to each
    // call. Both must be the same value, because an encoder chosen for shift 0 may skip the upper
    // planes.
    const KernelShape shape{picture.bits_per_pixel == 8, format.linear, format.plane_pairs(),
                            zeros_present, shift};
    // The encoder keeps a pointer to the picture, which must outlive it. encode_row is null if the
    // kernel is unavailable, and encode_tile_rows calls it unchecked.
    return {&picture, columns,
            static_cast<std::size_t>(columns) * static_cast<std::size_t>(format.bytes_per_tile()),
            shift, tile_row_encoder(kernel, shape)};
}

void encode_tile_rows(const TileRowsEncoder& encoder, std::int32_t first_row,
                      std::int32_t row_count, std::uint8_t* out) {
    // Whole tile rows at a time: each row's eight row addresses are found once.
    for (std::int32_t ty = first_row; ty < first_row + row_count;
         ++ty, out += encoder.tile_row_bytes) {
        TileRowSpan span;
        for (std::size_t r = 0; r < 8; ++r) {
            span.rows[r] =
                encoder.picture->row(std::int64_t{8} * ty + static_cast<std::int64_t>(r));
        }
        encoder.encode_row(span, encoder.columns, encoder.shift, out);
    }
}

EncodeResult encode_tiles_with(TileKernel kernel, const IndexedPicture& picture,
                               const TileFormat& format, std::uint8_t shift) {
    const TileGrid grid = tile_grid(picture);
    if (grid.cells() > max_tile_count(format)) return {EncodedTiles{}, EncodeError::too_large};
    const std::size_t tile_bytes = static_cast<std::size_t>(format.bytes_per_tile());
    EncodedTiles tiles{allocate_bytes(static_cast<std::size_t>(grid.cells()) * tile_bytes), format,
                       grid.cells()};
    if (!tiles.bytes.data) return {EncodedTiles{}, EncodeError::out_of_memory};

    // zero_filled can be passed on because this memory is fresh and each tile is written once.
    encode_tile_rows(tile_rows_encoder(kernel, picture, format, shift, tiles.bytes.zero_filled), 0,
                     grid.rows, tiles.bytes.data.get());
    return {std::move(tiles), std::nullopt};
}

}  // namespace tessor
