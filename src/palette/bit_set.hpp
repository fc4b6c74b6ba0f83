// A fixed-size set of small indices (colours, or sets of colours), one bit each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessor {

class BitSet {
public:
    BitSet() = default;
    explicit BitSet(std::size_t size) : words_((size + 63) / 64, 0) {}

    bool test(std::size_t index) const { return (words_[index / 64] >> (index % 64) & 1U) != 0; }
    void set(std::size_t index) { words_[index / 64] |= std::uint64_t{1} << (index % 64); }
    void reset(std::size_t index) { words_[index / 64] &= ~(std::uint64_t{1} << (index % 64)); }

private:
    std::vector<std::uint64_t> words_;
};

}  // namespace tessor
