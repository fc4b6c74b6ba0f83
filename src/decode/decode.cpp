#include "decode/decode.hpp"

#include "decode/map_shape.hpp"
#include "decode/round_trip.hpp"
#include "palette/palette.hpp"
#include "tilemap/map_entry.hpp"
#include "tiles/reference_codec.hpp"

#include <algorithm>
#include <cstring>

namespace tessor {
namespace {

// Tiles a row of the tiles' picture: the width of a sprite sheet in video memory.
constexpr std::int32_t sheet_columns = 16;
constexpr std::size_t most_palette_words = 256;

using Words = std::vector<std::uint16_t>;

DecodeResult failure(DecodeError error) {
    DecodeResult result;
    result.error = error;
    return result;
}

DecodeError error_of(DecodeError::Kind kind) {
    DecodeError error;
    error.kind = kind;
    return error;
}

// A picture of `columns` x `rows` cells, every pixel 0, with the palette's
// colours and black up to `colours` entries; nullopt without memory.
std::optional<IndexedPicture> blank_picture(std::int32_t columns, std::int32_t rows,
                                            const Words& palette, std::size_t colours) {
    IndexedPicture picture;
    picture.width = 8 * columns;
    picture.height = 8 * rows;
    picture.bits_per_pixel = 8;
    const auto size = static_cast<std::size_t>(std::int64_t{picture.width} * picture.height);
    picture.storage = allocate_bytes(size);
    if (picture.storage.data == nullptr && size > 0) return std::nullopt;
    if (!picture.storage.zero_filled) std::fill_n(picture.storage.data.get(), size, 0);
    picture.top_row = picture.storage.data.get();
    picture.row_step = picture.width;
    picture.colors.resize(std::max(palette.size(), colours));
    for (std::size_t i = 0; i < palette.size(); ++i)
        picture.colors[i] = rgb_of_word(palette[i]);
    return picture;
}

// One cell drawn: the tile's values, mirrored as the entry says, each raised
// by `offset` (the first index of the cell's palette row).
void draw_cell(IndexedPicture& picture, std::int32_t column, std::int32_t row,
               const TilePixels& values, const MapEntry& entry, std::uint32_t offset) {
    std::uint8_t* pixels = picture.storage.data.get();
    for (std::size_t r = 0; r < 8; ++r) {
        const std::size_t from_row = entry.v_flip ? 7 - r : r;
        std::uint8_t* out =
            pixels + (std::int64_t{8} * row + static_cast<std::int64_t>(r)) * picture.row_step +
            std::int64_t{8} * column;
        for (std::size_t c = 0; c < 8; ++c) {
            const std::size_t from_column = entry.h_flip ? 7 - c : c;
            out[c] = static_cast<std::uint8_t>(values[8 * from_row + from_column] + offset);
        }
    }
}

std::span<const std::uint8_t> tile_of(const DecodeJob& job, std::int64_t index) {
    const auto size = static_cast<std::size_t>(job.format.bytes_per_tile());
    return job.tiles.subspan(static_cast<std::size_t>(index) * size, size);
}

// The tiles in their own order, 16 a row, the last row (or, for a sprite
// sheet, the last band of cells) filled up with blank tiles.
DecodeResult decode_tiles(const DecodeJob& job, const Words& palette, std::int64_t count) {
    std::int64_t rows = (count + sheet_columns - 1) / sheet_columns;
    if (job.sprite_size != 0) {
        const std::int64_t band = job.sprite_size / 8;
        rows = (rows + band - 1) / band * band;
    }
    auto picture = blank_picture(sheet_columns, static_cast<std::int32_t>(rows), palette,
                                 static_cast<std::size_t>(job.format.colors()));
    if (!picture) return failure(error_of(DecodeError::Kind::out_of_memory));
    for (std::int64_t tile = 0; tile < count; ++tile) {
        draw_cell(*picture, static_cast<std::int32_t>(tile % sheet_columns),
                  static_cast<std::int32_t>(tile / sheet_columns),
                  decode_tile(tile_of(job, tile), job.format), MapEntry{}, 0);
    }
    DecodeResult result;
    result.notes = palette_notes(palette, *picture, job.format.colors());
    result.picture = std::move(*picture);
    return result;
}

MapEntry entry_at(std::span<const std::uint8_t> map, const MapShape& shape, std::int64_t at) {
    const auto byte = static_cast<std::size_t>(at * shape.entry_bytes);
    if (shape.entry_bytes == 1) return MapEntry::decode_mode7(map[byte]);
    return MapEntry::decode(static_cast<std::uint16_t>(map[byte] | (map[byte + 1] << 8)));
}

// Palette rows the palette file holds: its words in rows of the tiles'
// colours, a short last row counting. 256-colour tiles have no rows.
std::int32_t palette_rows(const TileFormat& format, const Words& palette) {
    if (format.planes == 8) return 1;
    const auto colours = static_cast<std::size_t>(format.colors());
    return static_cast<std::int32_t>((palette.size() + colours - 1) / colours);
}

// The first entry, in the file's order, that names a tile or a palette row
// the files do not hold.
std::optional<DecodeError> entry_error(const DecodeJob& job, std::int32_t rows,
                                       const MapShape& shape, std::int64_t tile_count) {
    const std::span<const std::uint8_t> map = *job.map;
    const MapSettings& settings = job.map_settings;
    for (std::int64_t at = 0; at < shape.entries; ++at) {
        if (!shape.cell_of(at)) continue;
        const MapEntry entry = entry_at(map, shape, at);
        const auto tile = static_cast<std::int32_t>(entry.tile);
        DecodeError error;
        error.entry = at;
        if (tile < settings.tile_base || tile - settings.tile_base >= tile_count) {
            error.kind = DecodeError::Kind::tile_outside;
            error.named = tile;
            error.first = settings.tile_base;
            error.last = static_cast<std::int32_t>(settings.tile_base + tile_count - 1);
            return error;
        }
        const auto row = static_cast<std::int32_t>(entry.palette_row);
        if (job.format.planes < 8 &&
            (row < settings.palette_base || row - settings.palette_base >= rows)) {
            error.kind = DecodeError::Kind::row_outside;
            error.named = row;
            error.first = settings.palette_base;
            error.last = settings.palette_base + rows - 1;
            return error;
        }
    }
    return std::nullopt;
}

// The map's picture: every cell shows its entry's tile, mirrored, in its row.
DecodeResult decode_map(const DecodeJob& job, const Words& palette, std::int64_t tile_count) {
    const std::span<const std::uint8_t> map = *job.map;
    const MapShapeResult shaped =
        map_shape(static_cast<std::int64_t>(map.size()), job.format, job.map_width);
    if (!shaped.shape) {
        DecodeError error = error_of(DecodeError::Kind::map_bytes);
        error.unit = shaped.row_bytes;
        return failure(error);
    }
    const MapShape& shape = *shaped.shape;
    const std::int32_t rows = palette_rows(job.format, palette);
    if (auto error = entry_error(job, rows, shape, tile_count)) return failure(*error);
    const auto colours = static_cast<std::uint32_t>(job.format.colors());
    auto picture = blank_picture(shape.layout.columns, shape.layout.rows, palette,
                                 std::size_t{colours} * static_cast<std::size_t>(rows));
    if (!picture) return failure(error_of(DecodeError::Kind::out_of_memory));
    DecodeResult result;
    bool dropped = false;
    for (std::int64_t at = 0; at < shape.entries; ++at) {
        const MapEntry entry = entry_at(map, shape, at);
        const auto cell = shape.cell_of(at);
        if (!cell) {
            // Past the picture's width: the map stage writes 0 there.
            if (entry != MapEntry{} && !dropped) {
                result.notes.push_back({RoundTripNote::Kind::entry_dropped, at, 0, 0});
                dropped = true;  // the first one tells
            }
            continue;
        }
        const std::uint32_t row =
            job.format.planes < 8
                ? entry.palette_row - static_cast<std::uint32_t>(job.map_settings.palette_base)
                : 0;
        const std::int64_t tile =
            entry.tile - static_cast<std::uint32_t>(job.map_settings.tile_base);
        draw_cell(*picture, cell->column, cell->row, decode_tile(tile_of(job, tile), job.format),
                  entry, row * colours);
    }
    for (RoundTripNote& note : map_notes(job, palette, *picture))
        result.notes.push_back(note);
    result.picture = std::move(*picture);
    return result;
}

}  // namespace

DecodeResult decode(const DecodeJob& job) {
    const auto tile_bytes = static_cast<std::size_t>(job.format.bytes_per_tile());
    if (job.tiles.empty() || job.tiles.size() % tile_bytes != 0) {
        DecodeError error = error_of(DecodeError::Kind::tile_bytes);
        error.unit = static_cast<std::int64_t>(tile_bytes);
        return failure(error);
    }
    if (job.palette.empty() || job.palette.size() % 2 != 0 ||
        job.palette.size() > 2 * most_palette_words) {
        return failure(error_of(DecodeError::Kind::palette_bytes));
    }
    Words palette(job.palette.size() / 2);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint16_t>(job.palette[2 * i] | (job.palette[2 * i + 1] << 8));
    }
    const auto count = static_cast<std::int64_t>(job.tiles.size() / tile_bytes);
    // Converting the picture back takes no more.
    if (count > max_tile_count(job.format)) return failure(error_of(DecodeError::Kind::too_large));
    return job.map ? decode_map(job, palette, count) : decode_tiles(job, palette, count);
}

}  // namespace tessor
