#include "output/output_names.hpp"

#include <algorithm>

namespace tessor {
namespace {

bool is_separator(char c) {
    // Both separators count: the names may come from a Windows command line.
    return c == '/' || c == '\\';
}

}  // namespace

OutputNames make_output_names(const std::string& input_path, const std::string& out_dir,
                              const std::string& symbol_name) {
    const std::size_t last_separator = input_path.find_last_of("/\\");
    const std::size_t name_start = last_separator == std::string::npos ? 0 : last_separator + 1;
    const std::size_t name_length = input_path.size() - name_start;
    const std::size_t kept_length = name_length - std::min<std::size_t>(4, name_length);
    const std::string file_stem = input_path.substr(name_start, kept_length);

    std::string directory = input_path.substr(0, name_start);
    if (!out_dir.empty()) {
        directory = out_dir;
        if (!is_separator(directory.back())) directory += '/';
    }
    return {directory + file_stem, symbol_name.empty() ? file_stem : symbol_name};
}

}  // namespace tessor
