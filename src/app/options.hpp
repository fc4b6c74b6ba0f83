// Reading the options that follow the input path.
#pragma once

#include "core/settings.hpp"

#include <optional>
#include <span>
#include <string>

namespace tessor {

struct OptionError {
    enum class Kind {
        unknown,         // an argument starting with "--" that names no option
        invalid_value,   // missing, not a decimal number, out of range, or given to a flag
        needs,           // `option` only works together with `other`
        cannot_combine,  // `option` and `other` contradict each other
    };
    Kind kind = Kind::unknown;
    std::string option;  // the argument (unknown) or the option's name
    std::string other;
};

enum class RunAction { convert, show_help, show_version };

struct ParsedOptions {  // `error` set means nothing else is meaningful
    ConvertSettings settings;
    RunAction action = RunAction::convert;
    std::optional<OptionError> error;
};

// `options` holds the arguments after the input path, read left to right; the
// first error wins. Single-dash arguments that name no option and arguments
// that do not start with "-" are skipped without a word, as they always were.
ParsedOptions parse_options(std::span<const char* const> options);

// Every option, from the same table the parser reads.
std::string help_text();

// "tessor X.Y.Z\n"
std::string version_text();

}  // namespace tessor
