// Writing one output file: the formatters render into a ByteSink, and this
// layer turns the sink into a checked file that never replaces the input and
// never stays behind half-written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tessor {

// Takes the next bytes of an output; false when they could not be stored.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Renders a whole output into the sink; false as soon as the sink fails.
using Renderer = std::function<bool(const ByteSink&)>;

enum class OutputError {
    cannot_create,          // could not be created, written or closed
    would_overwrite_input,  // the output path names the input file itself
};

// Fills `path` from `render`: written to a new file beside it, then renamed
// over it once written and closed, so that an old output stays as it was
// until the complete new one replaces it. On failure, or when the run is
// interrupted, the new file is removed and the old output is untouched.
std::optional<OutputError> write_output_file(const std::string& path, const std::string& input_path,
                                             const Renderer& render);

}  // namespace tessor
