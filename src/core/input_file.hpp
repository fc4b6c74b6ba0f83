// Opening the input, reading it into memory in one piece, and telling at the
// end whether what was read is still the file: another program may rewrite,
// cut short or replace it while the conversion runs.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/file_stamp.hpp"
#include "core/input_change.hpp"
#include "core/system_reason.hpp"
#include "core/write_lease.hpp"

#include <cstdint>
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

// Why an input could not be read, for the line that explains "Can't read file".
struct ReadReason {
    enum class Kind : unsigned char {
        system,      // what `system` says (it may say nothing)
        not_a_file,  // a FIFO or a socket: no bytes of its own to convert
        changed,     // another program changed it while it was read
    };
    Kind kind = Kind::system;
    SystemReason system;
};

// The input as it was when opened, kept to the end of the run.
struct InputSnapshot {
    std::string path;
    FileStamp opened;
    // Set when a page of the mapped input vanished under the program, or a
    // writer opened the file while it was leased.
    std::shared_ptr<InputChange> changed = std::make_shared<InputChange>();
    std::shared_ptr<WriteLease> lease;  // null where none could be had
    // Another program had the file open for writing when it was opened: the
    // bytes read are then compared with the file's own at the end, by digest.
    bool writer_open = false;
    std::optional<std::uint64_t> digest;  // of the bytes read, when compared
    ReadReason read_failure;              // why read_whole_file failed, when it did
};

struct OpenResult {  // exactly one of file (with its snapshot) / error is meaningful
    InputFile file;
    std::optional<OpenError> error;
    InputSnapshot snapshot;
    ReadReason reason;  // for OpenError::cannot_read and cannot_open
};

OpenResult open_input(const std::string& path);

// The whole file, or nothing when it cannot be sized, allocated or read in full
// (`snapshot.read_failure` then says why). Closes the file in either case. A
// large file is mapped, unless a writer has it open, and pages it loses later
// are recorded in `snapshot`.
std::optional<ByteBuffer> read_whole_file(InputFile file, InputSnapshot& snapshot);

// True when the bytes read are the file's as it was opened: no page of them
// was lost, no writer opened the file while it was leased, and the path still
// names that file, of the same size, written and changed no later (and, when a
// writer had it open, holding the very bytes read). Asked once,
// when the input's bytes have been read for the last time (after converting,
// before writing anything, or before reporting anything the bytes are blamed
// for); it ends the lease, since later writers can change nothing read. Without a lease (on
// Windows, or for another owner's file) two changes cannot be told from none: a writer already at
// work when the file was opened, and a change that keeps the size and falls within the file
// system's timestamp resolution of the opening.
bool input_unchanged(const InputSnapshot& snapshot);

}  // namespace tessor
