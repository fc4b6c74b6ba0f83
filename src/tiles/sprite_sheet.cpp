/*
 * A picture is re-ordered into sprite cells in two steps for each row of cells: its tiles are
 * encoded in plain reading order into a buffer, then place_cell_row copies them to their slots in
 * the sheet. The same buffer serves every cell row, so a row must be placed before the next is
 * encoded. SpriteSheetShape supplies the counts for both steps, in tiles; they become bytes only
 * at the copies.
 */
#include "tiles/sprite_sheet.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {

// A width or height of 0 passes too, and gives a sheet without tiles. cell_size must not be 0.
bool fits_sprite_cells(const IndexedPicture& picture, std::int32_t cell_size) {
    return picture.width % cell_size == 0 && picture.height % cell_size == 0;
}

void place_cell_row(const SpriteSheetShape& shape, std::int64_t cell_row,
                    std::span<const std::uint8_t> row_tiles, std::size_t tile_bytes,
                    std::span<std::uint8_t> sheet) {
    const std::int64_t side = shape.cell_tiles();
    const std::int64_t per_band = shape.cells_per_band();
    const std::int64_t per_row = shape.cells_per_row();
    // Cells that are neighbours both in the picture and in one band keep
    // their tile rows side by side: each such run is one copy per tile row.
    for (std::int64_t cell = 0; cell < per_row;) {
        // With 16-pixel cells a band holds 8. In a picture 6 cells wide, cell row 1 starts at
        // index 6: a run of 2 fills band 0, then a run of 4 opens band 1 at index 8.
        const std::int64_t index = cell_row * per_row + cell;
        const std::int64_t band = index / per_band;
        const std::int64_t in_band = index % per_band;
        const std::int64_t run = std::min(per_band - in_band, per_row - cell);
        const auto run_bytes = static_cast<std::size_t>(run * side) * tile_bytes;
        for (std::int64_t cy = 0; cy < side; ++cy) {
            // The two sides step differently from one tile row to the next: by the picture's
            // columns in the source, by 16 in the sheet.
            const std::int64_t from = cy * shape.grid.columns + cell * side;
            const std::int64_t to = band * shape.band_tiles() + cy * 16 + in_band * side;
            std::memcpy(sheet.data() + static_cast<std::size_t>(to) * tile_bytes,
                        row_tiles.data() + static_cast<std::size_t>(from) * tile_bytes, run_bytes);
        }
        cell += run;
    }
}

EncodeResult encode_sprite_sheet(const IndexedPicture& picture, const TileFormat& format,
                                 std::uint8_t shift, std::int32_t cell_size) {
    return encode_sprite_sheet_with(fastest_tile_kernel(), picture, format, shift, cell_size);
}

EncodeResult encode_sprite_sheet_with(TileKernel kernel, const IndexedPicture& picture,
                                      const TileFormat& format, std::uint8_t shift,
                                      std::int32_t cell_size) {
    const SpriteSheetShape shape{tile_grid(picture), cell_size};
    const std::int64_t count = shape.sheet_tiles();
    // The count includes the padding of the last band, so the limit holds for the whole sheet.
    if (count > max_tile_count(format)) return {EncodedTiles{}, EncodeError::too_large};
    const auto tile_bytes = static_cast<std::size_t>(format.bytes_per_tile());
    EncodedTiles tiles{allocate_bytes(static_cast<std::size_t>(count) * tile_bytes), format, count};
    // A picture without cells has no cell row to hold, however wide it claims to be.
    const std::size_t row_bytes =
        shape.cells() == 0 ? 0
                           : static_cast<std::size_t>(shape.grid.columns) *
                                 static_cast<std::size_t>(shape.cell_tiles()) * tile_bytes;
    const ByteBuffer row_tiles = allocate_bytes(row_bytes);
    if (!tiles.bytes.data || !row_tiles.data) return {EncodedTiles{}, EncodeError::out_of_memory};

    // Every slot but the unused ones of the last band is copied over; those
    // are zero tiles.
    if (!tiles.bytes.zero_filled && count > 0) {
        // This must come before the copying, since the last band also receives real cells. Earlier
        // bands have no gaps and need no clearing.
        const auto band_bytes = static_cast<std::size_t>(shape.band_tiles()) * tile_bytes;
        std::memset(tiles.bytes.data.get() + tiles.bytes.size - band_bytes, 0, band_bytes);
    }
    // With false the encoder writes zero planes itself, so what the row buffer held before does
    // not matter.
    const TileRowsEncoder encoder = tile_rows_encoder(kernel, picture, format, shift, false);
    for (std::int64_t cell_row = 0; cell_row < shape.cell_rows(); ++cell_row) {
        encode_tile_rows(encoder, static_cast<std::int32_t>(cell_row * shape.cell_tiles()),
                         shape.cell_tiles(), row_tiles.data.get());
        place_cell_row(shape, cell_row, row_tiles.view(), tile_bytes, tiles.bytes.view());
    }
    return {std::move(tiles), std::nullopt};
}

}  // namespace tessor
