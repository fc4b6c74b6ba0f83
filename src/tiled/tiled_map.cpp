/*
 * Turns a Tiled map into a product with one map a layer, or draws a single named layer as a
 * picture. Both entry points read the map, check its tile sizes, read the tilesets and have
 * draw_map_art stack the layers into one picture. The conversion then runs once over that stack,
 * which is how the layers come to share tiles and palette, and its map is split back by rows. The
 * MapArt ties these steps together: a cell's row in the stack, divided by the rows of one layer,
 * gives the layer. Failures travel back as TiledError values.
 */
#include "tiled/tiled_map.hpp"

#include "convert/convert.hpp"
#include "core/identifier.hpp"
#include "palette/built_palette.hpp"
#include "tiled/map_art.hpp"
#include "tiled/tiled_document.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessor {
namespace {

// Folds A to Z in the path but not in the suffix, which must therefore be given in lower case:
// "MAP.TMX" matches ".tmx".
bool ends_with_folded(const std::string& path, std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), path.end() - std::ssize(suffix),
                      [](char a, char b) {
                          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                      });
}

// The map's tiles and every tileset's must be the console's 8x8, or 16x16
// (four of them).
std::optional<TiledError> tile_size_error(const MapSource& map) {
    // Passing this check is what lets later code treat a tile's side as exactly one or two 8-pixel
    // cells.
    const bool square = map.tile_width == map.tile_height;
    if (!square || (map.tile_width != 8 && map.tile_width != 16)) {
        TiledError error = tiled_error(TiledError::Kind::tile_size, map.file);
        error.width = map.tile_width;
        error.height = map.tile_height;
        return error;
    }
    // The error names the file that describes the tileset, which is the map itself when the
    // tileset is embedded.
    for (const TilesetSource& tileset : map.tilesets) {
        if (tileset.tile_width != map.tile_width || tileset.tile_height != map.tile_height) {
            TiledError error = tiled_error(TiledError::Kind::tileset_tile_size, tileset.file);
            error.width = tileset.tile_width;
            error.height = tileset.tile_height;
            return error;
        }
    }
    return std::nullopt;
}

