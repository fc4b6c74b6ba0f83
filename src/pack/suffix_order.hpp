// The suffixes of a run of bytes in sorted order, compared on at most their
// first `depth` bytes, with the common prefix of each neighbouring pair.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tessor {

struct SuffixOrder {
    std::vector<std::uint32_t> order;  // suffix start positions, sorted
    std::vector<std::uint32_t> rank;   // rank[position] = its index in `order`
    std::vector<std::uint32_t>
        common;  // common[r]: shared prefix of order[r-1] and order[r], at most depth
};

SuffixOrder sort_suffixes(std::span<const std::uint8_t> bytes, std::uint32_t depth);

}  // namespace tessor
