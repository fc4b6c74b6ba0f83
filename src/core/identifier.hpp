// The one rule for C identifiers, shared by the option that names them, the
// writers that make them from file names and the scene files that give them.
#pragma once

#include <string>
#include <string_view>

namespace tessor {

// [A-Za-z_][A-Za-z0-9_]*: a name every C compiler and assembler accepts.
bool is_c_identifier(std::string_view text);

// Every byte that is not an ASCII letter, digit or "_" becomes "_", and a
// leading digit gets a "_" in front, so any file name yields an identifier a
// compiler accepts and no file name can inject code. A valid identifier is
// unchanged.
std::string c_identifier(std::string_view name);

}  // namespace tessor
