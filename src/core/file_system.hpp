// File names at the edge of the platform. The program handles a file name as
// the bytes it was given: on POSIX systems exactly those bytes, on Windows the
// UTF-8 form of the wide-character name, converted back only here.
#pragma once

#include "core/system_reason.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace tessor {

// std::fopen with a byte-string name.
std::FILE* open_file(const std::string& name, const char* mode);

// The same name for the std::filesystem functions.
std::filesystem::path file_system_path(const std::string& name);

// std::remove with a byte-string name; false when nothing was removed.
bool remove_file(const std::string& name);

// Creates `name` for writing in binary mode, failing if anything of that name
// exists, with the permissions any new file gets (the umask applies).
std::FILE* create_new_file(const std::string& name);

// Renames `from` to `to` in one step, replacing a file `to` that exists: a
// reader sees the old file or the new one, never a mixture. On failure,
// last_system_reason() says why.
bool replace_file(const std::string& from, const std::string& to);

// A second name `to` for the file `existing` (a hard link); false where the
// file system has none, last_system_reason() then saying why.
bool link_file(const std::string& existing, const std::string& to);

// What a name stands for now, not following a link at its end: a file may
// be renamed over it only when it is absent or anything but a directory, and
// only when the system accepts the name at all (its length, the folders on
// its way).
struct PathCheck {
    enum class Kind : unsigned char { absent, not_directory, directory, refused };
    Kind kind = Kind::absent;
    SystemReason reason;  // for `refused`
};
PathCheck check_path(const std::string& name);

}  // namespace tessor
