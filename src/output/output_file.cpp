#include "output/output_file.hpp"

#include "core/file_system.hpp"
#include "core/interrupt_guard.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tessor {
namespace {

// However the two paths are spelled (links, "./", case on some systems), the
// file system decides whether they are one file. A missing output is no clash.
bool names_same_file(const std::string& output_path, const std::string& input_path) {
    std::error_code error;
    return std::filesystem::equivalent(file_system_path(output_path), file_system_path(input_path),
                                       error) &&
           !error;
}

// A new file beside `path`, under a name that nothing has yet, guarded so that
// an interrupted run removes it: the output is written there and renamed over
// `path` only once complete, so the old output stays whole until the new one
// replaces it.
std::FILE* create_temporary_beside(const std::string& path, std::string& name) {
    const auto start =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
        name = path + ".tmp-" + std::to_string((start + attempt) % 1000000);
        if (std::FILE* file = create_guarded_file(name)) return file;
        // Anything but a name in use (no directory, no permission) fails every time.
        std::error_code error;
        if (!std::filesystem::exists(file_system_path(name), error)) return nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<OutputError> write_output_file(const std::string& path, const std::string& input_path,
                                             const Renderer& render) {
    if (names_same_file(path, input_path)) return OutputError::would_overwrite_input;

    std::string temporary;
    std::FILE* file = create_temporary_beside(path, temporary);
    if (file == nullptr) return OutputError::cannot_create;
    // The renderers hand over large pieces already; a stdio buffer would only
    // add a copy. Unbuffered output is an optimisation, so its result is moot.
    static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));

    const ByteSink to_file = [file](std::span<const std::uint8_t> bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    };
    const bool rendered = render(to_file);
    // Some file systems report a failed write only when the file is closed.
    const bool closed = std::fclose(file) == 0;
    const bool replaced = rendered && closed && replace_file(temporary, path);
    if (!replaced) {
        // Removal is the best that can be done here; a failure to remove
        // leaves nothing else to try.
        static_cast<void>(remove_file(temporary));
    }
    release_guarded_file();
    if (replaced) return std::nullopt;
    return OutputError::cannot_create;
}

}  // namespace tessor
