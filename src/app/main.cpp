// The tessor command: runs one conversion and reports it.
#include <cstdio>
#include <span>

#include "app/run.hpp"

int main(int argc, char** argv) {
    const tessor::RunOutcome outcome =
        tessor::run_tessor(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    // Messages go to standard output, as callers of this tool expect.
    if (!outcome.message.empty()) {
        std::fwrite(outcome.message.data(), 1, outcome.message.size(), stdout);
    }
    if (std::fflush(stdout) != 0) return 1;
    return outcome.exit_status;
}
