// Making outside text safe to place in generated C.
#pragma once

#include <string>

namespace tessor {

// Every byte that is not an ASCII letter, digit or "_" becomes "_", and a
// leading digit gets a "_" in front, so any file name yields an identifier a
// compiler accepts and no file name can inject code.
std::string c_identifier(const std::string& symbol_name);

// The text byte for byte, except that "*/" is written "* /" and each line feed
// or carriage return as a blank, so nothing can end the comment it is placed
// in, not even through a backslash-newline splice.
std::string c_comment_text(const std::string& text);

}  // namespace tessor
