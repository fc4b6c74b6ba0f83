#include "png/zlib_check.hpp"

#include <array>
#include <memory>

namespace tessor {
namespace {

constexpr int max_code_bits = 15;
constexpr std::size_t window_size = 32768;
constexpr std::uint32_t adler_modulus = 65521;

// The stream's bits, lowest first, across the pieces.
class BitSource {
public:
    explicit BitSource(std::span<const std::span<const std::uint8_t>> pieces) : pieces_(pieces) {}

    // False when the stream ends first; `value` gets the next `count` (at most 24) bits.
    bool take(int count, std::uint32_t& value) {
        while (held_ < count) {
            std::uint8_t byte = 0;
            if (!next_byte(byte)) return false;
            bits_ |= static_cast<std::uint32_t>(byte) << held_;
            held_ += 8;
        }
        value = bits_ & ((1U << count) - 1);
        bits_ >>= count;
        held_ -= count;
        return true;
    }
    // The next `count` (at most 16) bits without taking them; fewer where the
    // stream ends first, the missing ones read as zeros.
    std::uint32_t peek(int count, int& available) {
        while (held_ < count) {
            std::uint8_t byte = 0;
            if (!next_byte(byte)) break;
            bits_ |= static_cast<std::uint32_t>(byte) << held_;
            held_ += 8;
        }
        available = held_;
        return bits_ & ((1U << count) - 1);
    }
    void drop(int count) {
        bits_ >>= count;
        held_ -= count;
    }
    // Stored blocks and the checksum start on a byte.
    void skip_to_byte() {
        bits_ >>= held_ % 8;
        held_ -= held_ % 8;
    }
    // Nothing is left: no bit held (past the byte boundary) and no byte in any piece.
    bool exhausted() const {
        if (held_ != 0) return false;
        for (std::size_t p = piece_; p < pieces_.size(); ++p) {
            if (pieces_[p].size() > (p == piece_ ? at_ : 0)) return false;
        }
        return true;
    }

private:
    bool next_byte(std::uint8_t& byte) {
        while (piece_ < pieces_.size() && at_ == pieces_[piece_].size()) {
            ++piece_;
            at_ = 0;
        }
        if (piece_ == pieces_.size()) return false;
        byte = pieces_[piece_][at_++];
        return true;
    }

    std::span<const std::span<const std::uint8_t>> pieces_;
    std::size_t piece_ = 0;
    std::size_t at_ = 0;
    std::uint32_t bits_ = 0;
    int held_ = 0;
};

// Codes of up to this many bits are looked up at once; longer ones are read a bit at a time.
constexpr int fast_bits = 9;

// A canonical Huffman code as RFC 1951 builds it from code lengths: the
// symbols in code order and the number of codes of each length, and for the
// next `fast_bits` bits of the stream the symbol their code starts with and
// its length (0 where the code is longer).
struct HuffmanCode {
    std::array<std::uint16_t, max_code_bits + 1> count{};
    std::array<std::uint16_t, 288> symbol{};
    std::array<std::uint16_t, 1U << fast_bits> fast{};  // symbol | length << 9

