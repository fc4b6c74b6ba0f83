#include "output/output_file.hpp"

#include "core/folder_lock.hpp"
#include "core/interrupt_guard.hpp"
#include "output/output_file_temporaries.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tessor {
namespace {

// However the two paths are spelled (links, "./", case on some systems), the
// file system decides whether they are one file. A missing output is no clash.
bool names_same_file(const std::string& output_path, const std::string& input_path) {
    std::error_code error;
    return std::filesystem::equivalent(file_system_path(output_path), file_system_path(input_path),
                                       error) &&
           !error;
}

std::string folder_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

OutputFailure cannot_create(const std::string& path, SystemReason reason) {
    return {OutputError::cannot_create, path, reason};
}

// The run's temporaries and the old outputs' second names, removed when it
// ends unless they were renamed into place. The same name is never taken twice.
class Temporaries {
public:
    explicit Temporaries(const OutputDisk& disk) : disk_(disk) {}
    ~Temporaries() { remove_all(); }
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;

    // A new file beside `path`, under a name that nothing has yet; its name
    // is the last of names().
    std::FILE* create_beside(const std::string& path) {
        for (int tries = 0; tries < 100; ++tries) {
            const std::string name = temporary_name_for(path, this_run(), next_++);
            if (std::FILE* file = disk_.create(name)) {
                names_.push_back(name);
                return file;
            }
            // Anything but a name in use (no directory, no permission) fails every time.
            if (errno != EEXIST) return nullptr;
        }
        return nullptr;
    }

    // A second name for the old output at `path`, so that it can be put back;
    // empty where there is none (no old output, or no hard links there).
    std::string keep_old(const std::string& path) {
        std::string name = temporary_name_for(path, this_run(), next_++);
        if (!disk_.link(path, name)) return {};
        names_.push_back(name);
        return name;
    }

    // Removal is the best that can be done here; a failure to remove leaves
    // nothing else to try.
    void remove_all() {
        for (std::string& name : names_) {
            if (!name.empty()) static_cast<void>(remove_file(name));
            name.clear();
        }
        release_guarded_files();
    }

    std::string& last() { return names_.back(); }
    // Renamed away: nothing of that name is left to remove.
    void forget(const std::string& name) {
        std::replace(names_.begin(), names_.end(), name, std::string());
    }

private:
    const OutputDisk& disk_;
    std::vector<std::string> names_;
    std::uint64_t next_ = 0;
};

// Renders one file into its temporary; the failure when anything failed.
std::optional<OutputFailure> write_temporary(const PlannedFile& planned, Temporaries& temporaries,
                                             const OutputDisk& disk, std::string& temporary) {
    std::FILE* file = temporaries.create_beside(planned.path);
    if (file == nullptr) return cannot_create(planned.path, c_library_reason());
    temporary = temporaries.last();
    // The renderers hand over large pieces already; a stdio buffer would only
    // add a copy. Unbuffered output is an optimisation, so its result is moot.
    static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));
    SystemReason reason;
    const ByteSink to_file = [file, &disk, &reason](std::span<const std::uint8_t> bytes) {
        // An empty piece (an empty table) has no bytes, and maybe no address either.
        if (bytes.empty()) return true;
        errno = 0;
        if (disk.write(file, bytes)) return true;
        reason = c_library_reason();
        return false;
    };
    const bool rendered = planned.render(to_file);
    errno = 0;
    // Some file systems report a failed write only when the file is closed.
    const bool closed = std::fclose(file) == 0;
    if (!closed && !reason.known()) reason = c_library_reason();
    if (rendered && closed) return std::nullopt;
    return cannot_create(planned.path, reason);
}

// Renames the temporaries into place. When a rename fails, the outputs
// already replaced get their old files back (or go, where there was none).
std::optional<OutputFailure> commit(const std::vector<PlannedFile>& files,
                                    std::vector<std::string>& written, Temporaries& temporaries,
                                    const OutputDisk& disk) {
    std::vector<std::string> kept(files.size());
    std::vector<bool> existed(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        existed[i] = disk.check(files[i].path).kind != PathCheck::Kind::absent;
        if (existed[i]) kept[i] = temporaries.keep_old(files[i].path);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (disk.replace(written[i], files[i].path)) {
            temporaries.forget(written[i]);
            continue;
        }
        const SystemReason reason = last_system_reason();
        for (std::size_t back = 0; back < i; ++back) {
            if (!kept[back].empty() && disk.replace(kept[back], files[back].path)) {
                temporaries.forget(kept[back]);
            } else if (!existed[back]) {
                static_cast<void>(remove_file(files[back].path));
            }
        }
        return cannot_create(files[i].path, reason);
    }
    return std::nullopt;
}

std::vector<std::string> folders_of(const std::vector<PlannedFile>& files) {
    std::vector<std::string> folders;
    folders.reserve(files.size());
    for (const PlannedFile& planned : files)
        folders.push_back(folder_of(planned.path));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

}  // namespace

std::optional<OutputFailure> check_final_paths(const std::vector<PlannedFile>& files,
                                               const std::string& input_path,
                                               const OutputDisk& disk) {
    for (const PlannedFile& planned : files) {
        if (names_same_file(planned.path, input_path)) {
            return OutputFailure{OutputError::would_overwrite_input, planned.path, {}};
        }
        const PathCheck check = disk.check(planned.path);
        if (check.kind == PathCheck::Kind::directory) {
            return cannot_create(planned.path, c_library_reason(EISDIR));
        }
        if (check.kind == PathCheck::Kind::refused)
            return cannot_create(planned.path, check.reason);
    }
    return std::nullopt;
}

const OutputDisk& system_disk() {
    static const OutputDisk disk{create_guarded_file,
                                 [](std::FILE* file, std::span<const std::uint8_t> bytes) {
                                     return std::fwrite(bytes.data(), 1, bytes.size(), file) ==
                                            bytes.size();
                                 },
                                 check_path, replace_file, link_file};
    return disk;
}

std::optional<OutputFailure> write_files(const std::vector<PlannedFile>& files,
                                         const std::string& input_path, const OutputDisk& disk) {
    const std::vector<std::string> folders = folders_of(files);
    for (const std::string& folder : folders)
        remove_stale_temporaries(folder);
    Temporaries temporaries(disk);
    std::vector<std::string> written(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (names_same_file(files[i].path, input_path)) {
            return OutputFailure{OutputError::would_overwrite_input, files[i].path, {}};
        }
        if (auto failure = write_temporary(files[i], temporaries, disk, written[i])) return failure;
    }
    // In the order of their names, so that two runs never wait on each other.
    std::vector<std::unique_ptr<FolderLock>> locks;
    locks.reserve(folders.size());
    for (const std::string& folder : folders)
        locks.push_back(std::make_unique<FolderLock>(folder));
    if (auto failure = check_final_paths(files, input_path, disk)) return failure;
    const SignalHold hold;
    std::optional<OutputFailure> failure = commit(files, written, temporaries, disk);
    // Before the signals come: the old outputs' second names and what was not
    // renamed go, and the names in place are outputs now, not temporaries.
    temporaries.remove_all();
    return failure;
}

}  // namespace tessor
