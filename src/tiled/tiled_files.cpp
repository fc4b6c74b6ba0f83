/*
 * Checks and steps that both map readers share, so that a map or tileset is held to the same
 * ranges and errors in either format. A reader wraps its node in a NumberField; the number readers
 * here ask it for named fields and store what lies within bounds. The map's numbers must be read
 * before layer_size_error runs, as it compares the layer with them and counts the layers already
 * stored in the map.
 */
#include "tiled/tiled_document.hpp"

#include <algorithm>
#include <tuple>

namespace tessor {

std::optional<TiledError> read_tileset_file(const std::string& map_path, const std::string& source,
                                            const TiledFiles& files, TilesetSource& tileset) {
    // Set before the reading: read_tsj names this path in its errors and resolves the picture's
    // path against its folder.
    tileset.file = path_beside(map_path, source);
    std::optional<ByteBuffer> bytes = files.read(tileset.file);
    if (!bytes) return tiled_error(TiledError::Kind::cannot_read, map_path, tileset.file);
    const bool json = tileset.file.ends_with(".tsj") || tileset.file.ends_with(".json");
    return json ? read_tsj(*bytes, tileset) : read_tsx(*bytes, tileset);
}

namespace {

// The field, or the error that names it.
std::optional<TiledError> take(const NumberField& field, const char* name, std::int64_t least,
                               std::int64_t most, std::optional<std::int64_t> fallback,
                               const std::string& file, std::int32_t& into) {
    // The callers' upper bounds are 4096 and 65536, so a value that passes survives the narrowing
    // to 32 bits.
    const std::optional<std::int64_t> value = field(name, least, most, fallback);
    if (!value) return tiled_error(TiledError::Kind::bad_value, file, name);
    into = static_cast<std::int32_t>(*value);
    return std::nullopt;
}

}  // namespace

std::optional<TiledError> read_map_numbers(const NumberField& field, MapSource& map) {
    constexpr std::int64_t most_cells = 1 << 16;
    constexpr std::int64_t most_pixels = 4096;
    for (const auto& [name, most, into] :
         {std::tuple{"width", most_cells, &map.width},
          std::tuple{"height", most_cells, &map.height},
          std::tuple{"tilewidth", most_pixels, &map.tile_width},
          std::tuple{"tileheight", most_pixels, &map.tile_height}}) {
        // Without a fallback an absent field fails just as one out of range does.
        if (auto error = take(field, name, 1, most, std::nullopt, map.file, *into)) return error;
    }
    return std::nullopt;
}

std::optional<TiledError> read_tileset_numbers(const NumberField& field, TilesetSource& tileset) {
    constexpr std::int64_t most_pixels = 65536;
    // The tile size must be given, while margin and spacing count as 0 when absent; a present but
    // unreadable margin is still an error.
    for (const auto& [name, least, fallback, into] :
         {std::tuple{"tilewidth", 1, std::optional<std::int64_t>{}, &tileset.tile_width},
          std::tuple{"tileheight", 1, std::optional<std::int64_t>{}, &tileset.tile_height},
          std::tuple{"margin", 0, std::optional<std::int64_t>{0}, &tileset.margin},
          std::tuple{"spacing", 0, std::optional<std::int64_t>{0}, &tileset.spacing}}) {
        if (auto error = take(field, name, least, most_pixels, fallback, tileset.file, *into)) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<TiledError> layer_size_error(const NumberField& field, const MapSource& map,
                                           const std::string& layer) {
    constexpr std::int64_t most_cells = 1 << 20;
    // A size of 0 is let through here so that the comparison below refuses it as a layer_size
    // error that can show the number.
    const auto width = field("width", 0, most_cells, map.width);
    const auto height = field("height", 0, most_cells, map.height);
    if (width && height && *width == map.width && *height == map.height) {
        // A 16x16 tile counts as 2 * 2 = 4 cells, so a 512x256 map takes 524288 a layer: two
        // layers reach the limit exactly and pass, a third is refused. The max counts a tile
        // smaller than 8 pixels as one cell instead of none.
        const std::int64_t tile_cells =
            std::int64_t{std::max(map.tile_width, 8) / 8} * (std::max(map.tile_height, 8) / 8);
        const std::int64_t cells = std::int64_t{map.width} * map.height * tile_cells;
        if (cells * (std::ssize(map.layers) + 1) > most_map_cells) {
            return tiled_error(TiledError::Kind::too_large, map.file);
        }
        return std::nullopt;
    }
    TiledError error = tiled_error(TiledError::Kind::layer_size, map.file);
    error.layer = layer;
    // -1 marks a size that was present but no number in range.
    error.width = static_cast<std::int32_t>(width.value_or(-1));
    error.height = static_cast<std::int32_t>(height.value_or(-1));
    error.x = map.width;
    error.y = map.height;
    return error;
}

}  // namespace tessor
