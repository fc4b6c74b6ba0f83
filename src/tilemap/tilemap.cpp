#include "tilemap/tilemap.hpp"

#include "tilemap/map_layout.hpp"
#include "tilemap/palette_rows.hpp"
#include "tilemap/tile_set.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

MapResult failure(MapError error) {
    return {EncodedTiles{}, TileMap{}, 1, error};
}

MapError cell_error(MapError::Kind kind, std::int32_t column, std::int32_t row,
                    std::int32_t palette_row = 0) {
    return {kind, column, row, palette_row, 0, 0};
}

std::uint16_t entry_of(std::int64_t tile_number, std::int32_t palette_row, bool priority,
                       unsigned flip) {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(tile_number) & 0x3FFU) |
                                      (static_cast<std::uint32_t>(palette_row) << 10) |
                                      (priority ? 1U << 13 : 0U) |
                                      ((flip & mirror_horizontal) != 0 ? 1U << 14 : 0U) |
                                      ((flip & mirror_vertical) != 0 ? 1U << 15 : 0U));
}

// The written tile and flips for a cell not in the set yet: one of its
// mirror images may be (tried as H, V, HV), else it is a new tile. Of the
// flips that give the cell from its tile, the first in the order as-is, H,
// V, HV is taken; a cell that is its own mirror image has more than one.
template <std::size_t Words, bool Flips>
TileLookup place_new_cell(const TileSet<Words>& set, const TileWords<Words>& cell,
                          std::int64_t& written) {
    if constexpr (Flips) {
        const MirrorImages<Words> images = mirror_images(cell);
        for (unsigned image = 1; image < 4; ++image) {
            const TileLookup found = set.find(images[image]);
            if (!found.found) continue;
            unsigned best = 3;
            for (unsigned same = 0; same < 4; ++same) {
                if (images[same] == images[0]) best = std::min(best, image ^ found.flip ^ same);
            }
            return {true, 0, found.tile, best};
        }
    }
    return {false, 0, written++, mirror_none};
}

// Moves each written tile from the first cell that had it down to its place
// in the written order. The first cell of tile t is the first whose entry
// names t, and it never lies before place t, so no cell is overwritten
// before it is read.
void keep_written_tiles(EncodedTiles& cells, const TileMap& map, const MapLayout& layout,
                        std::int32_t tile_base, std::int64_t written) {
    const auto tile_bytes = static_cast<std::size_t>(cells.format.bytes_per_tile());
    std::uint8_t* tiles = cells.bytes.data.get();
    std::int64_t next = 0;
    for (std::int32_t ty = 0; ty < layout.rows && next < written; ++ty) {
        for (std::int32_t tx = 0; tx < layout.columns && next < written; ++tx) {
            const std::int64_t tile = (map.entry(layout.position(tx, ty)) & 0x3FF) - tile_base;
            if (tile != next) continue;
            const std::int64_t cell = std::int64_t{ty} * layout.columns + tx;
            if (cell != next) {
                std::memcpy(tiles + static_cast<std::size_t>(next) * tile_bytes,
                            tiles + static_cast<std::size_t>(cell) * tile_bytes, tile_bytes);
            }
            ++next;
        }
    }
    cells.count = written;
    cells.bytes.size = static_cast<std::size_t>(written) * tile_bytes;
}

