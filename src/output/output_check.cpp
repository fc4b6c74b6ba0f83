/*
 * Judges the planned paths without creating or changing anything. Folders are tested for every
 * file first, and only then does check_final_paths look at the paths themselves, so a missing
 * folder is reported ahead of a clash with the input.
 */
#include "output/output_check.hpp"

#include "core/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tessor {
namespace {

std::filesystem::path folder_of_file(const std::string& path) {
    std::filesystem::path folder = file_system_path(path).parent_path();
    // A bare "hero.h" has an empty parent, which is_directory would not accept; "." stands for the
    // current folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

std::optional<OutputFailure> check_output_paths(const std::vector<PlannedFile>& files,
                                                const std::string& input_path) {
    for (const PlannedFile& file : files) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder_of_file(file.path), error)) {
            return OutputFailure{OutputError::cannot_create, file.path, c_library_reason(ENOENT)};
        }
    }
    return check_final_paths(files, input_path);
}

bool names_one_of(const std::vector<PlannedFile>& files, const std::string& path) {
    // Only the spelling is compared, so "out/./a.h" matches "out/a.h" whether or not either
    // exists.
    const std::filesystem::path wanted = file_system_path(path).lexically_normal();
    return std::any_of(files.begin(), files.end(), [&wanted](const PlannedFile& file) {
        return file_system_path(file.path).lexically_normal() == wanted;
    });
}

}  // namespace tessor
