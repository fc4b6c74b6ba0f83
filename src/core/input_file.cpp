#include "core/input_file.hpp"

#include "core/file_system.hpp"
#include "core/mapped_input.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace tessor {
namespace {

constexpr std::size_t map_threshold = std::size_t{16} << 10;

// A 64-bit digest of a file's bytes, fed in pieces of any size. Not for files
// made to collide: it tells an editor's change from none, as the file's times
// do where they are fine enough.
class Digest {
public:
    void add(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) {
            hash_ = (hash_ ^ byte) * 0x100000001B3ULL;
        }
        length_ += bytes.size();
    }
    [[nodiscard]] std::uint64_t value() const {
        std::uint64_t mixed = hash_ ^ (length_ * 0x9E3779B97F4A7C15ULL);
        mixed ^= mixed >> 33;
        mixed *= 0xFF51AFD7ED558CCDULL;
        return mixed ^ (mixed >> 33);
    }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ULL;
    std::uint64_t length_ = 0;
};

ReadReason system_said() {
    return {ReadReason::Kind::system, c_library_reason()};
}

// The file `name` names now, read again in pieces: its digest, when it is the
// file that was opened (the same stamp before and after) and reads to its end.
std::optional<std::uint64_t> digest_of_file_now(const InputSnapshot& snapshot) {
    const InputFile file(open_file(snapshot.path, "rb"));
    if (!file || stamp_of_open_file(file.get()) != snapshot.opened) return std::nullopt;
    Digest digest;
    std::vector<std::uint8_t> piece(std::size_t{64} << 10);
    std::size_t read = 0;
    while ((read = std::fread(piece.data(), 1, piece.size(), file.get())) > 0)
        digest.add({piece.data(), read});
    if (std::ferror(file.get()) != 0 || stamp_of_open_file(file.get()) != snapshot.opened) {
        return std::nullopt;
    }
    return digest.value();
}

}  // namespace

OpenResult open_input(const std::string& path) {
    // Opening a FIFO would block until some writer appears, and a directory has
    // no bytes to convert; refuse both before opening.
    std::error_code status_error;
    const auto status = std::filesystem::status(file_system_path(path), status_error);
    if (!status_error && std::filesystem::is_directory(status)) {
        return {nullptr,
                OpenError::cannot_read,
                {},
                {ReadReason::Kind::system, c_library_reason(EISDIR)}};
    }
    if (!status_error && (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status))) {
        return {nullptr, OpenError::cannot_read, {}, {ReadReason::Kind::not_a_file, {}}};
    }
    errno = 0;
    InputFile file(open_file(path, "rb"));
    if (!file) return {nullptr, OpenError::cannot_open, {}, system_said()};
    OpenResult opened{nullptr, std::nullopt, {}, {}};
    // Leased before it is stamped: a writer coming in between is caught by one or the other.
    LeaseResult leased = lease_against_writers(file.get(), opened.snapshot.changed);
    opened.snapshot.lease = std::move(leased.lease);
    opened.snapshot.writer_open = leased.writer_open;
    // Without a stamp the end of the run could not tell a changed file from an unchanged one.
    errno = 0;
    const std::optional<FileStamp> stamp = stamp_of_open_file(file.get());
    if (!stamp) return {nullptr, OpenError::cannot_read, {}, system_said()};
    opened.file = std::move(file);
    opened.snapshot.path = path;
    opened.snapshot.opened = *stamp;
    return opened;
}

std::optional<ByteBuffer> read_whole_file(InputFile file, InputSnapshot& snapshot) {
    const auto failed = [&snapshot](ReadReason reason) -> std::optional<ByteBuffer> {
        snapshot.read_failure = reason;
        return std::nullopt;
    };
    errno = 0;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return failed(system_said());
    const long end = std::ftell(file.get());
    if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return failed(system_said());

    const auto size = static_cast<std::size_t>(end);
    // Small files are cheaper to read than to map. A file a writer has open is
    // read, so that the bytes converted are the bytes the digest is of.
    if (size >= map_threshold && !snapshot.writer_open) {
        ByteBuffer mapped = map_input_bytes(file.get(), size, snapshot.changed);
        if (mapped.data) return mapped;
    }

    ByteBuffer bytes = allocate_bytes(size);
    if (!bytes.data) return failed({ReadReason::Kind::system, c_library_reason(ENOMEM)});
    errno = 0;
    if (std::fread(bytes.data.get(), 1, bytes.size, file.get()) != bytes.size) {
        // Cut short since it was sized, unless the system says otherwise.
        if (std::ferror(file.get()) == 0) return failed({ReadReason::Kind::changed, {}});
        return failed(system_said());
    }
    // A file that grew after it was sized would be converted only in part.
    if (std::fgetc(file.get()) != EOF) return failed({ReadReason::Kind::changed, {}});
    if (snapshot.writer_open) {
        Digest digest;
        digest.add(bytes.view());
        snapshot.digest = digest.value();
    }
    return bytes;
}

bool input_unchanged(const InputSnapshot& snapshot) {
    if (snapshot.lease) end_lease(*snapshot.lease);
    if (snapshot.changed && snapshot.changed->happened.load()) return false;
    // By name: a file renamed over the input, or removed and made again, is
    // another file, and outputs of the old one would look newer than the new one.
    const std::optional<FileStamp> now = stamp_of_path(snapshot.path);
    if (!now || *now != snapshot.opened) return false;
    // A writer had it open: its bytes may have changed within the times' resolution.
    return !snapshot.writer_open ||
           (snapshot.digest && digest_of_file_now(snapshot) == snapshot.digest);
}

}  // namespace tessor
