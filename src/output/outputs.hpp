// Every output tessor can write, as rows of one table: the suffix after the
// output names' base path, when it is written, and how it is rendered. A new
// output is one renderer and one row.
#pragma once

#include "output/output_file.hpp"
#include "output/output_request.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessor {

struct OutputKind {
    // Appended to the base path; the standard-output row has none.
    std::string_view suffix;
    bool (*wanted)(const OutputContext& context);
    bool (*render)(const OutputContext& context, const ByteSink& sink);
    bool to_standard_output = false;  // printed after the files are in place
    // One file for each of the product's layers, "_LAYER" before the suffix.
    bool per_layer = false;
};

// In the order the files are written and checked.
std::span<const OutputKind> output_kinds();

// The files of every wanted row, in order; each renders from `context`,
// which must outlive them.
std::vector<PlannedFile> planned_outputs(const OutputContext& context);

// What the rows for standard output render, once the files are in place.
std::string printed_outputs(const OutputContext& context);

}  // namespace tessor
