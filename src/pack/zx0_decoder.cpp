// The zx0 stream (version 2) read as its decoders read it.
#include "pack/pack_formats.hpp"
#include "pack/zx0_codes.hpp"

#include <optional>

namespace tessor {
namespace {

// No item of a real stream is this long; a longer one is a broken code, and
// refusing it keeps a few bytes from asking for gigabytes.
constexpr std::uint32_t max_item = 1U << 24;

struct Gamma {
    std::uint32_t value = 0;
    std::optional<UnpackError> error;
};

// Bits and whole bytes share the cursor `at`: it moves past a bit byte as soon as that byte is
// loaded, and literal and offset bytes are then taken from `at` while the unread bits wait in
// `bits`.
struct Zx0Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    std::uint8_t bits = 0;
    int left = 0;
    bool carrying = false;  // the low bit of an offset byte is read first
    bool carried = false;
    std::vector<std::uint8_t> out;

    std::optional<bool> bit() {
        if (carrying) {
            carrying = false;
            return carried;
        }
        if (left == 0) {
            if (at == in.size()) return std::nullopt;
            bits = in[at++];
            left = 8;
        }
        --left;
        return ((bits >> left) & 1) != 0;
    }

    // A 0 bit announces another digit and a 1 ends the code: 0 1 0 0 1 takes the value from 1 to 3
    // to 6. `inverted` flips the digits, never the stop bits.
    Gamma gamma(bool inverted) {
        std::uint32_t value = 1;
        while (true) {
            const std::optional<bool> stop = bit();
            if (!stop) return {0, UnpackError::truncated};
            if (*stop) return {value, std::nullopt};
            const std::optional<bool> digit = bit();
            if (!digit) return {0, UnpackError::truncated};
            // Tested before doubling, so the value stays below 2^25 and cannot wrap.
            if (value >= max_item) return {0, UnpackError::bad_code};
            value = 2 * value + ((*digit != inverted) ? 1 : 0);
        }
    }

    std::optional<UnpackError> copy(std::uint32_t offset, std::uint32_t length) {
        if (offset > out.size()) return UnpackError::bad_distance;
        // One byte at a time, because a copy may read what it has just written: offset 1 and
        // length 4 repeat the last byte four times.
        for (std::uint32_t i = 0; i < length; ++i)
            out.push_back(out[out.size() - offset]);
        return std::nullopt;
    }
};

// A 0 bit means a repeat after literals but literals after a copy, so two literal runs never
// follow each other.
enum class Zx0Step { literals, repeat, new_offset, end };

// Each step returns the next, read from the bit that follows it.
Zx0Step next_step(Zx0Reader& reader, Zx0Step zero, std::optional<UnpackError>& error) {
    const std::optional<bool> choice = reader.bit();
    // The step returned here still runs with the error set; its first read finds no input either,
    // and that ends the loop.
    if (!choice) error = UnpackError::truncated;
    return choice.value_or(false) ? Zx0Step::new_offset : zero;
}

Zx0Step literals(Zx0Reader& reader, std::optional<UnpackError>& error) {
    const Gamma n = reader.gamma(false);
    if (n.error) error = n.error;
    if (error) return Zx0Step::end;
    if (reader.in.size() - reader.at < n.value) error = UnpackError::truncated;
    if (error) return Zx0Step::end;
    const auto first = reader.in.begin() + static_cast<std::ptrdiff_t>(reader.at);
    reader.out.insert(reader.out.end(), first, first + n.value);
    reader.at += n.value;
    return next_step(reader, Zx0Step::repeat, error);
}

Zx0Step repeat(Zx0Reader& reader, std::uint32_t offset, std::optional<UnpackError>& error) {
    const Gamma n = reader.gamma(false);
    error = n.error ? n.error : reader.copy(offset, n.value);
    if (error) return Zx0Step::end;
    return next_step(reader, Zx0Step::literals, error);
}

Zx0Step new_offset(Zx0Reader& reader, std::uint32_t& offset, std::optional<UnpackError>& error) {
    const Gamma high = reader.gamma(true);
    if (high.error) error = high.error;
    // The end code has no low byte or length after it, so it must be caught before either is read.
    if (error || high.value == zx0_end_code) return Zx0Step::end;
    if (high.value > zx0_end_code) {
        error = UnpackError::bad_code;
    } else if (reader.at == reader.in.size()) {
        error = UnpackError::truncated;
    }
    if (error) return Zx0Step::end;
    const std::uint8_t low = reader.in[reader.at++];
    // High part 2 and low byte 0x0B give 256 - 5 = 251. The low bit, 1, is handed to the next
    // gamma() as its first bit and stops it at 1, so 2 bytes are copied.
    offset = high.value * 128 - (low >> 1);
    reader.carrying = true;
    reader.carried = (low & 1) != 0;
    const Gamma n = reader.gamma(false);
    error = n.error ? n.error : reader.copy(offset, n.value + 1);
    if (error) return Zx0Step::end;
    return next_step(reader, Zx0Step::literals, error);
}

}  // namespace

UnpackResult unpack_zx0(std::span<const std::uint8_t> packed) {
    Zx0Reader reader;
    reader.in = packed;
    // Kept across steps, since a repeat uses whatever offset was stored last; 1 serves a repeat
    // that comes before any new offset.
    std::uint32_t offset = 1;
    std::optional<UnpackError> error;
    Zx0Step step = Zx0Step::literals;
    while (step != Zx0Step::end) {
        if (step == Zx0Step::literals) {
            step = literals(reader, error);
        } else if (step == Zx0Step::repeat) {
            step = repeat(reader, offset, error);
        } else {
            step = new_offset(reader, offset, error);
        }
    }
    if (error) return {{}, error};
    // Only whole bytes count as trailing: unread bits in the last bit byte are ignored.
    if (reader.at != packed.size()) return {{}, UnpackError::trailing_bytes};
    return {std::move(reader.out), std::nullopt};
}

}  // namespace tessor
