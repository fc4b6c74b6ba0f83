// Builds without the XML, JSON and zstd libraries (Windows): every map is
// refused with one message.
#include "tiled/tiled_document.hpp"

namespace tessor {

MapSourceResult read_tmx(const std::string& path, const ByteBuffer& /*bytes*/,
                         const TiledFiles& /*files*/) {
    return tiled_error(TiledError::Kind::not_built, path);
}

MapSourceResult read_tmj(const std::string& path, const ByteBuffer& /*bytes*/,
                         const TiledFiles& /*files*/) {
    return tiled_error(TiledError::Kind::not_built, path);
}

}  // namespace tessor
