#include "core/run_identity.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tessor {
namespace {

// A small file of /proc, whole; nullopt when it cannot be read. Read with
// the system's calls: a process that ends while its file is read makes the
// read fail (ESRCH), which a C++ stream would throw out of.
std::optional<std::string> read_proc_file(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t got = read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(file);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(file);
    return text;
}

// The host's name and the boot's random id: the start times below count
// from the boot, so they mean something only within it.
std::uint32_t machine_and_boot() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string boot_id = read_proc_file("/proc/sys/kernel/random/boot_id").value_or("");
    boot_id = boot_id.substr(0, boot_id.find('\n'));
    return name_token(std::string(host) + "/" + boot_id);
}

// The process's start, in clock ticks since the boot (the 22nd field of
// /proc/PID/stat, counted after the name in parentheses, which may hold
// anything); nullopt when there is no such process or it cannot be read.
std::optional<std::uint64_t> start_of(std::uint64_t process) {
    const std::optional<std::string> read =
        read_proc_file("/proc/" + std::to_string(process) + "/stat");
    if (!read) return std::nullopt;
    const std::string& text = *read;
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    // Field 3 (the state) comes first; the start time is field 22.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) return std::nullopt;
    }
    try {
        return std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

RunIdentity this_run() {
    static const RunIdentity run = [] {
        const auto process = static_cast<std::uint64_t>(getpid());
        return RunIdentity{machine_and_boot(), process, start_of(process).value_or(0)};
    }();
    return run;
}

RunState state_of(const RunIdentity& run) {
    if (run.machine != this_run().machine) return RunState::unknown;
    const auto process = static_cast<pid_t>(run.process);
    if (process <= 0 || static_cast<std::uint64_t>(process) != run.process) return RunState::gone;
    // Another user's process cannot be signalled but is alive all the same.
    if (kill(process, 0) != 0 && errno == ESRCH) return RunState::gone;
    const std::optional<std::uint64_t> started = start_of(run.process);
    if (!started) return kill(process, 0) != 0 && errno == ESRCH ? RunState::gone : RunState::alive;
    // The number is another process's now.
    if (run.started != 0 && *started != run.started) return RunState::gone;
    return RunState::alive;
}

}  // namespace tessor
