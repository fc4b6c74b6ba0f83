// A Makefile-style rule for the build tool that runs tessor: the files a run
// writes, then the files it read, so that make or ninja converts again when
// any of those changes and knows every file the run makes.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace tessor {

// A path as make and ninja read it in a rule: a space or a tab after a
// backslash (the backslashes before it doubled), "#" as "\#", "$" as "$$".
// nullopt for a path no rule can hold: one with a line break.
std::optional<std::string> make_rule_path(const std::string& path);

// "TARGET TARGET...: \\\n  PREREQUISITE \\\n  PREREQUISITE\n": each
// prerequisite on a line of its own, the same file named once. nullopt when
// a path can't be written (make_rule_path).
std::optional<std::string> make_rule(std::span<const std::string> targets,
                                     std::span<const std::string> prerequisites);

}  // namespace tessor