// `Words` 64-bit words a tile; `Flips` whether mirrored tiles are reused.
template <std::size_t Words, bool Flips>
MapResult build(EncodedTiles cells, const IndexedPicture& picture, const MapSettings& settings,
                std::uint8_t shift) {
    const TileGrid grid = tile_grid(picture);
    const bool mode7 = cells.format.linear;
    const MapLayout layout = map_layout(grid, cells.format);
    constexpr std::size_t tile_bytes = sizeof(TileWords<Words>);
    const std::int32_t entry_bytes = mode7 ? 1 : 2;
    const std::int32_t highest_number = mode7 ? max_mode7_tile_number : max_tile_number;

    TileMap map{allocate_bytes(static_cast<std::size_t>(layout.entry_count() * entry_bytes)),
                layout.entry_count(), entry_bytes};
    ByteBuffer rows = allocate_bytes(static_cast<std::size_t>(grid.columns));
    std::optional<TileSet<Words>> set;
    if (settings.dedup) set = TileSet<Words>::with_room_for(grid.cells(), cells.bytes.data.get());
    if (!map.entries.data || !rows.data || (settings.dedup && !set)) {
        return failure({MapError::Kind::out_of_memory});
    }
    // Cells past the picture's edge stay zero entries.
    if (!map.entries.zero_filled) std::fill_n(map.entries.data.get(), map.entries.size, 0);

    const std::uint8_t* tiles = cells.bytes.data.get();
    std::int64_t written = 0;
    std::int32_t highest_row = 0;
    // Mode 7 tiles take their colours straight from the palette: row 0 throughout.
    if (mode7) std::fill_n(rows.data.get(), rows.size, std::uint8_t{0});
    for (std::int32_t ty = 0; ty < grid.rows; ++ty) {
        if (!mode7) find_palette_rows(picture, cells.format, shift, ty, rows.view());
        for (std::int32_t tx = 0; tx < grid.columns; ++tx) {
            const std::uint8_t found_row = rows.data[static_cast<std::size_t>(tx)];
            if (found_row == mixed_palette_rows) {
                return failure(cell_error(MapError::Kind::mixed_palette_rows, tx, ty));
            }
            const std::int32_t palette_row = found_row + settings.palette_base;
            if (palette_row >= palette_row_count) {
                return failure(
                    cell_error(MapError::Kind::palette_row_too_high, tx, ty, palette_row));
            }
            highest_row = std::max<std::int32_t>(highest_row, found_row);

            const std::int64_t cell = std::int64_t{ty} * grid.columns + tx;
            TileLookup placed{true, 0, cell, mirror_none};
            if (set) {
                const TileWords<Words> words =
                    load_tile_words<Words>(tiles + static_cast<std::size_t>(cell) * tile_bytes);
                placed = set->find(words);
                if (!placed.found) {
                    const TileLookup missed = placed;
                    placed = place_new_cell<Words, Flips>(*set, words, written);
                    if (!set->add(missed, cell, placed.tile, placed.flip)) {
                        return failure({MapError::Kind::out_of_memory});
                    }
                }
            }
            const auto at = static_cast<std::size_t>(layout.position(tx, ty) * entry_bytes);
            if (mode7) {
                // Past 255 the count check below refuses the map.
                map.entries.data[at] = static_cast<std::uint8_t>(settings.tile_base + placed.tile);
                continue;
            }
            const std::uint16_t entry = entry_of(settings.tile_base + placed.tile, palette_row,
                                                 settings.priority, placed.flip);
            map.entries.data[at] = static_cast<std::uint8_t>(entry & 0xFFU);
            map.entries.data[at + 1] = static_cast<std::uint8_t>(entry >> 8);
        }
    }
    if (!set) written = grid.cells();
    if (settings.tile_base + written - 1 > highest_number) {
        return failure(
            {MapError::Kind::too_many_tiles, 0, 0, 0, written, settings.tile_base, highest_number});
    }
    if (set) keep_written_tiles(cells, map, layout, settings.tile_base, written);
    return {std::move(cells), std::move(map), highest_row + 1, std::nullopt};
}

template <std::size_t Words>
MapResult build_with_words(EncodedTiles cells, const IndexedPicture& picture,
                           const MapSettings& settings, std::uint8_t shift) {
    return settings.flips ? build<Words, true>(std::move(cells), picture, settings, shift)
                          : build<Words, false>(std::move(cells), picture, settings, shift);
}

}  // namespace

bool fits_mode7_map(const IndexedPicture& picture) {
    return picture.width <= max_mode7_map_pixels && picture.height <= max_mode7_map_pixels;
}

MapResult build_tilemap(EncodedTiles cells, const IndexedPicture& picture,
                        const MapSettings& settings, std::uint8_t shift) {
    // 64 bytes a tile, like 256-colour planar ones, and never mirrored.
    if (cells.format.linear) return build<8, false>(std::move(cells), picture, settings, shift);
    switch (cells.format.plane_pairs()) {
        case 1:
            return build_with_words<2>(std::move(cells), picture, settings, shift);
        case 2:
            return build_with_words<4>(std::move(cells), picture, settings, shift);
        default:
            return build_with_words<8>(std::move(cells), picture, settings, shift);
    }
}

MapPalette map_palette(const IndexedPicture& picture, const TileFormat& format, std::int32_t shift,
                       std::int32_t palette_rows) {
    if (format.planes >= 8) return {convert_palette(picture, shift, 256), 256};
    const std::int32_t values = picture.bits_per_pixel == 8 ? 256 : 16;
    return {convert_palette(picture, shift, values), palette_rows * format.colors()};
}

}  // namespace tessor
