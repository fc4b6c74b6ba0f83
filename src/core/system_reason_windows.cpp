/*
 * Words a saved error code by its source: a Windows code goes through FormatMessageW and is
 * converted to UTF-8, an errno value goes to strerror.
 */
#include "core/system_reason.hpp"

#include <cstring>
#include <windows.h>

namespace tessor {
namespace {

// FormatMessage's text in UTF-8, its line end and full stop taken off.
std::string system_text(int code) {
    wchar_t* text = nullptr;
    // No arguments are passed, so inserts such as %1 must stay as plain text. Windows allocates
    // the buffer, which LocalFree must release once copied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "error " + std::to_string(code);
    std::wstring wide(text, length);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' ||
                             wide.back() == L' ')) {
        wide.pop_back();
    }
    // This call only measures; the explicit length keeps a terminator out of the count. A text
    // trimmed to nothing yields 0 and falls back to the number, as in "error 5".
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "error " + std::to_string(code);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), result.data(),
                        bytes, nullptr, nullptr);
    return result;
}

}  // namespace

SystemReason last_system_reason() {
    // Call this straight after the failure, since later Windows calls on the thread may overwrite
    // the code.
    return {SystemReason::Source::system, static_cast<int>(GetLastError())};
}

std::string reason_text(const SystemReason& reason) {
    if (!reason.known()) return {};
    if (reason.source == SystemReason::Source::system) return system_text(reason.code);
    return std::strerror(reason.code);
}

}  // namespace tessor
