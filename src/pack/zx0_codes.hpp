// The bit codes of the zx0 stream: interlaced Elias gamma codes, and their
// size in bits.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace tessor {

// 1 bit for 1, two more for every further binary digit.
constexpr std::uint32_t gamma_bits(std::uint32_t value) {
    return 2 * static_cast<std::uint32_t>(std::bit_width(value) - 1) + 1;
}

// The high part of an offset: 1 for offsets 1-128, 2 for 129-256, ...
constexpr std::uint32_t offset_high(std::uint32_t offset) {
    return (offset - 1) / 128 + 1;
}

constexpr std::uint32_t zx0_max_offset = 32640;
constexpr std::uint32_t zx0_end_code = 256;  // the offset high part that ends the stream

// Bits fill a byte from its high bit down; a new bit byte is placed in the
// stream when the last one is full, between the literal and offset bytes.
class Zx0Writer {
public:
    void bit(bool value) {
        if (mask_ == 0) {
            bit_byte_ = out_.size();
            out_.push_back(0);
            mask_ = 0x80;
        }
        if (value) out_[bit_byte_] |= mask_;
        mask_ >>= 1;
    }

    void byte(std::uint8_t value) { out_.push_back(value); }

    // A 0 before each digit after the leading 1, then a 1; the digits of an
    // offset's high part are inverted. `skip_first` leaves out the first bit,
    // which the offset's low byte carries.
    void gamma(std::uint32_t value, bool inverted, bool skip_first = false) {
        bool first = true;
        for (int digit = static_cast<int>(std::bit_width(value)) - 2; digit >= 0; --digit) {
            if (!(first && skip_first)) bit(false);
            first = false;
            bit((((value >> digit) & 1U) != 0) != inverted);
        }
        if (!(first && skip_first)) bit(true);
    }

    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
    std::size_t bit_byte_ = 0;
    std::uint8_t mask_ = 0;
};

}  // namespace tessor
