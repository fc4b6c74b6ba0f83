#include "convert/convert.hpp"

#include "palette/cell_rows.hpp"
#include "palette/kept_palette.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/sprite_sheet.hpp"

namespace tessor {
namespace {

ConvertError error_of(ConvertError::Kind kind) {
    return {kind, 0, {}};
}

ConvertError error_of(EncodeError error) {
    return error_of(error == EncodeError::too_large ? ConvertError::Kind::too_large
                                                    : ConvertError::Kind::out_of_memory);
}

// Numbers the tiles from the base, up to what an entry of the format holds.
TileSetRules map_rules(const MapSettings& settings, const TileFormat& format) {
    return {settings.flips, settings.dedup, settings.tile_base, map_tile_limit(format)};
}

ConvertResult convert_indexed(const IndexedPicture& picture, const Job& job) {
    const TileFormat format = job.format;
    const TileGrid grid = tile_grid(picture);
    // Checked on the validated picture: a sheet takes whole sprites only.
    if (job.sprite_size != 0 && !fits_sprite_cells(picture, job.sprite_size)) {
        return ConvertError{ConvertError::Kind::sprite_cells, job.sprite_size, {}};
    }
    // The Mode 7 plane is 128x128 cells; its tiles alone may come from any size.
    if (format.mode7() && job.map && !fits_mode7_map(picture.width, picture.height)) {
        return error_of(ConvertError::Kind::mode7_too_large);
    }

    const std::uint8_t shift = job.palette.shift;
    EncodeResult encoded = job.sprite_size != 0
                               ? encode_sprite_sheet(picture, format, shift, job.sprite_size)
                               : encode_tiles(picture, format, shift);
    if (encoded.error) return error_of(*encoded.error);

    Product product;
    product.placement.grid = grid;
    KeptPaletteRequest palette{format.colors(), shift, std::nullopt};
    if (job.map) {
        // 4- and 16-colour tiles take their rows from the pixels' high bits.
        ByteBuffer rows;
        if (format.planes < 8) {
            rows = cell_palette_rows(picture, format.colour_bits(), shift);
            if (!rows.data && grid.cells() > 0) return error_of(ConvertError::Kind::out_of_memory);
        }
        TileSet set(format, map_rules(*job.map, format));
        MapResult mapped = add_picture(set, std::move(encoded.tiles), grid, rows.view(),
                                       {job.map->palette_base, job.map->priority});
        if (mapped.error) return ConvertError{ConvertError::Kind::map, 0, *mapped.error};
        product.tiles = set.take_tiles();
        product.map = std::move(mapped.map);
        palette.rows_used = mapped.palette_rows;
        product.placement = {Placement::Kind::tilemap, grid, map_layout(grid, format),
                             job.map->tile_base, job.map->palette_base};
    } else {
        product.tiles = std::move(encoded.tiles);
        if (job.sprite_size != 0) product.placement.kind = Placement::Kind::sprite_sheet;
    }
    product.palette = kept_palette(picture, palette);
    return product;
}

}  // namespace

ConvertResult convert(Job job) {
    if (const auto* indexed = std::get_if<IndexedPicture>(&job.picture)) {
        return convert_indexed(*indexed, job);
    }
    // Pictures of colours need a palette built from them.
    return error_of(ConvertError::Kind::colour_picture);
}

}  // namespace tessor
