// Opening the input, reading it into memory in one piece, and telling at the
// end whether what was read is still the file: another program may rewrite,
// cut short or replace it while the conversion runs.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/file_stamp.hpp"
#include "core/input_change.hpp"
#include "core/write_lease.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace tessor {

struct FileCloser {
    // Reading is over when the file is closed, so the result tells nothing new.
    void operator()(std::FILE* file) const { static_cast<void>(std::fclose(file)); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

enum class OpenError {
    cannot_open,  // missing, no permission, ...
    cannot_read,  // exists but is no file whose bytes can be read in full
};

// The input as it was when opened, kept to the end of the run.
struct InputSnapshot {
    std::string path;
    FileStamp opened;
    // Set when a page of the mapped input vanished under the program, or a
    // writer opened the file while it was leased.
    std::shared_ptr<InputChange> changed = std::make_shared<InputChange>();
    std::shared_ptr<WriteLease> lease;  // null where none could be had
};

struct OpenResult {  // exactly one of file (with its snapshot) / error is meaningful
    InputFile file;
    std::optional<OpenError> error;
    InputSnapshot snapshot;
};

OpenResult open_input(const std::string& path);

// The whole file, or nothing when it cannot be sized, allocated or read in full.
// Closes the file in either case. A large file is mapped, and pages it loses
// later are recorded in `snapshot`.
std::optional<ByteBuffer> read_whole_file(InputFile file, const InputSnapshot& snapshot);

// True when the bytes read are the file's as it was opened: no page of them
// was lost, no writer opened the file while it was leased, and the path still
// names that file, of the same size, written and changed no later. Asked once,
// when the input's bytes have been read for the last time (after converting,
// before writing anything, or before reporting anything the bytes are blamed
// for); it ends the lease, since later writers can change nothing read. Without a lease (on
// Windows, or for another owner's file) two changes cannot be told from none: a writer already at
// work when the file was opened, and a change that keeps the size and falls within the file
// system's timestamp resolution of the opening.
bool input_unchanged(const InputSnapshot& snapshot);

}  // namespace tessor
