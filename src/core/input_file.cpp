#include "core/input_file.hpp"

#include "core/file_system.hpp"
#include "core/mapped_input.hpp"

#include <filesystem>
#include <system_error>

namespace tessor {
namespace {

constexpr std::size_t map_threshold = std::size_t{16} << 10;

}  // namespace

OpenResult open_input(const std::string& path) {
    // Opening a FIFO would block until some writer appears, and a directory has
    // no bytes to convert; refuse both before opening.
    std::error_code status_error;
    const auto status = std::filesystem::status(file_system_path(path), status_error);
    if (!status_error && (std::filesystem::is_directory(status) ||
                          std::filesystem::is_fifo(status) || std::filesystem::is_socket(status))) {
        return {nullptr, OpenError::cannot_read, {}};
    }
    InputFile file(open_file(path, "rb"));
    if (!file) return {nullptr, OpenError::cannot_open, {}};
    OpenResult opened{nullptr, std::nullopt, {}};
    // Leased before it is stamped: a writer coming in between is caught by one or the other.
    opened.snapshot.lease = lease_against_writers(file.get(), opened.snapshot.changed);
    // Without a stamp the end of the run could not tell a changed file from an unchanged one.
    const std::optional<FileStamp> stamp = stamp_of_open_file(file.get());
    if (!stamp) return {nullptr, OpenError::cannot_read, {}};
    opened.file = std::move(file);
    opened.snapshot.path = path;
    opened.snapshot.opened = *stamp;
    return opened;
}

std::optional<ByteBuffer> read_whole_file(InputFile file, const InputSnapshot& snapshot) {
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(file.get());
    if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;

    const auto size = static_cast<std::size_t>(end);
    // Small files are cheaper to read than to map.
    if (size >= map_threshold) {
        ByteBuffer mapped = map_input_bytes(file.get(), size, snapshot.changed);
        if (mapped.data) return mapped;
    }

    ByteBuffer bytes = allocate_bytes(size);
    if (!bytes.data) return std::nullopt;
    if (std::fread(bytes.data.get(), 1, bytes.size, file.get()) != bytes.size) return std::nullopt;
    // A file that grew after it was sized would be converted only in part.
    if (std::fgetc(file.get()) != EOF) return std::nullopt;
    return bytes;
}

bool input_unchanged(const InputSnapshot& snapshot) {
    if (snapshot.lease) end_lease(*snapshot.lease);
    if (snapshot.changed && snapshot.changed->happened.load()) return false;
    // By name: a file renamed over the input, or removed and made again, is
    // another file, and outputs of the old one would look newer than the new one.
    const std::optional<FileStamp> now = stamp_of_path(snapshot.path);
    return now && *now == snapshot.opened;
}

}  // namespace tessor
