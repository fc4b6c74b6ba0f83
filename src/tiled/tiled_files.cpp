#include "tiled/tiled_document.hpp"

namespace tessor {

std::optional<TiledError> read_tileset_file(const std::string& map_path, const std::string& source,
                                            const TiledFiles& files, TilesetSource& tileset) {
    tileset.file = path_beside(map_path, source);
    std::optional<ByteBuffer> bytes = files.read(tileset.file);
    if (!bytes) return tiled_error(TiledError::Kind::cannot_read, map_path, tileset.file);
    const bool json = tileset.file.ends_with(".tsj") || tileset.file.ends_with(".json");
    return json ? read_tsj(*bytes, tileset) : read_tsx(*bytes, tileset);
}

}  // namespace tessor
