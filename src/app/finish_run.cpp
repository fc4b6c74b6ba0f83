/*
 * Takes a run from planned outputs to files on disk or to a list of their paths. write_product
 * derives the names, plans and if asked packs the outputs, then hands them to finish_run, which
 * appends the depfile and either lists or writes the whole set. Failures travel back as values: a
 * set error in FinishedRun becomes the message of a RunOutcome whose status stays 1.
 */
#include "app/finish_run.hpp"

#include "app/messages.hpp"
#include "core/identifier.hpp"
#include "output/ca65_writer.hpp"
#include "output/depfile_writer.hpp"
#include "output/output_check.hpp"
#include "output/output_names.hpp"
#include "output/outputs.hpp"
#include "output/packed_outputs.hpp"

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
    // An empty list passes, so a run that read no files can still have a rule.
    return std::all_of(files.outputs.begin(), files.outputs.end(),
                       [](const PlannedFile& output) { return make_rule_path(output.path); }) &&
           std::all_of(files.read.begin(), files.read.end(),
                       [](const std::string& read) { return make_rule_path(read); });
}

// The files of `context`, packed as --compress asks: binary files whole; for
// the text outputs every array, into `packed`, which `context` then points at.
std::variant<std::vector<PlannedFile>, PackFailure> files_for(OutputContext& context,
                                                              PackedArrays& packed) {
    std::vector<PlannedFile> files = planned_outputs(context);
    const std::optional<PackFormat>& format = context.request.compress;
    if (!format) return files;
    if (context.request.binary) return packed_files(std::move(files), *format);
    auto arrays = packed_arrays(context, *format);
    if (auto* fault = std::get_if<PackFailure>(&arrays)) return std::move(*fault);
    packed = std::get<PackedArrays>(std::move(arrays));
    // Only a pointer is stored, so the caller's packed must live as long as context is used.
    context.packed = &packed;
    return files;
}

}  // namespace

FinishedRun finish_run(RunFiles files, const RunOptions& options, const std::string& input_path) {
    if (!options.depfile.empty()) {
        // Tested before the depfile joins the outputs, since afterwards it would match itself.
        if (names_one_of(files.outputs, options.depfile)) {
            return failure(
                message_for(OptionError{OptionError::Kind::invalid_value, "--depfile", {}}));
        }
        if (!rule_can_name(files)) return failure(depfile_name_message());
        std::vector<std::string> targets;
        // Gathered before the depfile is appended, so the rule does not name the depfile as a
        // target.
        for (const PlannedFile& output : files.outputs)
            targets.push_back(output.path);
        // Checked above: every name can be written.
        std::string rule = make_rule(targets, files.read).value_or(std::string());
        // The lambda owns the rule text because the local string is gone by the time write_files
        // runs.
        files.outputs.push_back(
            {options.depfile, [rule = std::move(rule)](const ByteSink& sink) {
                 return sink({reinterpret_cast<const std::uint8_t*>(rule.data()), rule.size()});
             }});
    }
    // Comes after the depfile step, so its path is listed too, and last: outputs a.s and a.inc
    // with depfile a.d print as a.s, a.inc, a.d, one a line.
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

RunOutcome write_product(const Product& product, const RunOptions& options,
                         const std::string& input_path, std::vector<std::string> read,
                         RunOutcome outcome) {
    // Failure is assumed first, so each early return below needs to set only its message; the
    // status becomes 0 once finish_run reports no error.
    outcome.exit_status = 1;
    const OutputNames names = make_output_names(input_path, options.output.out_dir,
                                                options.output.symbol_name, options.output.stem);
    if (options.output.binary && options.output.language == TextLanguage::ca65 &&
        !ca65_can_include(names.base_path)) {
        outcome.message = ca65_name_message(file_name_of(names.base_path));
        return outcome;
    }
    OutputContext context{input_path, names, options.output, product,
                          c_identifier(names.symbol_name)};
    // Declared here rather than in files_for because context may point at it until printed_outputs
    // has run.
    PackedArrays packed;
    std::variant<std::vector<PlannedFile>, PackFailure> files = files_for(context, packed);
    if (const auto* fault = std::get_if<PackFailure>(&files)) {
        outcome.message = message_for(*fault);
        return outcome;
    }
    FinishedRun finished =
        finish_run({std::get<std::vector<PlannedFile>>(std::move(files)), std::move(read)}, options,
                   input_path);
    if (finished.error) {
        // Appended, so warnings gathered earlier in the run are kept; it is empty when the failure
        // came from an option or a depfile name.
        outcome.warnings += finished.warning;
        outcome.message = std::move(*finished.error);
        return outcome;
    }
    outcome.exit_status = 0;
    outcome.message =
        options.print_outputs ? std::move(finished.printed) : printed_outputs(context);
    return outcome;
}

}  // namespace tessor
