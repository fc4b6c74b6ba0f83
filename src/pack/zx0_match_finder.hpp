// The offsets worth starting a zx0 match from at each position: walking back
// through the earlier places where the same two bytes occur, each offset that
// copies more bytes than every nearer one. A nearer offset never costs more
// bits, so a farther one is only worth its bits when it copies further.
#pragma once

#include "pack/zx0_search.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tessor {

class Zx0MatchFinder {
public:
    Zx0MatchFinder(std::span<const std::uint8_t> bytes, const Zx0Search& search);

    // The offsets at position p, nearest first; positions are asked in order.
    void offsets_at(std::uint32_t p, std::vector<std::uint32_t>& offsets);

private:
    std::span<const std::uint8_t> bytes_;
    std::uint32_t offered_places_;
    std::uint32_t visited_places_;
    std::uint32_t compared_length_;
    std::vector<std::uint32_t> head_;      // last position of each two-byte key, plus one
    std::vector<std::uint32_t> previous_;  // the position before it with the same key, plus one
    std::uint32_t added_ = 0;              // positions below this are in the chains
};

}  // namespace tessor
