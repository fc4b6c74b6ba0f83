/*
 * Builds file stamps from two queries on a Windows handle, which comes from an open stream or is
 * opened briefly by name. Both ways share one function, so their stamps can be compared.
 */
#include "core/file_stamp.hpp"
#include "core/file_system.hpp"

#include <io.h>
#include <windows.h>

namespace tessor {
namespace {

std::uint64_t joined(DWORD high, DWORD low) {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low
    // 5 give 4,294,967,301.
    return (std::uint64_t{high} << 32) | low;
}

std::optional<FileStamp> stamp_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO times{};
    // Of the two queries only the second knows the change time, and only the first the volume and
    // index. If either fails there is no stamp, rather than one half filled.
    if (GetFileInformationByHandle(handle, &information) == 0 ||
        GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) == 0) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.volume = information.dwVolumeSerialNumber;
    stamp.index = joined(information.nFileIndexHigh, information.nFileIndexLow);
    stamp.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
    stamp.written = times.LastWriteTime.QuadPart;
    stamp.changed = times.ChangeTime.QuadPart;
    return stamp;
}

}  // namespace

std::optional<FileStamp> stamp_of_open_file(std::FILE* file) {
    const int descriptor = _fileno(file);
    if (descriptor < 0) return std::nullopt;
    // This handle still belongs to the stream, so it is not closed here.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return stamp_of_handle(handle);
}

std::optional<FileStamp> stamp_of_path(const std::string& name) {
    // Attributes only, sharing everything: asking must not get in the way of
    // a program that is writing the file.
    const HANDLE handle = CreateFileW(file_system_path(name).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileStamp> stamp = stamp_of_handle(handle);
    // Opened by this function, so closed whether or not the stamp could be had.
    static_cast<void>(CloseHandle(handle));
    return stamp;
}

}  // namespace tessor
