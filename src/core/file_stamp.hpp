// What the system says about a file that changes whenever its bytes do: which
// file it is, how long, and when it was last written or changed. Two equal
// stamps taken before and after reading mean the bytes read are the file's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tessor {

struct FileStamp {
    std::uint64_t volume = 0;  // the device or volume holding the file
    std::uint64_t index = 0;   // the file's number there: a file renamed over it has another
    std::uint64_t size = 0;
    // In the system's own units. The change time moves also when the write time
    // is set back by hand, as copying tools do to keep a file's date.
    std::int64_t written = 0;
    std::int64_t changed = 0;

    constexpr bool operator==(const FileStamp&) const = default;
};

// The stamp of an open file; nullopt when the system cannot say.
std::optional<FileStamp> stamp_of_open_file(std::FILE* file);

// The stamp of the file `name` names now (following links); nullopt when no
// file has that name any more or the system cannot say.
std::optional<FileStamp> stamp_of_path(const std::string& name);

}  // namespace tessor
