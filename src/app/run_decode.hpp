// `tessor --decode CHR --palette PAL [--map [MAP]] ...`: tiles, and a map
// when given, drawn back as the palette PNG whose conversion gives them.
#pragma once

#include "app/run.hpp"

#include <span>

namespace tessor {

// Whether the first argument asks for a decode run.
bool asks_for_decode(std::span<const char* const> arguments);

RunOutcome run_decode(std::span<const char* const> arguments);

}  // namespace tessor
