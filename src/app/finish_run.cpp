#include "app/finish_run.hpp"

#include "app/messages.hpp"
#include "output/depfile_writer.hpp"
#include "output/output_check.hpp"

#include <algorithm>

namespace tessor {
namespace {

FinishedRun failure(std::string message) {
    return {std::move(message), {}, {}};
}

FinishedRun failure(const OutputFailure& output, const std::string& input_path) {
    return {message_for(output, input_path), output_failure_line(output), {}};
}

// Whether a rule can name every file of the run.
bool rule_can_name(const RunFiles& files) {
    return std::all_of(files.outputs.begin(), files.outputs.end(),
                       [](const PlannedFile& output) { return make_rule_path(output.path); }) &&
           std::all_of(files.read.begin(), files.read.end(),
                       [](const std::string& read) { return make_rule_path(read); });
}

}  // namespace

FinishedRun finish_run(RunFiles files, const RunOptions& options, const std::string& input_path) {
    if (!options.depfile.empty()) {
        if (names_one_of(files.outputs, options.depfile)) {
            return failure(
                message_for(OptionError{OptionError::Kind::invalid_value, "--depfile", {}}));
        }
        if (!rule_can_name(files)) return failure(depfile_name_message());
        std::vector<std::string> targets;
        for (const PlannedFile& output : files.outputs)
            targets.push_back(output.path);
        // Checked above: every name can be written.
        std::string rule = make_rule(targets, files.read).value_or(std::string());
        files.outputs.push_back(
            {options.depfile, [rule = std::move(rule)](const ByteSink& sink) {
                 return sink({reinterpret_cast<const std::uint8_t*>(rule.data()), rule.size()});
             }});
    }
    if (options.print_outputs) {
        if (auto error = check_output_paths(files.outputs, input_path)) {
            return failure(*error, input_path);
        }
        FinishedRun named;
        for (const PlannedFile& output : files.outputs)
            named.printed += output.path + "\n";
        return named;
    }
    if (auto error = write_files(files.outputs, input_path)) return failure(*error, input_path);
    return {};
}

}  // namespace tessor
