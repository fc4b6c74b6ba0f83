#include "convert/convert.hpp"

#include "convert/metasprites.hpp"
#include "palette/built_palette.hpp"
#include "palette/cell_rows.hpp"
#include "palette/kept_palette.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/sprite_sheet.hpp"
#include "tiles/tile_kernels.hpp"

#include <algorithm>

namespace tessor {
namespace {

ConvertError error_of(ConvertError::Kind kind) {
    ConvertError error;
    error.kind = kind;
    return error;
}

ConvertError error_of(EncodeError error) {
    return error_of(error == EncodeError::too_large ? ConvertError::Kind::too_large
                                                    : ConvertError::Kind::out_of_memory);
}

// The row of each written tile where no map says it: a tile in reading order
// is its own unit; a sprite sheet's tiles take their cell's row, and the
// sheet's unused slots row 0.
std::vector<std::uint8_t> tile_rows_of(const std::vector<std::uint8_t>& unit_rows,
                                       const TileGrid& grid, std::int32_t sprite_size,
                                       std::int64_t tile_count) {
    if (sprite_size == 0) return unit_rows;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(tile_count), 0);
    const SpriteSheetShape shape{grid, sprite_size};
    for (std::int64_t cell = 0; cell < shape.cells(); ++cell) {
        const std::int64_t band = cell / shape.cells_per_band();
        const std::int64_t in_band = cell % shape.cells_per_band();
        for (std::int64_t cy = 0; cy < shape.cell_tiles(); ++cy) {
            for (std::int64_t cx = 0; cx < shape.cell_tiles(); ++cx) {
                const std::int64_t tile =
                    band * shape.band_tiles() + cy * 16 + in_band * shape.cell_tiles() + cx;
                rows[static_cast<std::size_t>(tile)] = unit_rows[static_cast<std::size_t>(cell)];
            }
        }
    }
    return rows;
}

// The cells and their palette rows, each tile row encoded and its rows found
// while its eight pixel rows are in the cache: the picture is read once.
struct CellsAndRows {
    EncodeResult cells;
    ByteBuffer rows;
};

CellsAndRows encode_with_rows(const IndexedPicture& picture, const TileFormat& format,
                              std::uint8_t shift) {
    const TileGrid grid = tile_grid(picture);
    if (grid.cells() > max_tile_count(format))
        return {{EncodedTiles{}, EncodeError::too_large}, {}};
    const auto tile_bytes = static_cast<std::size_t>(format.bytes_per_tile());
    EncodedTiles cells{allocate_bytes(static_cast<std::size_t>(grid.cells()) * tile_bytes), format,
                       grid.cells()};
    ByteBuffer rows = allocate_bytes(static_cast<std::size_t>(grid.cells()));
    if (!cells.bytes.data || !rows.data) return {{EncodedTiles{}, EncodeError::out_of_memory}, {}};
    const TileRowsEncoder encoder =
        tile_rows_encoder(fastest_tile_kernel(), picture, format, shift, cells.bytes.zero_filled);
    const auto columns = static_cast<std::size_t>(grid.columns);
    for (std::int32_t ty = 0; ty < grid.rows; ++ty) {
        const auto first = static_cast<std::size_t>(ty) * columns;
        encode_tile_rows(encoder, ty, 1, cells.bytes.data.get() + first * tile_bytes);
        find_palette_rows(picture, format.colour_bits(), shift, ty,
                          rows.view().subspan(first, columns));
    }
    return {{std::move(cells), std::nullopt}, std::move(rows)};
}

// Numbers the tiles from the base, up to what an entry of the format holds.
TileSetRules map_rules(const MapSettings& settings, const TileFormat& format) {
    return {settings.flips, settings.dedup, settings.tile_base, map_tile_limit(format)};
}

// Checked on the validated picture: a sheet takes whole sprites only, and the
// Mode 7 plane is 128x128 cells (its tiles alone may come from any size).
std::optional<ConvertError> shape_error(std::int32_t width, std::int32_t height, const Job& job) {
    if (job.sprite_size != 0 && (width % job.sprite_size != 0 || height % job.sprite_size != 0)) {
        ConvertError error = error_of(ConvertError::Kind::sprite_cells);
        error.sprite_size = job.sprite_size;
        return error;
    }
    if (job.format.mode7() && job.map && !fits_mode7_map(width, height)) {
        return error_of(ConvertError::Kind::mode7_too_large);
    }
    return std::nullopt;
}

// The tiles, the map and the palette of a picture whose values are final:
// indices kept as drawn (raised by the shift), or a built palette's values.
ConvertResult convert_values(const IndexedPicture& picture, const Job& job,
                             std::optional<BuiltPalette> built) {
    const TileFormat format = job.format;
    const TileGrid grid = tile_grid(picture);
    const std::uint8_t shift = built ? std::uint8_t{0} : job.palette.shift;
    // 4- and 16-colour tiles of a map take their rows from the pixels' high bits.
    const bool rows_from_pixels = job.map && format.planes < 8;
    ByteBuffer rows;
    EncodeResult encoded;
    if (rows_from_pixels) {
        CellsAndRows both = encode_with_rows(picture, format, shift);
        encoded = std::move(both.cells);
        rows = std::move(both.rows);
    } else {
        encoded = job.sprite_size != 0
                      ? encode_sprite_sheet(picture, format, shift, job.sprite_size)
                      : encode_tiles(picture, format, shift);
    }
    if (encoded.error) return error_of(*encoded.error);

    Product product;
    product.placement.grid = grid;
    KeptPaletteRequest palette{format.colors(), shift, std::nullopt};
    if (job.map) {
        TileSet set(format, map_rules(*job.map, format));
        MapResult mapped = add_picture(set, std::move(encoded.tiles), grid, rows.view(),
                                       {job.map->palette_base, job.map->priority});
        if (mapped.error) {
            ConvertError error = error_of(ConvertError::Kind::map);
            error.map = *mapped.error;
            return error;
        }
        product.tiles = set.take_tiles();
        product.map = std::move(mapped.map);
        palette.rows_used = mapped.palette_rows;
        product.placement = {Placement::Kind::tilemap, grid, map_layout(grid, format),
                             job.map->tile_base, job.map->palette_base};
    } else {
        product.tiles = std::move(encoded.tiles);
        if (job.sprite_size != 0) product.placement.kind = Placement::Kind::sprite_sheet;
        if (built && format.planes < 8) {
            product.tile_rows =
                tile_rows_of(built->unit_rows, grid, job.sprite_size, product.tiles.count);
            product.rows = std::move(built->unit_rows);
        }
        if (!built && format.planes < 8) {
            product.pixels_past_first_row =
                pixels_past_first_row(picture, format.colour_bits(), shift);
        }
    }
    if (built) {
        product.palette = built->palette;
        product.rows_proven_minimum = built->minimum_proven;
    } else {
        product.palette = kept_palette(picture, palette);
    }
    return product;
}

// The options that only a built palette reads, in the order of the command line's table.
std::optional<std::string> build_option_given(const PaletteRequest& request) {
    if (request.transparent) return "--transparent";
    if (request.backdrop) return "--backdrop";
    if (request.max_rows) return "--max-rows";
    return std::nullopt;
}

BuildRequest build_request_for(const Job& job) {
    const TileFormat& format = job.format;
    BuildRequest request;
    request.unit_size = job.sprite_size != 0 ? job.sprite_size : 8;
    request.sprites = job.sprite_size != 0;
    request.row_words = format.colors();
    request.row_colors = format.colors() - 1;
    const std::int32_t base = job.map ? job.map->palette_base : 0;
    request.available_rows = std::min(job.palette.max_rows.value_or(8), 8 - base);
    request.transparent = job.palette.transparent;
    request.backdrop = job.palette.backdrop;
    request.given = job.palette.given;
    return request;
}

ConvertResult convert_colors(const ColorPicture& picture, const Job& job) {
    if (auto error = shape_error(picture.width, picture.height, job)) return *error;
    // Only its values' place in a row can move a built palette's colour.
    if (job.palette.shift != 0) return error_of(ConvertError::Kind::shifted_build);
    const BuildRequest request = build_request_for(job);
    BuildResult built = build_palette(picture, request);
    // A picture that fits keeps the palette it has; only a refusal for its
    // colours is reduced.
    if (const auto* error = std::get_if<BuildError>(&built);
        error != nullptr && job.palette.reduce && reducible(*error)) {
        built = reduce_palette(picture, request, job.palette.dither);
    }
    if (auto* error = std::get_if<BuildError>(&built)) {
        ConvertError failure = error_of(ConvertError::Kind::palette);
        failure.palette = *error;
        return failure;
    }
    BuiltPalette palette = std::move(std::get<BuiltPalette>(built));
    const IndexedPicture values = std::move(palette.values);
    return convert_values(values, job, std::move(palette));
}

}  // namespace

ConvertResult convert(Job job) {
    if (job.metasprites) return convert_metasprites(job);
    if (const auto* colours = std::get_if<ColorPicture>(&job.picture)) {
        return convert_colors(*colours, job);
    }
    const auto& indexed = std::get<IndexedPicture>(job.picture);
    if (job.palette.build) {
        std::optional<ColorPicture> colours = colors_of(indexed);
        if (!colours) return error_of(ConvertError::Kind::out_of_memory);
        return convert_colors(*colours, job);
    }
    if (auto error = shape_error(indexed.width, indexed.height, job)) return *error;
    if (auto option = build_option_given(job.palette)) {
        ConvertError error = error_of(ConvertError::Kind::needs_build);
        error.option = *option;
        return error;
    }
    return convert_values(indexed, job, std::nullopt);
}

}  // namespace tessor
