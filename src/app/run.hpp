// One conversion run, from the argument vector to an exit status.
#pragma once

#include <span>
#include <string>

namespace tessor {

struct RunOutcome {
    int exit_status = 0;
    std::string message;   // what the entry prints on standard output; may be empty
    std::string warnings;  // what it prints on standard error first; may be empty
};

// `arguments` is the whole argument vector, program name first.
RunOutcome run_tessor(std::span<const char* const> arguments);

}  // namespace tessor
