/*
 * Implements the same file operations twice, for Windows on wide-character names and for POSIX on
 * the bytes as given. On Windows each name first goes through one conversion whose empty result
 * means failure; opening, creating, removing and replacing then give up before they touch the file
 * system.
 */
#include "core/file_system.hpp"

#if defined(_WIN32)
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessor {

#if defined(_WIN32)
namespace {

// An empty result for a name that is not valid UTF-8: it then names no file.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures and the second fills the string. As the byte count is passed,
    // the length includes no terminating null: a name of six bytes with one two-byte letter gives
    // 5 units.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        result.data(), length);
    return result;
}

}  // namespace

std::FILE* open_file(const std::string& name, const char* mode) {
    const std::wstring wide_name = wide(name);
    if (wide_name.empty()) return nullptr;
    return _wfopen(wide_name.c_str(), wide(mode).c_str());
}

std::filesystem::path file_system_path(const std::string& name) {
    // A name that cannot be converted becomes an empty path here, not an error.
    return std::filesystem::path(wide(name));
}

bool remove_file(const std::string& name) {
    const std::wstring wide_name = wide(name);
    return !wide_name.empty() && _wremove(wide_name.c_str()) == 0;
}

std::FILE* create_new_file(const std::string& name) {
    const std::wstring wide_name = wide(name);
    if (wide_name.empty()) return nullptr;
    // With _O_EXCL the test for an existing file and the creation are one step, so no other
    // program can slip a file in between.
    const int descriptor =
        _wopen(wide_name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) return nullptr;
    std::FILE* file = _fdopen(descriptor, "wb");
    // The stream takes over the descriptor only when it is made; otherwise it has to be closed
    // here or it leaks.
    if (file == nullptr) _close(descriptor);
    return file;
}

bool replace_file(const std::string& from, const std::string& to) {
    const std::wstring wide_from = wide(from);
    const std::wstring wide_to = wide(to);
    // Without the flag the move would fail whenever the target exists.
    return !wide_from.empty() && !wide_to.empty() &&
           MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

#else

std::FILE* open_file(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

std::filesystem::path file_system_path(const std::string& name) {
    return std::filesystem::path(name);
}

bool remove_file(const std::string& name) {
    return std::remove(name.c_str()) == 0;
}

std::FILE* create_new_file(const std::string& name) {
    int descriptor = -1;
    // Only an open interrupted by a signal is tried again; other failures, such as an existing
    // file, end the loop.
    do {
        // 0666 less the umask: what any newly created file gets.
        descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) static_cast<void>(close(descriptor));
    return file;
}

bool replace_file(const std::string& from, const std::string& to) {
    // POSIX rename replaces an existing target by itself, but fails between two file systems.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

#endif

}  // namespace tessor
