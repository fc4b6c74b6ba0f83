#include "core/folder_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessor {

// flock on the folder opened for reading: a lock of the open folder, not of a
// path, given up when the descriptor closes or the process ends, even killed.
FolderLock::FolderLock(const std::string& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int descriptor = -1;
    do {
        descriptor = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return;
    handle_ = descriptor;
    int locked = -1;
    do {
        locked = flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    held_ = locked == 0;
}

FolderLock::~FolderLock() {
    // Closing gives the lock up.
    if (handle_ >= 0) static_cast<void>(close(static_cast<int>(handle_)));
}

}  // namespace tessor
