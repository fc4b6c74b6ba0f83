// What a run can know of its outputs without writing any: whether each final
// path may take a file. --print-outputs stops here.
#pragma once

#include "output/output_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessor {

// The failures write_files() would give for the final paths themselves: one
// that names the input file (would_overwrite_input), one that is a
// directory, a name the system refuses, or one whose folder does not exist
// (cannot_create). What only writing finds (no permission, a full disk) is
// not looked for.
std::optional<OutputFailure> check_output_paths(const std::vector<PlannedFile>& files,
                                                const std::string& input_path);

// Whether `path` is spelled as one of the files' paths is, once "." and ".."
// are resolved: a file that is to hold something else (a depfile) must not be
// one of them.
bool names_one_of(const std::vector<PlannedFile>& files, const std::string& path);

}  // namespace tessor
