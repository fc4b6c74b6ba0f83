/*
 * Inflates a zlib stream without a library and hands the bytes on in whole rows. Inflater reads
 * bits, turns them into symbols with Code tables and sends each byte through emit, which keeps it
 * in a window for later copies and passes it to RowSink, where rows are cut and the Adler-32 is
 * summed. Inner methods return false to stop, and ended() finds the outcome from what cut_ and the
 * sink's `past` say. Rows go out before the checksum is compared, so a caller can rely on them
 * only when the outcome is `whole`.
 */
#include "aseprite/cel_inflate.hpp"

#include <array>
#include <memory>
#include <vector>

namespace tessor {
namespace {

constexpr std::size_t max_bits = 15;
constexpr std::size_t window_size = 32768;
constexpr std::uint32_t adler_modulus = 65521;

// Indexed by symbol - 257; the value of the extra bits is added to the base. Symbol 266 has base
// 13 and 1 extra bit, so it means 13 or 14.
constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Used in the same way: distance symbol 10 has base 33 and 4 extra bits, so it covers 33 to 48.
constexpr std::array<std::uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A canonical Huffman code: how many codes of each length, and the symbols in
// code order.
struct Code {
    // count[0] counts the symbols that have no code; decode starts at length 1 and never looks at
    // it.
    std::array<std::uint16_t, max_bits + 1> count{};
    std::array<std::uint16_t, 288> symbol{};
};

// False for lengths that promise more codes than there are.
bool build(Code& code, const std::uint8_t* lengths, std::size_t symbols) {
    code.count.fill(0);
    for (std::size_t s = 0; s < symbols; ++s)
        ++code.count[lengths[s]];
    // `left` is the number of codes still free at this length, doubled with each further bit.
    // Lengths 1, 1, 1 give 2 - 3 = -1 and fail. Lengths 1, 2 leave one code free and pass: an
    // incomplete code is accepted, and decode returns -1 if its unused bits turn up.
    int left = 1;
    for (std::size_t length = 1; length <= max_bits; ++length) {
        left = 2 * left - code.count[length];
        if (left < 0) return false;
    }
    // offset[n] is where the symbols of length n start. Lengths 2, 1, 2 for symbols 0, 1, 2 give
    // offsets 0 and 1 for lengths 1 and 2, and the symbols in the order 1, 0, 2.
    std::array<std::uint16_t, max_bits + 2> offset{};
    for (std::size_t length = 1; length <= max_bits; ++length) {
        offset[length + 1] = static_cast<std::uint16_t>(offset[length] + code.count[length]);
    }
    for (std::size_t s = 0; s < symbols; ++s) {
        if (lengths[s] != 0) code.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    return true;
}

// The inflated bytes cut into rows, with their Adler-32.
struct RowSink {
    std::uint64_t row_bytes;
    std::uint64_t rows;
    const std::function<void(std::uint64_t, const std::uint8_t*)>& take;
    std::vector<std::uint8_t> row;
    std::uint64_t filled = 0;
    std::uint64_t done = 0;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    bool past = false;

    bool put(std::uint8_t byte) {
        // One byte more than the rows hold is enough to stop the stream; it is neither stored nor
        // summed.
        if (done == rows) {
            past = true;
            return false;
        }
        row[static_cast<std::size_t>(filled++)] = byte;
        a = (a + byte) % adler_modulus;
        b = (b + a) % adler_modulus;
        if (filled == row_bytes) {
            // The next row overwrites this buffer, so `take` must copy what it wants to keep.
            take(done++, row.data());
            filled = 0;
        }
        return true;
    }
};

// RFC 1950 and 1951, read plainly: one bit at a time through the codes.
class Inflater {
public:
    Inflater(std::span<const std::uint8_t> in, RowSink& sink) : in_(in), sink_(sink) {}

    InflateOutcome run() {
        std::uint32_t cmf = 0;
        std::uint32_t flg = 0;
        if (!bits(8, cmf) || !bits(8, flg)) return ended();
        // Asks for method 8, a window of at most 32 KiB, a header that divides by 31 and no preset
        // dictionary. 0x78 0x9C passes: 0x789C is 30876, or 31 * 996.
        if ((cmf & 0x0FU) != 8 || (cmf >> 4U) > 7 || ((cmf << 8U) | flg) % 31 != 0 ||
            (flg & 0x20U) != 0) {
            return InflateOutcome::corrupt;
        }
        std::uint32_t last = 0;
        do {
            std::uint32_t type = 0;
            if (!bits(1, last) || !bits(2, type)) return ended();
            if (!block(type)) return ended();
        } while (last == 0);
        // Too many bytes have already stopped in put, so only too few can show here.
        if (sink_.done != sink_.rows) return InflateOutcome::short_stream;
        bit_count_ = 0;  // the checksum starts on a byte
        std::uint32_t sum = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t byte = 0;
            if (!bits(8, byte)) return InflateOutcome::corrupt;
            // The checksum has its high byte first, unlike the numbers inside the blocks.
            sum = (sum << 8U) | byte;
        }
        return sum == ((sink_.b << 16U) | sink_.a) ? InflateOutcome::whole
                                                   : InflateOutcome::corrupt;
    }

private:
    bool block(std::uint32_t type) {
        switch (type) {
            case 0:
                return stored();
            case 1:
                return fixed();
            case 2:
                return dynamic();
            default:
                return false;  // the reserved type
        }
    }

    // Why the stream stopped inside its blocks.
    InflateOutcome ended() const {
        if (sink_.past) return InflateOutcome::past_the_rows;
        // Cut short before the last row; after it, the stream's end is missing.
        if (cut_ && sink_.done != sink_.rows) return InflateOutcome::short_stream;
        return InflateOutcome::corrupt;
    }

    // Gives the next `count` bits as a number, the first bit lowest; a count of 0 gives 0 and
    // reads nothing. Bytes are fetched only when needed, so fewer than 8 bits are left over after
    // a call. After a false the stream can't be read on.
    bool bits(int count, std::uint32_t& value) {
        std::uint64_t held = bit_buffer_;
        while (bit_count_ < count) {
            if (at_ == in_.size()) {
                cut_ = true;
                return false;
            }
            held |= static_cast<std::uint64_t>(in_[at_++]) << bit_count_;
            bit_count_ += 8;
        }
        value = static_cast<std::uint32_t>(held & ((1ULL << count) - 1));
        bit_buffer_ = held >> count;
        bit_count_ -= count;
        return true;
    }

    // A code's first bit is its highest, so bits are added at the low end. `first` is the lowest
    // code of the current length and `index` the place of its symbol. With the lengths 2, 1, 2
    // from above, the bits 1, 1 make value 3 at length 2, where first is 2 and index 1: symbol[1 +
    // 3 - 2] is symbol 2.
    int decode(const Code& code) {
        int first = 0;
        int index = 0;
        int value = 0;
        for (std::size_t length = 1; length <= max_bits; ++length) {
            std::uint32_t bit = 0;
            if (!bits(1, bit)) return -1;
            value |= static_cast<int>(bit);
            const int count = code.count[length];
            if (value - count < first)
                return code.symbol[static_cast<std::size_t>(index + value - first)];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        return -1;
    }

    bool emit(std::uint8_t byte) {
        window_[written_++ % window_size] = byte;
        return sink_.put(byte);
    }

    bool stored() {
        // Stored data starts on a byte; the bits dropped are the rest of a byte already fetched.
        bit_buffer_ = 0;
        bit_count_ = 0;
        std::uint32_t length = 0;
        std::uint32_t check = 0;
        // The length is followed by its inverse: 5 bytes are announced as 0x0005, 0xFFFA.
        if (!bits(16, length) || !bits(16, check) || (length ^ 0xFFFFU) != check) return false;
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint32_t byte = 0;
            if (!bits(8, byte) || !emit(static_cast<std::uint8_t>(byte))) return false;
        }
        return true;
    }

    bool codes(const Code& literals, const Code& distances) {
        for (;;) {
            const int symbol = decode(literals);
            if (symbol < 0) return false;
            if (symbol < 256) {
                if (!emit(static_cast<std::uint8_t>(symbol))) return false;
                continue;
            }
            if (symbol == 256) return true;
            const auto l = static_cast<std::size_t>(symbol - 257);
            std::uint32_t extra = 0;
            // The fixed code also has symbols 286 and 287, which mean no length; they fail here.
            if (l >= length_base.size() || !bits(length_extra[l], extra)) return false;
            const std::uint32_t length = length_base[l] + extra;
            const int d = decode(distances);
            if (d < 0 || d >= 30 || !bits(distance_extra[static_cast<std::size_t>(d)], extra))
                return false;
            const std::uint64_t distance = distance_base[static_cast<std::size_t>(d)] + extra;
            // A copy can't start before the first byte written. The farthest distance, 24577 +
            // 8191 = 32768, is exactly the window.
            if (distance > written_) return false;
            // Goes byte by byte because a copy may overlap its own output: distance 1 and length 5
            // repeat the last byte five times. written_ grows with each emit, so the source moves
            // along.
            for (std::uint32_t i = 0; i < length; ++i) {
                if (!emit(window_[(written_ - distance) % window_size])) return false;
            }
        }
    }

    bool fixed() {
        std::array<std::uint8_t, 320> lengths{};
        for (std::size_t s = 0; s < 288; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        for (std::size_t s = 288; s < 318; ++s)
            lengths[s] = 5;
        Code literals;
        Code distances;
        build(literals, lengths.data(), 288);
        // 30 of the 32 possible 5-bit codes are given out; decode finds no symbol for the other
        // two.
        build(distances, lengths.data() + 288, 30);
        return codes(literals, distances);
    }

    bool dynamic() {
        static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::uint32_t literal_count = 0;
        std::uint32_t distance_count = 0;
        std::uint32_t length_count = 0;
        if (!bits(5, literal_count) || !bits(5, distance_count) || !bits(4, length_count))
            return false;
        literal_count += 257;
        distance_count += 1;
        length_count += 4;
        // The fields could say up to 288 and 32, but only 286 and 30 symbols have a meaning.
        if (literal_count > 286 || distance_count > 30) return false;
        std::array<std::uint8_t, 320> lengths{};
        for (std::uint32_t i = 0; i < length_count; ++i) {
            std::uint32_t length = 0;
            if (!bits(3, length)) return false;
            // Lengths come in this fixed order, and those a short list leaves out stay 0, which
            // means no code.
            lengths[order[i]] = static_cast<std::uint8_t>(length);
        }
        Code length_code;
        if (!build(length_code, lengths.data(), 19)) return false;
        lengths.fill(0);
        const std::uint32_t total = literal_count + distance_count;
        // Literal and distance lengths form one run, so a repeat may cross from the first into the
        // second.
        for (std::uint32_t i = 0; i < total;) {
            const int symbol = decode(length_code);
            if (symbol < 0) return false;
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint32_t repeat = 0;
            std::uint8_t value = 0;
            // 16 repeats the length before it 3 to 6 times, so it can't come first; 17 gives 3 to
            // 10 zeros and 18 gives 11 to 138.
            if (symbol == 16) {
                if (i == 0 || !bits(2, repeat)) return false;
                value = lengths[i - 1];
                repeat += 3;
            } else if (symbol == 17) {
                if (!bits(3, repeat)) return false;
                repeat += 3;
            } else {
                if (!bits(7, repeat)) return false;
                repeat += 11;
            }
            // total is at most 286 + 30 = 316, so this also keeps the writes inside the 320
            // places.
            if (i + repeat > total) return false;
            while (repeat-- > 0)
                lengths[i++] = value;
        }
        if (lengths[256] == 0) return false;  // no end of block
        Code literals;
        Code distances;
        if (!build(literals, lengths.data(), literal_count) ||
            !build(distances, lengths.data() + literal_count, distance_count)) {
            return false;
        }
        return codes(literals, distances);
    }

    std::span<const std::uint8_t> in_;
    RowSink& sink_;
    std::size_t at_ = 0;
    std::uint64_t bit_buffer_ = 0;
    int bit_count_ = 0;
    bool cut_ = false;
    std::array<std::uint8_t, window_size> window_{};
    std::uint64_t written_ = 0;
};

}  // namespace

InflateOutcome inflate_rows_plain(
    std::span<const std::uint8_t> stream, std::uint64_t row_bytes, std::uint64_t rows,
    const std::function<void(std::uint64_t, const std::uint8_t*)>& take) {
    RowSink sink{row_bytes, rows, take, {}, 0, 0, 1, 0, false};
    sink.row.resize(static_cast<std::size_t>(row_bytes));
    // Rows of no bytes are all there before the stream is read.
    if (row_bytes == 0) {
        // `done` reaches `rows` here, so any byte the stream then yields is past the rows; its
        // header and checksum are still checked.
        for (; sink.done < rows; ++sink.done)
            take(sink.done, sink.row.data());
    }
    // On the heap because the object holds the 32 KiB window itself.
    auto inflater = std::make_unique<Inflater>(stream, sink);
    return inflater->run();
}

}  // namespace tessor
