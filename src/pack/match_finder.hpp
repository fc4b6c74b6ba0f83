// The longest earlier copy of the bytes at every position, from a distance
// within a window: what an optimal parse needs when every match costs the same
// whatever its distance (lz4, lz77).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tessor {

struct MatchWindow {
    std::uint32_t min_distance = 1;
    std::uint32_t max_distance = 1;
    std::uint32_t max_length = 1;  // longer matches are reported as this long
};

struct LongestMatches {
    std::vector<std::uint32_t> length;    // 0 where nothing earlier matches
    std::vector<std::uint32_t> distance;  // a distance giving `length`
};

LongestMatches find_longest_matches(std::span<const std::uint8_t> bytes, MatchWindow window);

}  // namespace tessor
