// A Tiled map as its file describes it, before any picture is read: the
// readers of .tmx and .tmj files both hand over this record.
#pragma once

#include "core/byte_buffer.hpp"
#include "tiled/tiled_map.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessor {

// A tileset's tiles are cut from one picture, left to right and then down:
// tile i at (margin + (i % columns) * (tile_width + spacing), margin + (i /
// columns) * (tile_height + spacing)), `columns` the tiles a row of the
// picture holds, as Tiled counts them.
struct TilesetSource {
    std::uint32_t first_gid = 1;
    std::int32_t tile_width = 0;
    std::int32_t tile_height = 0;
    std::int32_t margin = 0;
    std::int32_t spacing = 0;
    std::string image;  // the picture's path, resolved against `file`'s folder
    std::string file;   // the file that describes the tileset (the map when embedded)
    std::vector<std::uint32_t> priority_tiles;  // the local ids whose `priority` is true
};

struct LayerSource {
    std::string name;
    std::vector<std::uint32_t> gids;  // width x height of the map, reading order, flags kept
    bool visible = true;
    bool priority = false;  // the layer's `priority` property
};

struct MapSource {
    std::string file;
    std::int32_t width = 0;  // cells
    std::int32_t height = 0;
    std::int32_t tile_width = 0;  // pixels
    std::int32_t tile_height = 0;
    std::vector<TilesetSource> tilesets;  // in the file's order
    std::vector<LayerSource> layers;      // tile layers only, bottom first, groups flattened
};

using MapSourceResult = std::variant<MapSource, TiledError>;

MapSourceResult read_tmx(const std::string& path, const ByteBuffer& bytes, const TiledFiles& files);
MapSourceResult read_tmj(const std::string& path, const ByteBuffer& bytes, const TiledFiles& files);

// A tileset file's fields (tileset.file names it, first_gid is the map's):
// .tsx in XML, .tsj in JSON.
std::optional<TiledError> read_tsx(const ByteBuffer& bytes, TilesetSource& tileset);
std::optional<TiledError> read_tsj(const ByteBuffer& bytes, TilesetSource& tileset);

// The tileset file `source` names, seen from the map at `map_path`, read by
// its extension (.tsj or .json: JSON, else XML) into `tileset`.
std::optional<TiledError> read_tileset_file(const std::string& map_path, const std::string& source,
                                            const TiledFiles& files, TilesetSource& tileset);

// One element (XML) or object (JSON) as both readers see it: its field
// `name` as a whole number within [least, most]; `fallback` when absent,
// nullopt when present but not such a number.
using NumberField = std::function<std::optional<std::int64_t>(
    const char* name, std::int64_t least, std::int64_t most, std::optional<std::int64_t> fallback)>;

// The map's width, height, tilewidth and tileheight.
std::optional<TiledError> read_map_numbers(const NumberField& field, MapSource& map);
// A tileset's tilewidth, tileheight, margin and spacing.
std::optional<TiledError> read_tileset_numbers(const NumberField& field, TilesetSource& tileset);
// What a run takes at most: 2^20 cells of 8x8 pixels over all layers (64 Mi
// pixels), checked before a layer's data are unpacked.
constexpr std::int64_t most_map_cells = std::int64_t{1} << 20;

// A layer's width and height (the map's when absent) must be the map's, and
// it must fit beside the layers read before it.
std::optional<TiledError> layer_size_error(const NumberField& field, const MapSource& map,
                                           const std::string& layer);

// `relative` as seen from the folder of `file`; an absolute path stays as it is.
std::string path_beside(const std::string& file, const std::string& relative);

// Tiled's count of the tiles a picture's row (or column) holds.
constexpr std::int32_t tiles_across(std::int32_t pixels, std::int32_t tile, std::int32_t margin,
                                    std::int32_t spacing) {
    const std::int32_t step = tile + spacing;
    return step <= 0 || pixels - margin + spacing < 0 ? 0 : (pixels - margin + spacing) / step;
}

TiledError tiled_error(TiledError::Kind kind, const std::string& file, std::string detail = {});

}  // namespace tessor
