#include "core/file_system.hpp"
#include "core/folder_lock.hpp"

#include <chrono>
#include <cstdio>
#include <windows.h>

namespace tessor {

// A folder's handle cannot be locked as a file's range can, so the lock is a
// mutex named after the folder's identity (its volume and file number, however
// the path is spelled). The system releases it when the process ends, even
// killed, and a later waiter then gets it as abandoned, which is as good.
FolderLock::FolderLock(const std::string& folder) {
    const std::wstring name = file_system_path(folder.empty() ? "." : folder).wstring();
    HANDLE directory = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(directory, &information) != 0;
    CloseHandle(directory);
    if (!known) return;
    wchar_t mutex_name[96];
    static_cast<void>(std::swprintf(mutex_name, 96, L"Local\\tessor-folder-%08lx-%08lx%08lx",
                                    information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                    information.nFileIndexLow));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name);
    if (mutex == nullptr) return;
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    // As on other systems, a holder that keeps it far longer than renames take is no run.
    const DWORD waited = WaitForSingleObject(
        mutex,
        static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(folder_lock_patience).count()));
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

FolderLock::~FolderLock() {
    if (handle_ == -1) return;
    auto* mutex = reinterpret_cast<HANDLE>(handle_);
    if (held_) ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace tessor
