/*
 * Opens, creates, removes, replaces, links and inspects files by name, with one implementation for
 * Windows and one for POSIX systems. On Windows each name is first converted from UTF-8 to wide
 * characters, and a name that does not convert fails before any file is touched; elsewhere the
 * bytes go to the system as they are. Failure shows in the return value, and check_path also
 * carries the system's reason.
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
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessor {

#if defined(_WIN32)
namespace {

// An empty result for a name that is not valid UTF-8: it then names no file.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures, the second fills the string. The flag makes malformed UTF-8
    // fail instead of being replaced by substitute characters, which could name another file. The
    // length is passed explicitly, so no terminator is counted: the 6 bytes of "é.png" give 5
    // units.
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

// A name that does not convert gives an empty path here, as there is no null to return.
std::filesystem::path file_system_path(const std::string& name) {
    return std::filesystem::path(wide(name));
}

bool remove_file(const std::string& name) {
    const std::wstring wide_name = wide(name);
    return !wide_name.empty() && _wremove(wide_name.c_str()) == 0;
}

std::FILE* create_new_file(const std::string& name) {
    const std::wstring wide_name = wide(name);
    if (wide_name.empty()) return nullptr;
    // _O_EXCL makes the call fail if the name exists, so testing and creating are one step.
    // _O_BINARY keeps line feeds from being expanded.
    const int descriptor =
        _wopen(wide_name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) return nullptr;
    std::FILE* file = _fdopen(descriptor, "wb");
    // The stream takes over the descriptor only on success; otherwise it must be closed here or it
    // leaks.
    if (file == nullptr) _close(descriptor);
    return file;
}

bool replace_file(const std::string& from, const std::string& to) {
    const std::wstring wide_from = wide(from);
    const std::wstring wide_to = wide(to);
    if (wide_from.empty() || wide_to.empty()) {
        // An empty name reaches no system call, so without this the caller could read the error of
        // some earlier operation.
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // Without the flag an existing target would make the move fail. Copying is not allowed either,
    // so a move to another volume fails.
    return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool link_file(const std::string& existing, const std::string& to) {
    const std::wstring wide_existing = wide(existing);
    const std::wstring wide_to = wide(to);
    if (wide_existing.empty() || wide_to.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The system call takes the new name first, the reverse of this function's order. It fails if
    // `to` exists.
    return CreateHardLinkW(wide_to.c_str(), wide_existing.c_str(), nullptr) != 0;
}

PathCheck check_path(const std::string& name) {
    const std::wstring wide_name = wide(name);
    if (wide_name.empty()) {
        return {PathCheck::Kind::refused, {SystemReason::Source::system, ERROR_INVALID_NAME}};
    }
    const DWORD attributes = GetFileAttributesW(wide_name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Only a missing last part counts as nothing there; a missing folder on the way has
        // another code and is refused.
        const SystemReason reason = last_system_reason();
        if (reason.code == ERROR_FILE_NOT_FOUND) return {};
        return {PathCheck::Kind::refused, reason};
    }
    // A link to a folder is replaced itself, as a file.
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return {folder ? PathCheck::Kind::directory : PathCheck::Kind::not_directory, {}};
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

// O_EXCL refuses any existing name, even a dangling symbolic link. O_CLOEXEC keeps the descriptor
// from programs started later. Only an open interrupted by a signal is retried.
std::FILE* create_new_file(const std::string& name) {
    int descriptor = -1;
    do {
        // 0666 less the umask: what any newly created file gets.
        descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) static_cast<void>(close(descriptor));
    return file;
}

// An existing file at `to` is replaced in one step, so other programs see either the old or the
// new one. Both names must be on the same file system.
bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Unlike replace_file, this fails when `to` exists; on success both names refer to the same file.
bool link_file(const std::string& existing, const std::string& to) {
    return link(existing.c_str(), to.c_str()) == 0;
}

PathCheck check_path(const std::string& name) {
    struct stat status {};
    // lstat looks at a link itself, so a link to a folder is not reported as a directory, matching
    // the reparse point test on Windows.
    if (lstat(name.c_str(), &status) != 0) {
        // A name that is too long, or a folder on its way that is a file, is
        // refused here as the rename would refuse it.
        if (errno == ENOENT) return {};
        return {PathCheck::Kind::refused, last_system_reason()};
    }
    return {S_ISDIR(status.st_mode) ? PathCheck::Kind::directory : PathCheck::Kind::not_directory,
            {}};
}

#endif

}  // namespace tessor
