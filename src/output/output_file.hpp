// Writing a run's output files: the formatters render into a ByteSink, and
// this layer turns the sinks into checked files that never replace the input,
// never stay behind half-written, and replace the old outputs together.
#pragma once

#include "core/file_system.hpp"
#include "core/run_identity.hpp"
#include "core/system_reason.hpp"

#include <cstdint>
#include <cstdio>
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

struct OutputFailure {
    OutputError error = OutputError::cannot_create;
    std::string path;     // the output's final path, never its temporary's
    SystemReason reason;  // what the system said, when it said anything
};

struct PlannedFile {
    std::string path;
    Renderer render;
};

// Every step write_files takes on the disk. The system's are the default;
// tests put a stand-in here to make one step fail or to watch the steps.
struct OutputDisk {
    std::function<std::FILE*(const std::string& name)> create;  // a new file, guarded
    // Stores bytes in a file `create` made; never handed an empty piece.
    std::function<bool(std::FILE* file, std::span<const std::uint8_t> bytes)> write;
    std::function<PathCheck(const std::string& name)> check;
    std::function<bool(const std::string& from, const std::string& to)> replace;
    std::function<bool(const std::string& existing, const std::string& to)> link;
};
const OutputDisk& system_disk();

// Writes every file, in order, to a new temporary file beside it (a short
// name of its own, whatever the output is called, that says which run made
// it), and checks each path against the input before its temporary is made.
// Only when all are written and closed does it take each output folder's
// lock, check every final path (not the input, not a directory, a name the
// system accepts), and rename the temporaries over the old files, one after
// the other with signals held back; an old output is kept under a second
// name meanwhile where the file system allows, so that a rename that still
// fails puts every old output back. On any failure, or when the run is
// interrupted before the renames, every temporary is removed and every old
// output stays as it was. Temporaries that runs no longer alive left in the
// folders are removed too.
// Every final path as it is now: a directory in the way, a name the system
// refuses or the input fails the run; write_files checks them once more, all
// temporaries written, before anything is replaced.
std::optional<OutputFailure> check_final_paths(const std::vector<PlannedFile>& files,
                                               const std::string& input_path,
                                               const OutputDisk& disk = system_disk());

std::optional<OutputFailure> write_files(const std::vector<PlannedFile>& files,
                                         const std::string& input_path,
                                         const OutputDisk& disk = system_disk());

// The temporary's name for an output at `path`: in the same directory, at
// most 80 bytes after it, naming the run `run`, `attempt` telling apart the
// run's own names.
std::string temporary_name_for(const std::string& path, const RunIdentity& run,
                               std::uint64_t attempt);

// The run a temporary's file name (without its folder) says made it; nullopt
// for a name that is no temporary of tessor's or one that names no run (as
// an older tessor named them).
struct TemporaryName {
    bool temporary = false;
    std::optional<RunIdentity> run;
};
TemporaryName parse_temporary_name(const std::string& file_name);

}  // namespace tessor
