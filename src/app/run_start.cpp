/*
 * Answers two questions before a run's real work: which option leads the command line, and whether
 * help or version text is already the whole answer.
 */
#include "app/run_start.hpp"

#include <string>

namespace tessor {

bool first_argument_is(std::span<const char* const> arguments, std::string_view option) {
    if (arguments.size() < 2) return false;
    const std::string_view first(arguments[1]);
    // For `--scene`, `--scene=a` matches but `--scenery` does not.
    return first == option || (first.size() > option.size() && first.starts_with(option) &&
                               first[option.size()] == '=');
}

bool answers_help_or_version(const ParsedOptions& parsed, RunOutcome& outcome) {
    if (parsed.action == RunAction::convert) return false;
    outcome.exit_status = 0;
    outcome.message = parsed.action == RunAction::show_help ? help_text() : version_text();
    return true;
}

}  // namespace tessor
