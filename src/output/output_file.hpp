// Writing a run's output files: the formatters render into a ByteSink, and
// this layer turns the sinks into checked files that never replace the input,
// never stay behind half-written, and replace the old outputs together.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessor {

// Takes the next bytes of an output; false when they could not be stored.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Renders a whole output into the sink; false as soon as the sink fails.
using Renderer = std::function<bool(const ByteSink&)>;

enum class OutputError {
    cannot_create,          // could not be created, written, closed or put in place
    would_overwrite_input,  // the output path names the input file itself
};

struct PlannedFile {
    std::string path;
    Renderer render;
};

// Writes every file, in order, to a new temporary file beside it (a short
// name of its own, whatever the output is called), and checks each path
// against the input before its temporary is made. Only when all are written
// and closed, and no final path is a directory or the input, are they renamed
// over the old files, one after the other with signals held back. On any
// failure, or when the run is interrupted before the renames, every temporary
// is removed and every old output stays as it was.
std::optional<OutputError> write_files(const std::vector<PlannedFile>& files,
                                       const std::string& input_path);

// The temporary's name for an output at `path`: in the same directory, at
// most 32 bytes after it, `attempt` telling apart names already in use.
std::string temporary_name_for(const std::string& path, std::uint64_t attempt);

}  // namespace tessor
