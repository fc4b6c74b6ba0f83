// `tessor --scene FILE`: a whole screen of a game converted at once, from
// the scene file to every file the console needs.
#pragma once

#include "app/run.hpp"

#include <span>

namespace tessor {

// Whether the command line asks for a scene: its first argument is `--scene`.
bool asks_for_scene(std::span<const char* const> arguments);

// `arguments` is the whole argument vector, program name first.
RunOutcome run_scene(std::span<const char* const> arguments);

}  // namespace tessor
