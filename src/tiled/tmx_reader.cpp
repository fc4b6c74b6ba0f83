// .tmx maps and .tsx tilesets: Tiled's XML.
#include "tiled/layer_data.hpp"
#include "tiled/tiled_document.hpp"

#include <charconv>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

namespace tessor {
namespace {

// A whole decimal number of an attribute, within [least, most].
std::optional<std::int64_t> number_of(const pugi::xml_node& node, const char* name,
                                      std::int64_t least, std::int64_t most,
                                      std::optional<std::int64_t> fallback = std::nullopt) {
    const pugi::xml_attribute attribute = node.attribute(name);
    // A missing attribute yields the fallback without a range check. With no fallback given, it
    // yields nullopt, so the caller cannot tell missing from malformed.
    if (!attribute) return fallback;
    const std::string_view text = attribute.value();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no leading blanks and accepts no plus sign. It stops at the first character
    // that is not a digit, so "16px" leaves end short of the text and is refused, as are empty
    // text and numbers too large for 64 bits.
    if (error != std::errc{} || end != text.data() + text.size() || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

// The callable refers to the node rather than copying it, so it must not outlive the node. The
// callers here hand it straight to a reader while their node is still in scope.
NumberField fields_of(const pugi::xml_node& node) {
    return [&node](const char* name, std::int64_t least, std::int64_t most,
                   std::optional<std::int64_t> fallback) {
        return number_of(node, name, least, most, fallback);
    };
}

// A boolean property named `name` among the node's <properties>.
bool property_true(const pugi::xml_node& node, const char* name) {
    // A node without <properties> gives an empty range and so false. The first property of that
    // name decides, whatever follows it.
    for (const pugi::xml_node property : node.child("properties").children("property")) {
        if (std::strcmp(property.attribute("name").value(), name) == 0) {
            return std::strcmp(property.attribute("value").value(), "true") == 0;
        }
    }
    return false;
}

// The document owns the tree and every xml_node is only a handle into it, so a Parsed must outlive
// all nodes taken from it.
struct Parsed {
    pugi::xml_document document;
    std::optional<TiledError> error;
};

void parse(Parsed& parsed, const std::string& path, const ByteBuffer& bytes) {
    // load_buffer parses a copy of its own, so the tree does not depend on `bytes` afterwards.
    const pugi::xml_parse_result result =
        parsed.document.load_buffer(bytes.data.get(), bytes.size, pugi::parse_default);
    if (!result) {
        TiledError error = tiled_error(TiledError::Kind::xml_syntax, path, result.description());
        error.offset = result.offset;
        parsed.error = error;
    }
}

// A tileset's own fields, in the node that holds them (the map's or a .tsx file's).
std::optional<TiledError> read_tileset_fields(const pugi::xml_node& node, TilesetSource& tileset) {
    // Errors name tileset.file, which callers must therefore set before the fields are read.
    const auto bad = [&](const char* what) {
        return tiled_error(TiledError::Kind::bad_value, tileset.file, what);
    };
    if (auto error = read_tileset_numbers(fields_of(node), tileset)) return error;
    const pugi::xml_node image = node.child("image");
    if (!image) {
        // Without a shared image, a first <tile> with an image of its own marks an image
        // collection, reported apart from an image that is simply absent.
        if (!node.child("tile").child("image").empty()) {
            return tiled_error(TiledError::Kind::image_collection, tileset.file);
        }
        return bad("image");
    }
    const std::string source = image.attribute("source").value();
    if (source.empty()) return bad("source");
    tileset.image = path_beside(tileset.file, source);
    for (const pugi::xml_node tile : node.children("tile")) {
        // Ids count from 0 within the tileset, unlike the map's gids. Each tile's id is checked,
        // even if the tile has no priority property.
        const auto id = number_of(tile, "id", 0, 0x0FFFFFFF);
        if (!id) return bad("id");
        if (property_true(tile, "priority")) {
            tileset.priority_tiles.push_back(static_cast<std::uint32_t>(*id));
        }
    }
    return std::nullopt;
}

std::optional<TiledError> read_tileset(const pugi::xml_node& node, const std::string& map_path,
                                       const TiledFiles& files, TilesetSource& tileset) {
    // Counting starts at 1 because gid 0 stands for an empty cell. The upper limit fits 28 bits,
    // so the cast below loses nothing.
    const auto first = number_of(node, "firstgid", 1, 0x0FFFFFFF);
    if (!first) return tiled_error(TiledError::Kind::bad_value, map_path, "firstgid");
    tileset.first_gid = static_cast<std::uint32_t>(*first);
    tileset.file = map_path;
    const std::string source = node.attribute("source").value();
    // Without a source the tileset is embedded, and its image path is then taken from the map's
    // own path set above.
    if (source.empty()) return read_tileset_fields(node, tileset);
    return read_tileset_file(map_path, source, files, tileset);
}

// The layer's cells: its <data>, in csv, base64 (maybe compressed) or as <tile> elements.
std::optional<TiledError> read_layer_data(const pugi::xml_node& layer, const MapSource& map,
                                          LayerSource& read) {
    const pugi::xml_node data = layer.child("data");
    // Widened before multiplying: 70000 x 70000 is 4,900,000,000, too much for 32 bits. The map's
    // size must already have been read.
    const std::int64_t cells = std::int64_t{map.width} * map.height;
    const auto failed = [&](TiledError::Kind kind, std::string detail) {
        TiledError error = tiled_error(kind, map.file, std::move(detail));
        error.layer = read.name;
        error.cells = cells;
        return error;
    };
    if (!data) return failed(TiledError::Kind::layer_data, {});
    // Chunks betray an infinite map even when the map's own attribute did not say so.
    if (!data.child("chunk").empty()) return tiled_error(TiledError::Kind::infinite, map.file);
    const std::string encoding = data.attribute("encoding").value();
    if (encoding.empty()) {
        for (const pugi::xml_node tile : data.children("tile")) {
            // A <tile> without a gid is an empty cell, 0. The range spans all 32 bits, so high
            // bits of a gid are kept as they stand.
            const auto gid = number_of(tile, "gid", 0, 0xFFFFFFFF, 0);
            // Checked before the push, so the list never outgrows the map: in a 2 x 2 map the
            // fifth <tile> fails here, while a list of three fails after the loop.
            if (!gid || std::ssize(read.gids) == cells)
                return failed(TiledError::Kind::layer_data, {});
            read.gids.push_back(static_cast<std::uint32_t>(*gid));
        }
        if (std::ssize(read.gids) != cells) return failed(TiledError::Kind::layer_data, {});
        return std::nullopt;
    }
    const std::string compression = data.attribute("compression").value();
    GidsResult decoded = decode_layer_data(data.child_value(), encoding, compression, cells);
    // These two errors carry the name found in the file; any other decoding error is reported as
    // bad layer data.
    if (decoded.error == LayerDataError::encoding) {
        return failed(TiledError::Kind::encoding, encoding);
    }
    if (decoded.error == LayerDataError::compression) {
        return failed(TiledError::Kind::compression, compression);
    }
    if (decoded.error) return failed(TiledError::Kind::layer_data, {});
    read.gids = std::move(decoded.gids);
    return std::nullopt;
}

// Tile layers in the file's order, those of groups where the group stands;
// a hidden group hides its layers.
std::optional<TiledError> read_layers(const pugi::xml_node& parent, bool visible, MapSource& map) {
    for (const pugi::xml_node node : parent.children()) {
        const std::string_view kind = node.name();
        // A missing attribute reads as "", not "0", and so counts as visible. A visible layer
        // inside a hidden group still ends up hidden.
        const bool shown = visible && std::strcmp(node.attribute("visible").value(), "0") != 0;
        if (kind == "group") {
            // The recursion appends to the same map.layers, so a group's layers land between those
            // before and after the group.
            if (auto error = read_layers(node, shown, map)) return error;
            continue;
        }
        // Other children, such as object layers and the root's tilesets, are passed over without
        // an error.
        if (kind != "layer") continue;
        LayerSource layer;
        layer.name = node.attribute("name").value();
        layer.visible = shown;
        layer.priority = property_true(node, "priority");
        // The size check comes before the data, whose expected cell count is taken from the map
        // and not from the layer.
        if (auto error = layer_size_error(fields_of(node), map, layer.name)) return error;
        if (auto error = read_layer_data(node, map, layer)) return error;
        map.layers.push_back(std::move(layer));
    }
    return std::nullopt;
}

}  // namespace

// The caller sets tileset.file beforehand: it names the file in errors and is the base of the
// image path.
std::optional<TiledError> read_tsx(const ByteBuffer& bytes, TilesetSource& tileset) {
    Parsed parsed;
    parse(parsed, tileset.file, bytes);
    if (parsed.error) return parsed.error;
    const pugi::xml_node root = parsed.document.child("tileset");
    if (!root) return tiled_error(TiledError::Kind::not_a_tileset, tileset.file);
    return read_tileset_fields(root, tileset);
}

MapSourceResult read_tmx(const std::string& path, const ByteBuffer& bytes,
                         const TiledFiles& files) {
    Parsed parsed;
    parse(parsed, path, bytes);
    if (parsed.error) return *parsed.error;
    const pugi::xml_node root = parsed.document.child("map");
    if (!root) return tiled_error(TiledError::Kind::not_a_map, path);
    MapSource map;
    map.file = path;
    const std::string orientation = root.attribute("orientation").value();
    // A map that names no orientation is accepted as orthogonal.
    if (!orientation.empty() && orientation != "orthogonal") {
        return tiled_error(TiledError::Kind::not_orthogonal, path);
    }
    if (std::strcmp(root.attribute("infinite").value(), "1") == 0) {
        return tiled_error(TiledError::Kind::infinite, path);
    }
    // Must precede the layers, which need the map's width and height to count their cells.
    if (auto error = read_map_numbers(fields_of(root), map)) return *error;
    for (const pugi::xml_node node : root.children("tileset")) {
        TilesetSource tileset;
        if (auto error = read_tileset(node, path, files, tileset)) return *error;
        map.tilesets.push_back(std::move(tileset));
    }
    // The root hides nothing, so the walk starts out visible. On an error the partly filled map is
    // dropped and only the error returned.
    if (auto error = read_layers(root, true, map)) return *error;
    return map;
}

}  // namespace tessor
