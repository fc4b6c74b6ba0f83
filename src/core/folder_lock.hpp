// Held while a run renames its outputs into a folder: another tessor run
// renaming into the same folder waits until this one is done, so the folder
// ends with one run's whole set, never a mixture of two. The lock is the
// system's, on the folder itself: it leaves no file of its own behind, and it
// goes with the process however that ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tessor {

// How long a run waits for the lock before it goes on without it.
constexpr std::chrono::seconds folder_lock_patience{10};

class FolderLock {
public:
    // Waits for the folder ("" for the current one), folder_lock_patience at
    // most. Where the system or the file system has no such lock, nothing is
    // held and nothing waits.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::intptr_t handle_ = -1;  // the system's, as its seam keeps it
    bool held_ = false;
};

}  // namespace tessor
