#include "output/output_names.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tessor {
namespace {

// Whether a file name can follow `directory` as it stands. A backslash
// separates directories on Windows only: elsewhere it is part of a name, and
// "out\" names a directory of its own that the outputs must go into. On
// Windows "C:" names the current directory of drive C, as "C:hero.h" does.
bool file_name_can_follow(const std::string& directory) {
#ifdef _WIN32
    const bool drive_only = directory.size() == 2 && directory[1] == ':';
    return drive_only || directory.ends_with('/') || directory.ends_with('\\');
#else
    return directory.ends_with('/');
#endif
}

// The length of the part of a file name the outputs are named after: the name
// less its last four characters (".png", ".bmp", ".ase"), or less the whole
// ".aseprite" Aseprite gives its files, in any case.
std::size_t stem_length(std::string_view name) {
    constexpr std::string_view aseprite = ".aseprite";
    if (name.size() > aseprite.size()) {
        const std::string_view tail = name.substr(name.size() - aseprite.size());
        const bool same = std::equal(
            tail.begin(), tail.end(), aseprite.begin(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        if (same) return name.size() - aseprite.size();
    }
    return name.size() - std::min<std::size_t>(4, name.size());
}

}  // namespace

OutputNames make_output_names(const std::string& input_path, const std::string& out_dir,
                              const std::string& symbol_name, const std::string& stem) {
    // In the input's path both separators count, so that a name from a Windows
    // command line is never cut into its directory part (the outputs still
    // land beside the input, whichever platform reads the path).
    const std::size_t last_separator = input_path.find_last_of("/\\");
    const std::size_t name_start = last_separator == std::string::npos ? 0 : last_separator + 1;
    const std::size_t kept_length = stem_length(std::string_view(input_path).substr(name_start));
    const std::string file_stem = stem.empty() ? input_path.substr(name_start, kept_length) : stem;

    std::string directory = input_path.substr(0, name_start);
    if (!out_dir.empty()) {
        directory = out_dir;
        if (!file_name_can_follow(directory)) directory += '/';
    }
    return {directory + file_stem, symbol_name.empty() ? file_stem : symbol_name};
}

std::string file_name_of(const std::string& path) {
#ifdef _WIN32
    const std::size_t separator = path.find_last_of("/\\:");
#else
    const std::size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace tessor
