// Opening the input and reading it into memory in one piece.
#pragma once

#include "core/byte_buffer.hpp"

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

struct OpenResult {  // exactly one of file / error is meaningful
    InputFile file;
    std::optional<OpenError> error;
};

OpenResult open_input(const std::string& path);

// The whole file, or nothing when it cannot be sized, allocated or read in full.
// Closes the file in either case.
std::optional<ByteBuffer> read_whole_file(InputFile file);

}  // namespace tessor
