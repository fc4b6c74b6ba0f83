#include "core/run_identity.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

namespace tessor {

// Without a portable way to read another process's start, a process id in
// use is taken for the run that made the file: such files are kept, never
// removed while their run may live.
RunIdentity this_run() {
    static const RunIdentity run = [] {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        return RunIdentity{name_token(host), static_cast<std::uint64_t>(getpid()), 0};
    }();
    return run;
}

RunState state_of(const RunIdentity& run) {
    if (run.machine != this_run().machine) return RunState::unknown;
    const auto process = static_cast<pid_t>(run.process);
    if (process <= 0 || static_cast<std::uint64_t>(process) != run.process) return RunState::gone;
    if (kill(process, 0) != 0 && errno == ESRCH) return RunState::gone;
    return RunState::alive;
}

}  // namespace tessor
