// How wide the zx0 parse searches. With no bounds it keeps every state that
// another does not provably beat and offers every offset: the exact parse,
// slow but the measure of the bounded one (bench/pack_bench.cpp compares them).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tessor {

struct Zx0Search {
    std::size_t kept_states = 128;        // of each kind, at each position
    std::uint32_t offered_places = 64;    // the nearest earlier places: all offered
    std::uint32_t visited_places = 1024;  // further ones: offered when they copy further
    // Once an offset copies this far, no farther one is offered. Past the end
    // of the bytes, none would be of use: no item follows a copy to the end.
    std::uint32_t compared_length = 1024;
};

constexpr Zx0Search zx0_exhaustive{SIZE_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};

// The stream for non-empty bytes.
std::vector<std::uint8_t> pack_zx0_searching(std::span<const std::uint8_t> bytes,
                                             const Zx0Search& search);

}  // namespace tessor
