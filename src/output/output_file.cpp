#include "output/output_file.hpp"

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
    return std::filesystem::equivalent(std::filesystem::path(output_path),
                                       std::filesystem::path(input_path), error) &&
           !error;
}

}  // namespace

std::optional<OutputError> write_output_file(const std::string& path, const std::string& input_path,
                                             const Renderer& render) {
    if (names_same_file(path, input_path)) return OutputError::would_overwrite_input;

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return OutputError::cannot_create;
    // The renderers hand over large pieces already; a stdio buffer would only
    // add a copy. Unbuffered output is an optimisation, so its result is moot.
    static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));

    const ByteSink to_file = [file](std::span<const std::uint8_t> bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    };
    const bool rendered = render(to_file);
    // Buffered bytes reach the disk only on close, so its result counts too.
    const bool closed = std::fclose(file) == 0;
    if (rendered && closed) return std::nullopt;

    // Removal is the best that can be done here; a failure to remove leaves
    // nothing else to try.
    static_cast<void>(std::remove(path.c_str()));
    return OutputError::cannot_create;
}

}  // namespace tessor
