#pragma once

#include "app/run.hpp"

#include <span>

namespace tessor {

// A Tiled map named as the input (.tmx or .tmj): its tiles, palette and one
// map a layer. `arguments` is the whole argument vector, program name first.
RunOutcome run_tiled(std::span<const char* const> arguments);

}  // namespace tessor
