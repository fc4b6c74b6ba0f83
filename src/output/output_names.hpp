// Naming the outputs after the input.
#pragma once

#include <string>

namespace tessor {

// All outputs are `base_path` plus an extension; identifiers derive from `symbol_name`.
struct OutputNames {
    std::string base_path;
    std::string symbol_name;
};

// Drops the input's last four characters (its ".bmp", whatever they are) but
// never reaches into the directory part, so outputs land beside the input, or
// under the same names in `out_dir` when that is given. A given `symbol_name`
// replaces the one taken from the file name.
OutputNames make_output_names(const std::string& input_path, const std::string& out_dir = {},
                              const std::string& symbol_name = {});

}  // namespace tessor
