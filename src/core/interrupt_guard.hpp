// Keeps an interrupted run from leaving a temporary file behind. While a file
// is guarded, SIGINT, SIGTERM or SIGHUP removes it and then ends the process
// the way that signal ends it by default, so build tools still see the signal.
#pragma once

#include <string>

namespace tessor {

// Guards `name` (one file at a time) until release_guarded_file().
void guard_file(const std::string& name);

// Stops guarding; the file is left alone from now on.
void release_guarded_file();

}  // namespace tessor
