// File names at the edge of the platform. The program handles a file name as
// the bytes it was given: on POSIX systems exactly those bytes, on Windows the
// UTF-8 form of the wide-character name, converted back only here.
#pragma once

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
// reader sees the old file or the new one, never a mixture.
bool replace_file(const std::string& from, const std::string& to);

}  // namespace tessor