// Layer names as identifiers, each used once.
std::variant<std::vector<std::string>, TiledError> layer_names(const MapSource& map) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < map.layers.size(); ++i) {
        std::string name = c_identifier(map.layers[i].name);
        // Names are pushed in layer order, so a position in `names` is also the index of the layer
        // that gave it; the error can thus quote both layers as the map names them, not as
        // identifiers.
        const auto same = std::find(names.begin(), names.end(), name);
        if (same != names.end()) {
            TiledError error =
                tiled_error(TiledError::Kind::same_names, map.file,
                            map.layers[static_cast<std::size_t>(same - names.begin())].name);
            error.layer = map.layers[i].name;
            return error;
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Reads the picture of each tileset and counts its tiles. The result points into map.tilesets, so
// that vector must stay alive, unsorted and unresized for as long as the result is used.
std::variant<std::vector<TilesetArt>, TiledError> read_tilesets(MapSource& map,
                                                                const TiledFiles& files) {
    // Sorted in place before any pointer is taken, since draw_map_art expects ascending first
    // GIDs. Equal first GIDs keep the file's order.
    std::stable_sort(
        map.tilesets.begin(), map.tilesets.end(),
        [](const TilesetSource& a, const TilesetSource& b) { return a.first_gid < b.first_gid; });
    std::vector<TilesetArt> arts;
    for (const TilesetSource& tileset : map.tilesets) {
        std::optional<ByteBuffer> bytes = files.read(tileset.image);
        if (!bytes) return tiled_error(TiledError::Kind::cannot_read, tileset.file, tileset.image);
        PictureResult read = files.picture(std::move(*bytes));
        if (read.error) {
            TiledError error = tiled_error(TiledError::Kind::picture, tileset.file, tileset.image);
            error.picture_error = *read.error;
            return error;
        }
        TilesetArt art{&tileset, std::move(read.picture), 0, 0};
        const auto [width, height] = std::visit(
            [](const auto& picture) {
                return std::pair{picture.width, picture.height};
            },
            art.picture);
        // With 16-pixel tiles, margin 1 and spacing 1, a picture 52 wide and 35 high holds 52 / 17
        // = 3 columns and 35 / 17 = 2 rows, so 6 tiles. A picture too small for one tile gives a
        // count of 0 and no error here.
        art.columns = tiles_across(width, tileset.tile_width, tileset.margin, tileset.spacing);
        const std::int32_t rows =
            tiles_across(height, tileset.tile_height, tileset.margin, tileset.spacing);
        art.count = art.columns * rows;
        arts.push_back(std::move(art));
    }
    return arts;
}

// The cell a conversion error names, back in its layer.
TiledError conversion_error(ConvertError conversion, const MapSource& map, const MapArt& art) {
    TiledError error = tiled_error(TiledError::Kind::convert, map.file);
    // Points at the row inside `conversion` itself, so the change made through it below goes along
    // when the error is moved out at the end.
    std::int32_t* row = nullptr;
    // These two kinds of map error keep their row as it came and name no layer, as does a palette
    // error other than unit_colors.
    if (conversion.kind == ConvertError::Kind::map &&
        conversion.map.kind != MapError::Kind::too_many_tiles &&
        conversion.map.kind != MapError::Kind::out_of_memory) {
        row = &conversion.map.row;
    }
    if (conversion.kind == ConvertError::Kind::palette &&
        conversion.palette.kind == BuildError::Kind::unit_colors) {
        row = &conversion.palette.row;
    }
    // With 28 rows a layer, row 61 of the stack becomes row 5 of layer 2, since 61 / 28 = 2 with 5
    // left over. The test also keeps the division away from 0.
    if (row != nullptr && art.rows_per_layer > 0) {
        const auto layer = static_cast<std::size_t>(*row / art.rows_per_layer);
        *row %= art.rows_per_layer;
        error.in_layer = true;
        error.layer = map.layers[layer].name;
    }
    error.conversion = std::move(conversion);
    return error;
}

// Each layer's entries out of the stacked picture's map, with the mirroring
// and priority its cells ask for; rows of at least 32 entries.
std::optional<std::vector<LayerMap>> split_layers(const Product& product, const MapArt& art,
                                                  std::vector<std::string> names,
                                                  const MapSource& map) {
    std::vector<LayerMap> layers;
    // The conversion must have made a map: it is dereferenced here without a test.
    const TileMap& whole = *product.map;
    const MapLayout& stacked = product.placement.map_layout;
    for (std::size_t l = 0; l < map.layers.size(); ++l) {
        LayerMap layer;
        layer.name = std::move(names[l]);
        layer.columns = art.columns;
        layer.rows = art.rows_per_layer;
        layer.shown = map.layers[l].visible;
        // A layer narrower than screen_side is widened to it. The loop below fills art.columns
        // entries a row, and the others keep the 0 written by the memset.
        layer.layout = {std::max(art.columns, MapLayout::screen_side), art.rows_per_layer, false};
        layer.map.count = layer.layout.entry_count();
        layer.map.entries = allocate_bytes(static_cast<std::size_t>(2 * layer.map.count));
        if (layer.map.count > 0 && !layer.map.entries.data) return std::nullopt;
        std::memset(layer.map.entries.data.get(), 0, layer.map.entries.size);
        for (std::int32_t y = 0; y < art.rows_per_layer; ++y) {
            // The stack holds the layers one after another, so row 5 of layer 2 lies at 2 * 28 + 5
            // = 61 when a layer has 28 rows.
            const std::int32_t stacked_y = static_cast<std::int32_t>(l) * art.rows_per_layer + y;
            for (std::int32_t x = 0; x < art.columns; ++x) {
                MapEntry entry = whole.decoded(stacked.position(x, stacked_y));
                const CellStyle& style =
                    art.cells[static_cast<std::size_t>(std::int64_t{stacked_y} * art.columns + x)];
                // The conversion may have matched the cell to a mirrored tile, and the GID may ask
                // for mirroring too. Two mirrorings along one axis cancel out, so the flags are
                // combined by inequality: true with true gives false. Priority is simply taken
                // from the style.
                entry.h_flip = entry.h_flip != style.h_flip;
                entry.v_flip = entry.v_flip != style.v_flip;
                entry.priority = style.priority;
                const std::uint16_t bits = entry.encode();
                const auto at = static_cast<std::size_t>(2 * layer.layout.position(x, y));
                // Low byte first: an entry of 0x0C05 is stored as 05, then 0C.
                layer.map.entries.data[at] = static_cast<std::uint8_t>(bits & 0xFF);
                layer.map.entries.data[at + 1] = static_cast<std::uint8_t>(bits >> 8);
            }
        }
        layers.push_back(std::move(layer));
    }
    return layers;
}

// The cell at (cell_x, cell_y) mirrored in place, four bytes a pixel.
void mirror_cell(ColorPicture& picture, std::int64_t cell_x, std::int64_t cell_y,
                 const CellStyle& style) {
    // The whole cell is copied out first, because writing in place would overwrite pixels that a
    // later step still has to read.
    std::array<std::uint32_t, 64> cell{};
    for (std::int64_t y = 0; y < 8; ++y) {
        std::memcpy(&cell[static_cast<std::size_t>(8 * y)],
                    picture.row(8 * cell_y + y) + 32 * cell_x, 32);
    }
    for (std::int64_t y = 0; y < 8; ++y) {
        std::uint8_t* out = picture.row(8 * cell_y + y) + 32 * cell_x;
        for (std::int64_t x = 0; x < 8; ++x) {
            // Mirrored, column 2 takes its pixel from column 7 - 2 = 5; with both flips the rows
            // are reversed as well.
            const std::int64_t from_x = style.h_flip ? 7 - x : x;
            const std::int64_t from_y = style.v_flip ? 7 - y : y;
            std::memcpy(out + 4 * x, &cell[static_cast<std::size_t>(8 * from_y + from_x)], 4);
        }
    }
}

// The drawn picture as the console shows the layer: every cell mirrored as
// its entry would mirror it, the cells of GID 0 transparent.
std::optional<TiledLayerArt> layer_as_shown(MapArt& art, const LayerSource& layer,
                                            std::int32_t tile_size) {
    // A picture of colours is moved out of `art`, so the caller can't use art.picture afterwards;
    // an indexed one is converted, which may fail and give nullopt.
    std::optional<ColorPicture> colours;
    if (auto* indexed = std::get_if<IndexedPicture>(&art.picture)) {
        colours = colors_of(*indexed);
    } else {
        colours = std::move(std::get<ColorPicture>(art.picture));
    }
    if (!colours) return std::nullopt;
    TiledLayerArt result{std::move(*colours), tile_size, {}};
    // The picture counts 8x8 cells, the GIDs count map tiles. With 16x16 tiles and 40 columns, the
    // map is 20 wide and cell (5, 3) belongs to tile (2, 1), which is GID 1 * 20 + 2 = 22 in the
    // list. This indexing needs `art` to be drawn from this one layer.
    const std::int32_t side = tile_size / 8;
    const std::int64_t map_width = art.columns / side;
    for (std::int64_t y = 0; y < art.rows_per_layer; ++y) {
        for (std::int64_t x = 0; x < art.columns; ++x) {
            const CellStyle& style = art.cells[static_cast<std::size_t>(y * art.columns + x)];
            mirror_cell(result.picture, x, y, style);
            // Pushed before the test for an empty cell, so that the list holds one value for each
            // cell, empty or not.
            result.priority.push_back(style.priority);
            // The mask drops the top three bits, where flags sit, so a GID of 0x80000000 still
            // counts as empty.
            if ((layer.gids[static_cast<std::size_t>((y / side) * map_width + x / side)] &
                 0x1FFFFFFFu) != 0) {
                continue;
            }
            // The fourth byte of the pixel alone is changed; the colour bytes stay.
            for (std::int64_t r = 0; r < 8; ++r) {
                std::uint8_t* out = result.picture.row(8 * y + r) + 32 * x;
                for (std::int64_t p = 0; p < 8; ++p)
                    out[4 * p + 3] = ColorPicture::transparent;
            }
        }
    }
    return result;
}

}  // namespace

TiledError tiled_error(TiledError::Kind kind, const std::string& file, std::string detail) {
    TiledError error;
    error.kind = kind;
    error.file = file;
    error.detail = std::move(detail);
    return error;
}

// The parts are joined without tidying: "../tiles.png" beside "maps/town.tmx" gives
// "maps/../tiles.png". Both slashes count as separators, and a colon in second place marks a drive
// such as "C:". A file without a folder leaves the path as it is.
std::string path_beside(const std::string& file, const std::string& relative) {
    if (relative.starts_with('/') || relative.starts_with('\\') ||
        (relative.size() > 1 && relative[1] == ':')) {
        return relative;
    }
    const std::size_t separator = file.find_last_of("/\\");
    if (separator == std::string::npos) return relative;
    return file.substr(0, separator + 1) + relative;
}

bool names_tiled_map(const std::string& path) {
    return ends_with_folded(path, ".tmx") || ends_with_folded(path, ".tmj");
}

TiledLayerResult draw_tiled_layer(const std::string& path, ByteBuffer bytes,
                                  const TiledFiles& files, const std::string& layer) {
    // A path without the .tmj ending, whatever it ends in, goes to the XML reader.
    MapSourceResult read = ends_with_folded(path, ".tmj") ? read_tmj(path, bytes, files)
                                                          : read_tmx(path, bytes, files);
    if (auto* error = std::get_if<TiledError>(&read)) return std::move(*error);
    MapSource& map = std::get<MapSource>(read);
    if (auto error = tile_size_error(map)) return *error;
    // The first layer of that name wins. Clashing identifiers don't matter here, as no names are
    // made from them.
    const auto named = std::find_if(map.layers.begin(), map.layers.end(),
                                    [&layer](const LayerSource& one) { return one.name == layer; });
    if (named == map.layers.end()) {
        TiledError error = tiled_error(TiledError::Kind::no_such_layer, map.file);
        error.layer = layer;
        return error;
    }
    // Cuts the map to the chosen layer, so that the drawing holds its cells alone, as
    // layer_as_shown requires. The list makes a copy before the old layers go; `named` is invalid
    // after this line.
    map.layers = {*named};
    auto tilesets = read_tilesets(map, files);
    if (auto* error = std::get_if<TiledError>(&tilesets)) return std::move(*error);
    MapArtResult drawn = draw_map_art(map, std::get<std::vector<TilesetArt>>(tilesets));
    if (auto* error = std::get_if<TiledError>(&drawn)) return std::move(*error);
    std::optional<TiledLayerArt> shown =
        layer_as_shown(std::get<MapArt>(drawn), map.layers.front(), map.tile_width);
    if (!shown) return tiled_error(TiledError::Kind::out_of_memory, map.file);
    return std::move(*shown);
}

// Sizes, the presence of layers and their names are checked before a tileset picture is read, so
// those faults are reported first.
TiledResult convert_tiled_map(const std::string& path, ByteBuffer bytes, const TiledFiles& files) {
    MapSourceResult read = ends_with_folded(path, ".tmj") ? read_tmj(path, bytes, files)
                                                          : read_tmx(path, bytes, files);
    if (auto* error = std::get_if<TiledError>(&read)) return std::move(*error);
    MapSource& map = std::get<MapSource>(read);
    if (auto error = tile_size_error(map)) return *error;
    if (map.layers.empty()) return tiled_error(TiledError::Kind::no_layers, map.file);
    auto names = layer_names(map);
    if (auto* error = std::get_if<TiledError>(&names)) return std::move(*error);
    auto tilesets = read_tilesets(map, files);
    if (auto* error = std::get_if<TiledError>(&tilesets)) return std::move(*error);
    MapArtResult drawn = draw_map_art(map, std::get<std::vector<TilesetArt>>(tilesets));
    if (auto* error = std::get_if<TiledError>(&drawn)) return std::move(*error);
    MapArt& art = std::get<MapArt>(drawn);

    // This takes the picture out of `art`, but its cells, columns and rows stay in use:
    // conversion_error and split_layers both need them.
    Job job{std::move(art.picture), tile_format_for(16, false), {}, 0, MapSettings{}, std::nullopt};
    ConvertResult converted = convert(std::move(job));
    if (auto* error = std::get_if<ConvertError>(&converted)) {
        return conversion_error(std::move(*error), map, art);
    }
    Product& product = std::get<Product>(converted);
    std::optional<std::vector<LayerMap>> layers =
        split_layers(product, art, std::move(std::get<std::vector<std::string>>(names)), map);
    if (!layers) return tiled_error(TiledError::Kind::out_of_memory, map.file);
    product.layers = std::move(*layers);
    // The stacked map may go only now, after split_layers has read its entries. The grid shrinks
    // likewise from the whole stack to the cells of one layer.
    product.map.reset();
    product.placement.grid = {art.columns, art.rows_per_layer};
    return std::move(product);
}

}  // namespace tessor
