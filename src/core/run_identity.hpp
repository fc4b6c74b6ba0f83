// Who a run is, written into the names of its temporary files, so that a later
// run can tell whether the one that made them still lives (and may yet rename
// them into place) or is gone (killed before it could remove them).
#pragma once

#include <cstdint>
#include <string_view>

namespace tessor {

struct RunIdentity {
    // The machine and, where the system says, its boot: two processes with
    // the same number on two machines sharing a folder are told apart.
    std::uint32_t machine = 0;
    std::uint64_t process = 0;  // the process id
    // When the process started, in the system's units; 0 where it cannot be
    // told. A process id used again by a later process has another.
    std::uint64_t started = 0;

    constexpr bool operator==(const RunIdentity&) const = default;
};

RunIdentity this_run();

// A short digest of a machine's name (FNV-1a), for RunIdentity::machine.
constexpr std::uint32_t name_token(std::string_view name) {
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

enum class RunState : unsigned char {
    alive,    // or cannot be told from alive
    gone,     // certainly ended
    unknown,  // another machine's, or a boot before this one
};

RunState state_of(const RunIdentity& run);

}  // namespace tessor
