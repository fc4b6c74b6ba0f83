// Every text the program prints. Each error is one line starting with "ERR: ".
#pragma once

#include "bmp/bmp_loader.hpp"
#include "bmp/input_file.hpp"
#include "output/output_file.hpp"

#include <string>
#include <string_view>

namespace tessor {

extern const std::string_view usage_text;

std::string message_for(OpenError error, const std::string& input_path);
std::string message_for(LoadError error, const std::string& input_path);
std::string message_for(OutputError error, const std::string& input_path);
std::string out_of_memory_message();

}  // namespace tessor
