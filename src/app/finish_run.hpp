// The last step of every run, a picture's or a scene's: its files written
// together (the depfile among them when asked), or with --print-outputs only
// their paths named.
#pragma once

#include "app/options.hpp"
#include "app/run.hpp"
#include "convert/product.hpp"
#include "output/output_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessor {

struct RunFiles {
    std::vector<PlannedFile> outputs;  // in the order they are written
    std::vector<std::string> read;     // every file the run read, as it named them
};

struct FinishedRun {
    std::optional<std::string> error;  // the whole message, when the run failed
    std::string warning;               // what standard error adds to it: the file and why
    std::string printed;               // --print-outputs: the paths, one a line
};

// `input_path`: the file no output may replace (the picture, or the scene file).
FinishedRun finish_run(RunFiles files, const RunOptions& options, const std::string& input_path);

// The outputs of a product converted from `input_path` (a picture or a map),
// named as the options say and finished as above; `read` is every file the
// run read. `outcome` holds the warnings so far; it is returned with the
// status and message.
RunOutcome write_product(const Product& product, const RunOptions& options,
                         const std::string& input_path, std::vector<std::string> read,
                         RunOutcome outcome);

}  // namespace tessor
