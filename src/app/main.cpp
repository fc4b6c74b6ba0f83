// The tessor command: runs one conversion and reports it.
#include "app/run.hpp"

#include <cstdio>
#include <span>

int main(int argc, char** argv) {
    const tessor::RunOutcome outcome =
        tessor::run_tessor(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    // Messages go to standard output, as callers of this tool expect. A message
    // that cannot be delivered must not pass for success.
    const bool printed = std::fwrite(outcome.message.data(), 1, outcome.message.size(), stdout) ==
                             outcome.message.size() &&
                         std::fflush(stdout) == 0;
    return printed ? outcome.exit_status : 1;
}
