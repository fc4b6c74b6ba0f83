// Reading the options that follow the input path.
#pragma once

#include "app/records.hpp"

#include <span>

namespace tessor {

// `options` holds the arguments after the input path. Unknown arguments are
// skipped without a word, so this cannot fail.
ConvertSettings parse_options(std::span<const char* const> options);

}  // namespace tessor
