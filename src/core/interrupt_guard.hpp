// Keeps an interrupted run from leaving a temporary file behind. While a file
// is guarded, SIGINT, SIGTERM or SIGHUP removes it and then ends the process
// the way that signal ends it by default, so build tools still see the signal.
#pragma once

#include <cstdio>
#include <string>

namespace tessor {

// Creates `name` as create_new_file does and guards it (one file at a time)
// until release_guarded_file(). A signal arriving meanwhile waits until the
// file is guarded, so no moment leaves it behind unguarded. nullptr when the
// file cannot be created; nothing is guarded then.
std::FILE* create_guarded_file(const std::string& name);

// Stops guarding; the file is left alone from now on.
void release_guarded_file();

}  // namespace tessor
