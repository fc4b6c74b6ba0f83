#include "output/output_file.hpp"

#include "core/file_system.hpp"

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

}  // namespace

std::optional<OutputError> write_output_file(const std::string& path, const std::string& input_path,
                                             const Renderer& render) {
    if (names_same_file(path, input_path)) return OutputError::would_overwrite_input;

    std::FILE* file = open_file(path, "wb");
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
    if (rendered && closed) return std::nullopt;

    // Removal is the best that can be done here; a failure to remove leaves
    // nothing else to try.
    static_cast<void>(remove_file(path));
    return OutputError::cannot_create;
}

}  // namespace tessor
