// Tiled's maps converted: a .tmx (XML) or .tmj (JSON) map and its tilesets
// read, each tile layer drawn into one picture, and the conversion's product
// with one map for every tile layer, all of them sharing one tile set and one
// palette.
#pragma once

#include "convert/product.hpp"
#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessor {

// How the stage reaches other files: a tileset's file and its picture, by
// the path the map names resolved against the folder of the file naming it.
struct TiledFiles {
    // The file's bytes; nullopt when it can't be opened or read.
    std::function<std::optional<ByteBuffer>(const std::string& path)> read;
    // The picture in a file's bytes, by the project's own readers.
    std::function<PictureResult(ByteBuffer bytes)> picture;
};

struct TiledError {
    enum class Kind {
        not_built,          // this build has no Tiled reader
        xml_syntax,         // `detail`: the parser's description, `offset` its byte
        json_syntax,        // `detail`: the parser's description
        not_a_map,          // no <map> root, or no map object
        not_a_tileset,      // no <tileset> root, or no tileset object
        bad_value,          // `detail`: the attribute or key missing or unreadable
        not_orthogonal,     // isometric, staggered or hexagonal
        infinite,           // a map of chunks
        tile_size,          // the map's tiles are `width`x`height`, not 8x8 or 16x16
        tileset_tile_size,  // a tileset's tiles (`width`x`height`) are not the map's
        image_collection,   // a tileset of one picture per tile
        cannot_read,        // `detail`: the file named, as resolved
        picture,            // `detail`: the tileset picture, refused with `picture_error`
        encoding,           // layer `layer`, `detail` the encoding
        compression,        // layer `layer`, `detail` the compression
        layer_data,         // layer `layer`'s data are not `cells` cells
        layer_size,         // layer `layer` is `width`x`height` cells, not the map's (x by y)
        unknown_tile,       // layer `layer`, cell (x, y) names `gid`, which no tileset holds
        turned,             // layer `layer`, cell (x, y) is flipped diagonally
        same_names,         // layers `layer` and `detail` have the same identifier
        no_layers,          // the map has no tile layer
        no_such_layer,      // the map has no tile layer named `layer`
        too_large,          // the map's cells are past what a run holds
        convert,            // the conversion refused (`conversion`), in layer `layer` if named
        out_of_memory,
    };
    Kind kind = Kind::out_of_memory;
    std::string file;    // the map or tileset file at fault, as the paths name it
    std::string detail;  // see the kinds
    std::string layer;   // the layer's name, as the map gives it
    std::int64_t offset = 0;
    std::int32_t x = 0;  // cells, from 0, top-left
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t cells = 0;
    std::uint32_t gid = 0;
    PictureError picture_error = PictureError::cannot_read;
    ConvertError conversion;
    bool in_layer = false;  // convert: the fault lies in layer `layer`
};

using TiledResult = std::variant<Product, TiledError>;

// `path` is the map as the command line names it; `bytes` its contents.
// Tileset files and pictures are read through `files`.
TiledResult convert_tiled_map(const std::string& path, ByteBuffer bytes, const TiledFiles& files);

// One tile layer of a map as a picture of colours, each cell drawn as the
// console shows it (mirrored as its GID asks, empty cells transparent), for
// a scene's layer to take as it takes a picture; the cells' priority beside.
struct TiledLayerArt {
    ColorPicture picture;
    std::int32_t tile_size = 8;  // the map's tiles: 8 or 16 pixels square
    std::vector<bool> priority;  // the picture's 8x8 cells, reading order
};

using TiledLayerResult = std::variant<TiledLayerArt, TiledError>;

// Layer `layer` (its name as the map gives it) of the map at `path`.
TiledLayerResult draw_tiled_layer(const std::string& path, ByteBuffer bytes,
                                  const TiledFiles& files, const std::string& layer);

// Whether a path names a Tiled map by its extension: .tmx or .tmj, in any case.
bool names_tiled_map(const std::string& path);

}  // namespace tessor
