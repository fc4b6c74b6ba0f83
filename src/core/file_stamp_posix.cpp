/*
 * Builds file stamps from the POSIX stat record, asked for through an open stream's descriptor or
 * through a name. Both ways fill the stamp in the same function, so that stamps from either can be
 * compared.
 */
#include "core/file_stamp.hpp"

#include <sys/stat.h>

namespace tessor {
namespace {

// Joins both parts into one number, so 2 seconds and 5 nanoseconds give 2,000,000,005. The seconds
// are widened first to keep the product in 64 bits.
std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 +
           static_cast<std::int64_t>(time.tv_nsec);
}

FileStamp stamp_from(const struct stat& status) {
    FileStamp stamp;
    stamp.volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.index = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
#if defined(__APPLE__)
    // Apple's stat record has other names for the same two times.
    stamp.written = nanoseconds(status.st_mtimespec);
    stamp.changed = nanoseconds(status.st_ctimespec);
#else
    stamp.written = nanoseconds(status.st_mtim);
    stamp.changed = nanoseconds(status.st_ctim);
#endif
    return stamp;
}

}  // namespace

std::optional<FileStamp> stamp_of_open_file(std::FILE* file) {
    struct stat status {};
    const int descriptor = fileno(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return std::nullopt;
    return stamp_from(status);
}

std::optional<FileStamp> stamp_of_path(const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) return std::nullopt;
    return stamp_from(status);
}

}  // namespace tessor
