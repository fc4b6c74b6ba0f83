// .tmj maps and .tsj tilesets: Tiled's JSON.
#include "tiled/layer_data.hpp"
#include "tiled/tiled_document.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tessor {
namespace {

using Json = nlohmann::json;

// A whole number of the object's key, within [least, most].
std::optional<std::int64_t> number_of(const Json& object, const char* key, std::int64_t least,
                                      std::int64_t most,
                                      std::optional<std::int64_t> fallback = std::nullopt) {
    // The fallback serves an absent key alone: 3.5 or "3" under the key gives nullopt. Called
    // without a fallback, absent and unreadable look the same to the caller.
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_number_integer()) return std::nullopt;
    // An unsigned value past the signed range turns negative here, and the bounds refuse it
    // because the callers ask for at least 0 or 1.
    const auto value = found->get<std::int64_t>();
    if (value < least || value > most) return std::nullopt;
    return value;
}

// The returned function keeps a reference to `node`, so it must not outlive it; the callers here
// use it up within the call they pass it to.
NumberField fields_of(const Json& node) {
    return [&node](const char* name, std::int64_t least, std::int64_t most,
                   std::optional<std::int64_t> fallback) {
        return number_of(node, name, least, most, fallback);
    };
}

// An absent key, a value of another type and an empty text all give an empty string, so callers
// can't tell them apart and treat each as not given.
std::string text_of(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

bool flag_of(const Json& object, const char* key, bool fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Looks through the list of name and value objects; the first of that name decides. A value that
// is not a JSON boolean, such as 1 or "true", counts as false.
bool property_true(const Json& object, std::string_view name) {
    const auto properties = object.find("properties");
    if (properties == object.end() || !properties->is_array()) return false;
    for (const Json& property : *properties) {
        if (property.is_object() && text_of(property, "name") == name) {
            return flag_of(property, "value", false);
        }
    }
    return false;
}

// NOLINTNEXTLINE(bugprone-exception-escape): a JSON value moves without throwing.
struct Parsed {
    Json document;
    std::optional<TiledError> error;
};

Parsed parse(const std::string& path, const ByteBuffer& bytes) {
    Parsed parsed;
    // The parser reports bad syntax by throwing; it is turned into a value here, as the rest of
    // the reader returns its errors. The document then stays null, so callers test `error` first.
    try {
        const std::uint8_t* begin = bytes.data.get();
        parsed.document = Json::parse(begin, begin + bytes.size);
    } catch (const Json::exception& failure) {
        parsed.error = tiled_error(TiledError::Kind::json_syntax, path, failure.what());
    }
    return parsed;
}

// Serves embedded tilesets and .tsj files alike. tileset.file must be set beforehand, for the
// errors and for the picture's path.
std::optional<TiledError> read_tileset_fields(const Json& node, TilesetSource& tileset) {
    const auto bad = [&](const char* what) {
        return tiled_error(TiledError::Kind::bad_value, tileset.file, what);
    };
    if (auto error = read_tileset_numbers(fields_of(node), tileset)) return error;
    const auto tiles = node.find("tiles");
    const bool tiles_listed = tiles != node.end() && tiles->is_array();
    const std::string image = text_of(node, "image");
    // Without a picture of its own, the tileset is either a collection, told by an image on its
    // first tile, or lacks a required field.
    if (image.empty()) {
        if (tiles_listed && !tiles->empty() && tiles->front().is_object() &&
            tiles->front().contains("image")) {
            return tiled_error(TiledError::Kind::image_collection, tileset.file);
        }
        return bad("image");
    }
    tileset.image = path_beside(tileset.file, image);
    if (!tiles_listed) return std::nullopt;
    for (const Json& tile : *tiles) {
        if (!tile.is_object()) return bad("tiles");
        // The id is checked even for a tile without priority, so one bad entry refuses the
        // tileset.
        const auto id = number_of(tile, "id", 0, 0x0FFFFFFF);
        if (!id) return bad("id");
        if (property_true(tile, "priority")) {
            tileset.priority_tiles.push_back(static_cast<std::uint32_t>(*id));
        }
    }
    return std::nullopt;
}

std::optional<TiledError> read_tileset(const Json& node, const std::string& map_path,
                                       const TiledFiles& files, TilesetSource& tileset) {
    if (!node.is_object()) return tiled_error(TiledError::Kind::bad_value, map_path, "tilesets");
    // The first GID comes from the map's own node in both cases, since a tileset file doesn't know
    // its place in the map.
    const auto first = number_of(node, "firstgid", 1, 0x0FFFFFFF);
    if (!first) return tiled_error(TiledError::Kind::bad_value, map_path, "firstgid");
    tileset.first_gid = static_cast<std::uint32_t>(*first);
    // Holds for an embedded tileset; read_tileset_file replaces it with the path of the tileset
    // file.
    tileset.file = map_path;
    const std::string source = text_of(node, "source");
    if (source.empty()) return read_tileset_fields(node, tileset);
    return read_tileset_file(map_path, source, files, tileset);
}

std::optional<TiledError> read_layer_data(const Json& layer, const MapSource& map,
                                          LayerSource& read) {
    const std::int64_t cells = std::int64_t{map.width} * map.height;
    // Takes the layer's name from `read`, which the caller must have filled in, and adds the cell
    // count that was expected.
    const auto failed = [&](TiledError::Kind kind, std::string detail) {
        TiledError error = tiled_error(kind, map.file, std::move(detail));
        error.layer = read.name;
        error.cells = cells;
        return error;
    };
    if (layer.contains("chunks")) return tiled_error(TiledError::Kind::infinite, map.file);
    const auto data = layer.find("data");
    if (data == layer.end()) return failed(TiledError::Kind::layer_data, {});
    const std::string encoding = text_of(layer, "encoding");
    if (data->is_array()) {
        if (!encoding.empty() && encoding != "csv")
            return failed(TiledError::Kind::encoding, encoding);
        // Compared before the loop, so the GIDs stored are exactly one for each map cell and later
        // indexing by row and column holds.
        if (std::ssize(*data) != cells) return failed(TiledError::Kind::layer_data, {});
        for (const Json& gid : *data) {
            // Negative and fractional numbers fail the first test. The full 32 bits are allowed
            // because the flags use the top ones: 2147483649 is tile 1 with the highest bit set.
            if (!gid.is_number_unsigned() || gid.get<std::uint64_t>() > 0xFFFFFFFFU) {
                return failed(TiledError::Kind::layer_data, {});
            }
            read.gids.push_back(static_cast<std::uint32_t>(gid.get<std::uint64_t>()));
        }
        return std::nullopt;
    }
    if (!data->is_string()) return failed(TiledError::Kind::layer_data, {});
    const std::string compression = text_of(layer, "compression");
    // Data given as text goes to the decoder with the expected cell count. Its encoding and
    // compression errors keep their own kinds and quote the name found; other failures become
    // layer_data.
    GidsResult decoded =
        decode_layer_data(data->get_ref<const std::string&>(), encoding, compression, cells);
    if (decoded.error == LayerDataError::encoding)
        return failed(TiledError::Kind::encoding, encoding);
    if (decoded.error == LayerDataError::compression) {
        return failed(TiledError::Kind::compression, compression);
    }
    if (decoded.error) return failed(TiledError::Kind::layer_data, {});
    read.gids = std::move(decoded.gids);
    return std::nullopt;
}

// Walks the layers in file order and descends into a group where it stands, which flattens groups
// without changing the order.
std::optional<TiledError> read_layers(const Json& parent, bool visible, MapSource& map) {
    const auto layers = parent.find("layers");
    if (layers == parent.end()) return std::nullopt;
    if (!layers->is_array()) return tiled_error(TiledError::Kind::bad_value, map.file, "layers");
    for (const Json& node : *layers) {
        if (!node.is_object()) return tiled_error(TiledError::Kind::bad_value, map.file, "layers");
        const std::string type = text_of(node, "type");
        // Hiding passes down: a visible layer inside a hidden group is stored as not shown. A
        // group's priority property is not handed on.
        const bool shown = visible && flag_of(node, "visible", true);
        if (type == "group") {
            if (auto error = read_layers(node, shown, map)) return error;
            continue;
        }
        // Other kinds of layer are skipped without an error.
        if (type != "tilelayer") continue;
        LayerSource layer;
        layer.name = text_of(node, "name");
        layer.visible = shown;
        layer.priority = property_true(node, "priority");
        // Checked before the data are read, so an oversized layer is refused before its cells are
        // unpacked. The layer is pushed last, as this check counts the stored layers and adds one
        // for the current.
        if (auto error = layer_size_error(fields_of(node), map, layer.name)) return error;
        if (auto error = read_layer_data(node, map, layer)) return error;
        map.layers.push_back(std::move(layer));
    }
    return std::nullopt;
}

}  // namespace

std::optional<TiledError> read_tsj(const ByteBuffer& bytes, TilesetSource& tileset) {
    const Parsed parsed = parse(tileset.file, bytes);
    if (parsed.error) return parsed.error;
    // A tileset file may leave out its type, but one that is given must be "tileset"; read_tmj, in
    // contrast, insists on a type.
    if (!parsed.document.is_object() ||
        (parsed.document.contains("type") && text_of(parsed.document, "type") != "tileset")) {
        return tiled_error(TiledError::Kind::not_a_tileset, tileset.file);
    }
    return read_tileset_fields(parsed.document, tileset);
}

MapSourceResult read_tmj(const std::string& path, const ByteBuffer& bytes,
                         const TiledFiles& files) {
    const Parsed parsed = parse(path, bytes);
    if (parsed.error) return *parsed.error;
    const Json& root = parsed.document;
    if (!root.is_object() || text_of(root, "type") != "map") {
        return tiled_error(TiledError::Kind::not_a_map, path);
    }
    MapSource map;
    map.file = path;
    const std::string orientation = text_of(root, "orientation");
    // A map that names no orientation is taken as orthogonal.
    if (!orientation.empty() && orientation != "orthogonal") {
        return tiled_error(TiledError::Kind::not_orthogonal, path);
    }
    if (flag_of(root, "infinite", false)) return tiled_error(TiledError::Kind::infinite, path);
    // Must come before read_layers, which measures the layers against these numbers.
    if (auto error = read_map_numbers(fields_of(root), map)) return *error;
    const auto tilesets = root.find("tilesets");
    // A map without the key is accepted and has no tilesets. External tileset files are read
    // within this loop, so their errors come before those of the layers.
    if (tilesets != root.end()) {
        if (!tilesets->is_array())
            return tiled_error(TiledError::Kind::bad_value, path, "tilesets");
        for (const Json& node : *tilesets) {
            TilesetSource tileset;
            if (auto error = read_tileset(node, path, files, tileset)) return *error;
            map.tilesets.push_back(std::move(tileset));
        }
    }
    if (auto error = read_layers(root, true, map)) return *error;
    return map;
}

}  // namespace tessor