    static constexpr std::uint16_t fast_entry(int symbol, int length) {
        return static_cast<std::uint16_t>(symbol | (length << 9));
    }
};

// What zlib accepts: no length over-subscribed, and every code complete but
// for one of a single symbol of one bit (a distance code may also be empty).
enum class CodeKind { code_lengths, literals, distances };

bool build_code(HuffmanCode& code, const std::uint8_t* lengths, int symbols, CodeKind kind) {
    code.count.fill(0);
    for (int s = 0; s < symbols; ++s)
        ++code.count[lengths[s]];
    int longest = 0;
    for (int bits = 1; bits <= max_code_bits; ++bits) {
        if (code.count[static_cast<std::size_t>(bits)] != 0) longest = bits;
    }
    if (longest == 0) return kind == CodeKind::distances;
    int left = 1;
    for (int bits = 1; bits <= max_code_bits; ++bits) {
        left = 2 * left - code.count[static_cast<std::size_t>(bits)];
        if (left < 0) return false;
    }
    if (left > 0 && (kind == CodeKind::code_lengths || longest != 1)) return false;
    std::array<std::uint16_t, max_code_bits + 1> offsets{};
    for (std::size_t bits = 1; bits < max_code_bits; ++bits)
        offsets[bits + 1] = static_cast<std::uint16_t>(offsets[bits] + code.count[bits]);
    for (int s = 0; s < symbols; ++s) {
        if (lengths[s] != 0) code.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    code.count[0] = 0;
    // Codes are given out in order of length, then of symbol; the stream holds
    // each from its highest bit, so the table is indexed by the bits reversed.
    code.fast.fill(0);
    std::array<std::uint32_t, max_code_bits + 2> next{};
    for (std::size_t bits = 1; bits <= max_code_bits; ++bits)
        next[bits + 1] = (next[bits] + code.count[bits]) << 1;
    for (int s = 0; s < symbols; ++s) {
        const int length = lengths[s];
        if (length == 0) continue;
        const std::uint32_t value = next[static_cast<std::size_t>(length)]++;
        if (length > fast_bits) continue;
        std::uint32_t reversed = 0;
        for (int b = 0; b < length; ++b)
            reversed |= ((value >> b) & 1U) << (length - 1 - b);
        for (std::uint32_t rest = 0; rest < (1U << (fast_bits - length)); ++rest)
            code.fast[reversed | (rest << length)] = HuffmanCode::fast_entry(s, length);
    }
    return true;
}

// The inflated bytes pass through the window (for copies) and the checksum,
// and are counted; the first one past the expected size stops everything.
class Output {
public:
    explicit Output(std::uint64_t expected) : expected_(expected) {}

    bool put(std::uint8_t byte) {
        if (total_ == expected_) {
            ++total_;  // one byte too many: counted, and the stream is refused
            return false;
        }
        window_[static_cast<std::size_t>(total_ % window_size)] = byte;
        ++total_;
        // 64-bit sums stay far from overflowing between folds.
        a_ += byte;
        b_ += a_;
        if (++unfolded_ == 4096) fold();
        return true;
    }
    bool copy(std::uint32_t distance, std::uint32_t length) {
        if (distance > total_) return false;  // before the stream's first byte
        for (std::uint32_t i = 0; i < length; ++i) {
            if (!put(window_[static_cast<std::size_t>((total_ - distance) % window_size)]))
                return false;
        }
        return true;
    }
    std::uint32_t adler() {
        fold();
        return static_cast<std::uint32_t>((b_ << 16) | a_);
    }
    std::uint64_t total() const { return total_; }

private:
    void fold() {
        a_ %= adler_modulus;
        b_ %= adler_modulus;
        unfolded_ = 0;
    }

    std::array<std::uint8_t, window_size> window_{};
    std::uint64_t expected_;
    std::uint64_t total_ = 0;
    std::uint64_t a_ = 1;
    std::uint64_t b_ = 0;
    int unfolded_ = 0;
};

class Inflater {
public:
    Inflater(std::span<const std::span<const std::uint8_t>> pieces, std::uint64_t expected)
        : in_(pieces), out_(expected) {}

    bool run(std::uint64_t expected) {
        std::uint32_t header = 0;
        if (!in_.take(16, header)) return false;
        const std::uint32_t method = header & 0xFFU;
        const std::uint32_t flags = header >> 8;
        // Deflate with a window of at most 32 KiB, the check bits right, no dictionary.
        if ((method & 0x0FU) != 8 || (method >> 4) > 7 || (method * 256 + flags) % 31 != 0 ||
            (flags & 0x20U) != 0) {
            return false;
        }
        std::uint32_t last = 0;
        do {
            std::uint32_t type = 0;
            if (!in_.take(1, last) || !in_.take(2, type)) return false;
            bool ok = false;
            if (type == 0) {
                ok = stored();
            } else if (type == 1) {
                ok = fixed();
            } else if (type == 2) {
                ok = dynamic();
            }
            if (!ok) return false;
        } while (last == 0);
        if (out_.total() != expected) return false;
        in_.skip_to_byte();
        std::uint32_t stored_adler = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t byte = 0;
            if (!in_.take(8, byte)) return false;
            stored_adler = (stored_adler << 8) | byte;
        }
        return stored_adler == out_.adler() && in_.exhausted();
    }
    std::uint64_t inflated() const { return out_.total(); }

private:
    bool stored() {
        in_.skip_to_byte();
        std::uint32_t length = 0;
        std::uint32_t complement = 0;
        if (!in_.take(16, length) || !in_.take(16, complement) || (length ^ 0xFFFFU) != complement)
            return false;
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint32_t byte = 0;
            if (!in_.take(8, byte) || !out_.put(static_cast<std::uint8_t>(byte))) return false;
        }
        return true;
    }

    bool decode(const HuffmanCode& code, int& symbol) {
        int available = 0;
        const std::uint32_t bits = in_.peek(fast_bits, available);
        const std::uint16_t entry = code.fast[bits];
        const int length = entry >> 9;
        if (length != 0 && length <= available) {
            in_.drop(length);
            symbol = entry & 0x1FF;
            return true;
        }
        return decode_slowly(code, symbol);
    }

