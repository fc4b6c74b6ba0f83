// The temporaries' names, and the removal of those that runs no longer alive
// left behind (a run killed outright cannot remove its own).
#include "output/output_file_temporaries.hpp"

#include "core/file_system.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tessor {
namespace {

constexpr std::string_view prefix = ".tessor-";
constexpr std::string_view suffix = ".tmp";

// A temporary whose run cannot be asked (another machine's, a boot before
// this one, an older tessor's) is left a day: no run writes one for so long.
constexpr auto unknown_owner_age = std::chrono::hours(24);

std::string hex(std::uint64_t value) {
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return {digits, end};
}

std::optional<std::uint64_t> number(std::string_view text, int base) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

bool unknown_owner_is_old(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    return !error && std::filesystem::file_time_type::clock::now() - written > unknown_owner_age;
}

// The entry's name in UTF-8; empty for one that has no such form (only a
// name that is not a temporary's can lack it).
std::string file_name_of(const std::filesystem::path& path) {
    try {
        const std::u8string name = path.filename().u8string();
        return {name.begin(), name.end()};
    } catch (...) {
        return {};
    }
}

}  // namespace

std::string temporary_name_for(const std::string& path, const RunIdentity& run,
                               std::uint64_t attempt) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string directory =
        separator == std::string::npos ? "" : path.substr(0, separator + 1);
    return directory + std::string(prefix) + hex(run.machine) + "-" + hex(run.process) + "-" +
           hex(run.started) + "-" + hex(attempt) + std::string(suffix);
}

TemporaryName parse_temporary_name(const std::string& file_name) {
    const std::string_view name(file_name);
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return {};
    std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // An older tessor's names hold a single decimal number and no run.
    if (number(rest, 10)) return {true, std::nullopt};
    // Four hexadecimal numbers: the machine, the process, its start, the attempt.
    std::uint64_t fields[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t dash = rest.find('-');
        if ((dash == std::string_view::npos) != (i == 3)) return {};
        const std::optional<std::uint64_t> field = number(rest.substr(0, dash), 16);
        if (!field) return {};
        fields[i] = *field;
        rest = i == 3 ? std::string_view() : rest.substr(dash + 1);
    }
    if (fields[0] > 0xFFFFFFFFU) return {};
    return {true, RunIdentity{static_cast<std::uint32_t>(fields[0]), fields[1], fields[2]}};
}

void remove_stale_temporaries(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path where = file_system_path(folder.empty() ? "." : folder);
    const RunIdentity self = this_run();
    for (std::filesystem::directory_iterator entries(where, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const TemporaryName name = parse_temporary_name(file_name_of(entry.path()));
        if (!name.temporary || (name.run && *name.run == self)) continue;
        const RunState state = name.run ? state_of(*name.run) : RunState::unknown;
        if (state == RunState::alive) continue;
        if (state == RunState::unknown && !unknown_owner_is_old(entry.path())) continue;
        // Another run may have removed it first, or the folder may not allow it.
        std::error_code ignored;
        static_cast<void>(std::filesystem::remove(entry.path(), ignored));
    }
}

}  // namespace tessor
