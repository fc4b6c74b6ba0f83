// Keeps an interrupted run from leaving temporary files behind. While files
// are guarded, SIGINT, SIGTERM or SIGHUP removes them and then ends the
// process the way that signal ends it by default, so build tools still see
// the signal.
#pragma once

#include <cstdio>
#include <string>

namespace tessor {

// Creates `name` as create_new_file does and guards it until
// release_guarded_files(). A signal arriving meanwhile waits until the file
// is guarded, so no moment leaves it behind unguarded. Any number of files
// may be guarded at once. nullptr when the file cannot be created (errno
// says why).
std::FILE* create_guarded_file(const std::string& name);

// Stops guarding every file; they are left alone from now on.
void release_guarded_files();

// Holds SIGINT, SIGTERM and SIGHUP back while it lives: a run's outputs are
// renamed into place together, and a signal then comes after the last one.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    unsigned long long previous_[16]{};  // the signal mask before, as the platform keeps it
};

}  // namespace tessor
