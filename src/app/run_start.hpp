// What every kind of run (a picture, a scene, a map, a decode) does alike at
// its start.
#pragma once

#include "app/options.hpp"
#include "app/run.hpp"

#include <span>
#include <string_view>

namespace tessor {

// Whether the first argument is `option`, alone or as "option=VALUE".
bool first_argument_is(std::span<const char* const> arguments, std::string_view option);

// --help and --version answer with status 0 whatever else is given: true when
// `parsed` asks for one and `outcome` now holds the answer.
bool answers_help_or_version(const ParsedOptions& parsed, RunOutcome& outcome);

}  // namespace tessor
