#pragma once

#include "app/run.hpp"
#include "core/byte_buffer.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessor {

// A Tiled map named as the input (.tmx or .tmj): its tiles, palette and one
// map a layer. `arguments` is the whole argument vector, program name first.
RunOutcome run_tiled(std::span<const char* const> arguments);

// Another file a map names (a tileset, a tileset's picture), read whole and
// listed in `read`; nullopt when it can't be read or changed while read.
std::optional<ByteBuffer> read_named_file(const std::string& path, std::vector<std::string>& read);

}  // namespace tessor
