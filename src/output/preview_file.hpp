// The preview output: NAME.preview.png beside the other outputs.
#pragma once

#include "core/rgb_picture.hpp"
#include "output/output_file.hpp"
#include "output/output_names.hpp"

#include <optional>
#include <string>

namespace tessor {

std::optional<OutputError> write_preview_file(const std::string& input_path,
                                              const OutputNames& names, const RgbBands& preview);

}  // namespace tessor
