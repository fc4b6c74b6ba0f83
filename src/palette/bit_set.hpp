// A fixed-size set of small indices (colours, or sets of colours), one bit each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessor {

// The bits set in a word, by halves, quarters, ... in registers: the
// program is built for every x86-64 processor, which need not have a
// population-count instruction, and the library call in its place is slower
// than this.
constexpr std::int32_t count_bits(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555ULL;
    word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::int32_t>((word * 0x0101010101010101ULL) >> 56);
}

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
