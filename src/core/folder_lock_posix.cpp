#include "core/folder_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tessor {

// flock on the folder opened for reading: a lock of the open folder, not of a
// path, given up when the descriptor closes or the process ends, even killed.
// A run holds it for the moment its renames take, so a longer wait means a
// holder that is no run at all (a shell's `flock DIR make` holding the very
// folder while it runs tessor): after folder_lock_patience the run goes on
// without the lock rather than wait for its own caller.
FolderLock::FolderLock(const std::string& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int descriptor = -1;
    do {
        descriptor = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return;
    handle_ = descriptor;
    auto pause = std::chrono::milliseconds(1);
    const auto give_up = std::chrono::steady_clock::now() + folder_lock_patience;
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        if (std::chrono::steady_clock::now() >= give_up) return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    held_ = true;
}

FolderLock::~FolderLock() {
    // Closing gives the lock up.
    if (handle_ >= 0) static_cast<void>(close(static_cast<int>(handle_)));
}

}  // namespace tessor
