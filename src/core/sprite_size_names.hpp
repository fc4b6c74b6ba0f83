// The six pairs of square sprite sizes OBSEL offers, as the command line and
// scene files name them, in the order of OBSEL's size field (0-5).
#pragma once

#include <array>
#include <string_view>

namespace tessor {

inline constexpr std::array<std::string_view, 6> sprite_size_names = {"8/16",  "8/32",  "8/64",
                                                                      "16/32", "16/64", "32/64"};

}  // namespace tessor
