#include "core/file_system.hpp"

#if defined(_WIN32)
#include <cwchar>
#include <windows.h>
#endif

namespace tessor {

#if defined(_WIN32)
namespace {

// An empty result for a name that is not valid UTF-8: it then names no file.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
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
    return std::filesystem::path(wide(name));
}

bool remove_file(const std::string& name) {
    const std::wstring wide_name = wide(name);
    return !wide_name.empty() && _wremove(wide_name.c_str()) == 0;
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

#endif

}  // namespace tessor
