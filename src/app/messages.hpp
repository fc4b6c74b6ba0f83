// Every text the program prints. Each error is one line starting with "ERR: ".
#pragma once

#include "app/options.hpp"
#include "convert/product.hpp"
#include "core/input_file.hpp"
#include "core/picture.hpp"
#include "output/output_file.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessor {

extern const std::string_view usage_text;

std::string message_for(OpenError error, const std::string& input_path);
std::string message_for(const OptionError& error);
std::string message_for(PictureError error, const std::string& input_path);
std::string message_for(const ConvertError& error);
std::string message_for(const MapError& error);
std::string message_for(const BuildError& error);
// --palette-from names no palette tessor could have written.
std::string palette_file_message(const std::string& path);
std::string message_for(OutputError error, const std::string& input_path);

// One "WARN: Ignored argument '...'" line for each, in order; empty for none.
std::string ignored_arguments_warning(const std::vector<std::string>& ignored);

// Indices kept without a map whose pixels lie past the first palette row.
std::string past_first_row_warning(std::int64_t pixels);

}  // namespace tessor
