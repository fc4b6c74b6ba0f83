// The default output: one C header declaring the size, palette and tiles, and
// the tilemap when there is one.
#pragma once

#include "core/settings.hpp"
#include "output/conversion.hpp"
#include "output/output_file.hpp"
#include "output/output_names.hpp"

#include <optional>
#include <string>

namespace tessor {

// The header's text, streamed into the sink in bounded chunks.
bool render_c_header(const std::string& input_path, const OutputNames& names,
                     const ConvertSettings& settings, const Conversion& conversion,
                     const ByteSink& sink);

// Writes base.h; with tiles and palette both off it still holds its comment line.
std::optional<OutputError> write_c_header(const std::string& input_path, const OutputNames& names,
                                          const ConvertSettings& settings,
                                          const Conversion& conversion);

}  // namespace tessor
