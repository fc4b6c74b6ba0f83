// Naming the outputs after the input.
#pragma once

#include "app/records.hpp"

#include <string>

namespace tessor {

// Drops the input's last four characters (its ".bmp", whatever they are) but
// never reaches into the directory part, so outputs always land beside the input.
OutputNames make_output_names(const std::string& input_path);

}  // namespace tessor
