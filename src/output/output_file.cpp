#include "output/output_file.hpp"

#include "core/file_system.hpp"
#include "core/interrupt_guard.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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

bool is_directory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(file_system_path(path), error) && !error;
}

// A new file beside `path`, under a name that nothing has yet, guarded so that
// an interrupted run removes it.
std::FILE* create_temporary_beside(const std::string& path, std::string& name) {
    const auto start =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name_for(path, start + attempt);
        if (std::FILE* file = create_guarded_file(name)) return file;
        // Anything but a name in use (no directory, no permission) fails every time.
        std::error_code error;
        if (!std::filesystem::exists(file_system_path(name), error)) return nullptr;
    }
    return nullptr;
}

// Renders one file into its temporary; false when anything failed.
bool write_temporary(const PlannedFile& planned, std::string& temporary) {
    std::FILE* file = create_temporary_beside(planned.path, temporary);
    if (file == nullptr) {
        temporary.clear();
        return false;
    }
    // The renderers hand over large pieces already; a stdio buffer would only
    // add a copy. Unbuffered output is an optimisation, so its result is moot.
    static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));
    const ByteSink to_file = [file](std::span<const std::uint8_t> bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    };
    const bool rendered = planned.render(to_file);
    // Some file systems report a failed write only when the file is closed.
    const bool closed = std::fclose(file) == 0;
    return rendered && closed;
}

// Removal is the best that can be done here; a failure to remove leaves
// nothing else to try.
void remove_all(const std::vector<std::string>& temporaries) {
    for (const std::string& temporary : temporaries) {
        if (!temporary.empty()) static_cast<void>(remove_file(temporary));
    }
    release_guarded_files();
}

}  // namespace

std::string temporary_name_for(const std::string& path, std::uint64_t attempt) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::string directory =
        separator == std::string::npos ? "" : path.substr(0, separator + 1);
    return directory + ".tessor-" + std::to_string(attempt % 1000000) + ".tmp";
}

std::optional<OutputError> write_files(const std::vector<PlannedFile>& files,
                                       const std::string& input_path) {
    std::vector<std::string> temporaries;
    for (const PlannedFile& planned : files) {
        if (names_same_file(planned.path, input_path)) {
            remove_all(temporaries);
            return OutputError::would_overwrite_input;
        }
        temporaries.emplace_back();
        if (!write_temporary(planned, temporaries.back())) {
            remove_all(temporaries);
            return OutputError::cannot_create;
        }
    }
    // Every final path once more, now that all are written: a directory in
    // the way, or the input, fails the run before anything is replaced.
    for (const PlannedFile& planned : files) {
        if (names_same_file(planned.path, input_path)) {
            remove_all(temporaries);
            return OutputError::would_overwrite_input;
        }
        if (is_directory(planned.path)) {
            remove_all(temporaries);
            return OutputError::cannot_create;
        }
    }
    const SignalHold hold;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!replace_file(temporaries[i], files[i].path)) {
            // The ones before are in place already; the rest are not replaced.
            remove_all(std::vector<std::string>(
                temporaries.begin() + static_cast<std::ptrdiff_t>(i), temporaries.end()));
            return OutputError::cannot_create;
        }
        temporaries[i].clear();
    }
    release_guarded_files();
    return std::nullopt;
}

}  // namespace tessor
