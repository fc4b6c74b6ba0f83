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
// replaces the one taken from the file name; a given `stem` replaces the
// file name less its four characters, and the identifiers' stem too unless
// `symbol_name` is given.
OutputNames make_output_names(const std::string& input_path, const std::string& out_dir = {},
                              const std::string& symbol_name = {}, const std::string& stem = {});

// The last part of `path` as this system's files are named: what follows the
// last directory separator ("/", and on Windows "\\" and a drive's ":").
std::string file_name_of(const std::string& path);

}  // namespace tessor