    // The next symbol, read a bit at a time as RFC 1951 describes the codes.
    bool decode_slowly(const HuffmanCode& code, int& symbol) {
        int value = 0;
        int first = 0;
        int index = 0;
        for (std::size_t bits = 1; bits <= max_code_bits; ++bits) {
            std::uint32_t bit = 0;
            if (!in_.take(1, bit)) return false;
            value |= static_cast<int>(bit);
            const int count = code.count[bits];
            if (value - count < first) {
                symbol = code.symbol[static_cast<std::size_t>(index + value - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        return false;  // a code the lengths leave unused
    }

    bool codes(const HuffmanCode& literals, const HuffmanCode& distances) {
        static constexpr std::array<std::uint16_t, 29> length_base = {
            3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::array<std::uint8_t, 29> length_extra = {
            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr std::array<std::uint16_t, 30> distance_base = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr std::array<std::uint8_t, 30> distance_extra = {
            0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int symbol = 0;
            if (!decode(literals, symbol)) return false;
            if (symbol < 256) {
                if (!out_.put(static_cast<std::uint8_t>(symbol))) return false;
                continue;
            }
            if (symbol == 256) return true;
            const auto l = static_cast<std::size_t>(symbol - 257);
            if (l >= length_base.size()) return false;
            std::uint32_t extra = 0;
            if (!in_.take(length_extra[l], extra)) return false;
            const std::uint32_t length = length_base[l] + extra;
            int distance_symbol = 0;
            if (!decode(distances, distance_symbol)) return false;
            const auto d = static_cast<std::size_t>(distance_symbol);
            if (d >= distance_base.size() || !in_.take(distance_extra[d], extra)) return false;
            if (!out_.copy(distance_base[d] + extra, length)) return false;
        }
    }

    bool fixed() {
        std::array<std::uint8_t, 320> lengths{};
        for (std::size_t s = 0; s < 288; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        for (std::size_t s = 288; s < 320; ++s)
            lengths[s] = 5;
        HuffmanCode literals;
        HuffmanCode distances;
        build_code(literals, lengths.data(), 288, CodeKind::literals);
        build_code(distances, lengths.data() + 288, 32,
                   CodeKind::distances);  // 30 and 31 stay invalid
        return codes(literals, distances);
    }

    bool dynamic() {
        std::uint32_t literal_count = 0;
        std::uint32_t distance_count = 0;
        std::uint32_t length_code_count = 0;
        if (!in_.take(5, literal_count) || !in_.take(5, distance_count) ||
            !in_.take(4, length_code_count)) {
            return false;
        }
        literal_count += 257;
        distance_count += 1;
        length_code_count += 4;
        if (literal_count > 286 || distance_count > 30) return false;
        static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::array<std::uint8_t, 19> length_lengths{};
        for (std::uint32_t i = 0; i < length_code_count; ++i) {
            std::uint32_t bits = 0;
            if (!in_.take(3, bits)) return false;
            length_lengths[order[i]] = static_cast<std::uint8_t>(bits);
        }
        HuffmanCode length_code;
        if (!build_code(length_code, length_lengths.data(), 19, CodeKind::code_lengths))
            return false;
        std::array<std::uint8_t, 316> lengths{};
        const std::uint32_t total = literal_count + distance_count;
        for (std::uint32_t at = 0; at < total;) {
            int symbol = 0;
            if (!decode(length_code, symbol)) return false;
            if (symbol < 16) {
                lengths[at++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            std::uint32_t times = 0;
            if (symbol == 16) {
                if (at == 0 || !in_.take(2, times)) return false;
                repeated = lengths[at - 1];
                times += 3;
            } else if (symbol == 17) {
                if (!in_.take(3, times)) return false;
                times += 3;
            } else {
                if (!in_.take(7, times)) return false;
                times += 11;
            }
            if (at + times > total) return false;
            for (; times > 0; --times)
                lengths[at++] = repeated;
        }
        if (lengths[256] == 0) return false;  // no end of block
        HuffmanCode literals;
        HuffmanCode distances;
        return build_code(literals, lengths.data(), static_cast<int>(literal_count),
                          CodeKind::literals) &&
               build_code(distances, lengths.data() + literal_count,
                          static_cast<int>(distance_count), CodeKind::distances) &&
               codes(literals, distances);
    }

    BitSource in_;
    Output out_;
};

}  // namespace

ZlibCheck check_zlib_stream(std::span<const std::span<const std::uint8_t>> pieces,
                            std::uint64_t expected_size) {
    // The window alone is 32 KiB: kept off the stack.
    auto inflater = std::make_unique<Inflater>(pieces, expected_size);
    ZlibCheck check;
    check.whole = inflater->run(expected_size);
    check.inflated_bytes = inflater->inflated();
    return check;
}

}  // namespace tessor
