#include "core/run_identity.hpp"

#include <string>
#include <windows.h>

namespace tessor {
namespace {

std::uint32_t machine() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &length) == 0) length = 0;
    std::uint32_t hash = 2166136261U;
    for (DWORD i = 0; i < length; ++i) {
        hash ^= static_cast<std::uint32_t>(name[i]);
        hash *= 16777619U;
    }
    return hash;
}

// The creation time of the process, as a count of 100 ns since 1601: a time
// of the wall clock, so it tells processes apart across boots too.
std::uint64_t creation_of(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) == 0) return 0;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

RunIdentity this_run() {
    static const RunIdentity run{machine(), GetCurrentProcessId(),
                                 creation_of(GetCurrentProcess())};
    return run;
}

RunState state_of(const RunIdentity& run) {
    if (run.machine != this_run().machine) return RunState::unknown;
    if (run.process > 0xFFFFFFFFULL) return RunState::gone;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(run.process));
    if (process == nullptr) {
        // No such process; one that cannot be opened (another user's) lives.
        return GetLastError() == ERROR_INVALID_PARAMETER ? RunState::gone : RunState::alive;
    }
    DWORD exit_code = 0;
    const bool running = GetExitCodeProcess(process, &exit_code) != 0 && exit_code == STILL_ACTIVE;
    const std::uint64_t created = creation_of(process);
    CloseHandle(process);
    if (!running) return RunState::gone;
    if (run.started != 0 && created != 0 && created != run.started) return RunState::gone;
    return RunState::alive;
}

}  // namespace tessor
