#include "output/output_names.hpp"

#include <algorithm>

namespace tessor {

OutputNames make_output_names(const std::string& input_path) {
    // Both separators count: the names may come from a Windows command line.
    const std::size_t last_separator = input_path.find_last_of("/\\");
    const std::size_t name_start = last_separator == std::string::npos ? 0 : last_separator + 1;
    const std::size_t name_length = input_path.size() - name_start;
    const std::size_t kept_length = name_length - std::min<std::size_t>(4, name_length);

    OutputNames names;
    names.symbol_name = input_path.substr(name_start, kept_length);
    names.base_path = input_path.substr(0, name_start) + names.symbol_name;
    return names;
}

}  // namespace tessor
