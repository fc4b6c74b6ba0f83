// Making outside text safe to place in generated C.
#pragma once

#include <string>

namespace tessor {

// The text byte for byte, except that "*/" is written "* /" and each line feed
// or carriage return as a blank, so nothing can end the comment it is placed
// in, not even through a backslash-newline splice.
std::string c_comment_text(const std::string& text);

}  // namespace tessor
