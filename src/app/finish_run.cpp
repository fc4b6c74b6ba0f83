#include "app/finish_run.hpp"

#include "app/messages.hpp"
#include "output/depfile_writer.hpp"
#include "output/output_check.hpp"


namespace tessor {
namespace {

FinishedRun failure(std::string message) {
    return {std::move(message), {}};
}

// The path of the first file a rule can't name, when there is one.
std::optional<std::string> unwritable_name(const RunFiles& files) {
    for (const PlannedFile& output : files.outputs) {
        if (!make_rule_path(output.path)) return output.path;
    }
    for (const std::string& read : files.read) {
        if (!make_rule_path(read)) return read;
    }
    return std::nullopt;
}

}  // namespace

FinishedRun finish_run(RunFiles files, const RunOptions& options, const std::string& input_path) {
    if (!options.depfile.empty()) {
        if (auto name = unwritable_name(files)) return failure(depfile_name_message(*name));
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
            return failure(message_for(*error, input_path));
        }
        FinishedRun named;
        for (const PlannedFile& output : files.outputs)
            named.printed += output.path + "\n";
        return named;
    }
    if (auto error = write_files(files.outputs, input_path)) {
        return failure(message_for(*error, input_path));
    }
    return {};
}

}  // namespace tessor
