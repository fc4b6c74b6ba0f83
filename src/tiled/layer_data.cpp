/*
 * Turns the text of a tile layer into one 32-bit GID per cell, or an error and no GIDs.
 * Comma-separated text is parsed straight into numbers. Base64 text goes through up to three
 * stages: characters to bytes, an optional inflate into a buffer sized from the cell count, then
 * four bytes to each GID. The helpers signal failure with nullopt, which the entry function turns
 * into a data error. Flip and rotation bits stay in the GIDs for the caller to mask.
 */
#include "tiled/layer_data.hpp"

#include <array>
#include <libdeflate.h>
#include <memory>
#include <zstd.h>

namespace tessor {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

GidsResult failed(LayerDataError error) {
    return {{}, error};
}

// Numbers apart by commas, spaces and line breaks around them allowed; each
// at most 32 bits.
GidsResult decode_csv(std::string_view text, std::int64_t cells) {
    GidsResult result;
    result.gids.reserve(static_cast<std::size_t>(cells));
    std::size_t at = 0;
    const auto skip_spaces = [&] {
        while (at < text.size() && is_space(text[at]))
            ++at;
    };
    skip_spaces();
    // Blank text skips this loop, so it is accepted only when zero cells are declared.
    while (at < text.size()) {
        std::uint64_t value = 0;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
            // Checked after every digit, so the 64-bit value never comes near wrapping: 4294967295
            // passes and 4294967296 is refused.
            if (value > 0xFFFFFFFFU) return failed(LayerDataError::data);
            ++at;
        }
        // No digit was read: a sign, a letter or an empty entry as in "1,,2".
        if (at == start) return failed(LayerDataError::data);
        // Refusing before the push keeps overlong text from growing the vector past the declared
        // cells.
        if (std::ssize(result.gids) == cells) return failed(LayerDataError::data);
        result.gids.push_back(static_cast<std::uint32_t>(value));
        skip_spaces();
        if (at < text.size()) {
            if (text[at] != ',') return failed(LayerDataError::data);
            ++at;
            skip_spaces();
            if (at == text.size()) return failed(LayerDataError::data);  // a trailing comma
        }
    }
    if (std::ssize(result.gids) != cells) return failed(LayerDataError::data);
    return result;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64; white space anywhere is skipped, padding only at the end.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    int padding = 0;
    for (const char c : text) {
        if (is_space(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = base64_value(c);
        if (value < 0 || padding > 0) return std::nullopt;
        // Old bits are never cleared; only the low `held` bits count. For "QUI=" the values 16, 20
        // and 8 give 0x41 with 4 bits held, then 0x42 with 2 zero bits left.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    // Left over: 0, 2 or 4 bits, all zero; padding completes the last group.
    if (held == 6 || padding > 2 || (bits & ((1U << held) - 1U)) != 0) return std::nullopt;
    return bytes;
}

// Exactly `size` bytes, or nullopt: a stream that holds more is refused
// once the buffer is full, without inflating the rest.
std::optional<std::vector<std::uint8_t>> inflate_exactly(std::string_view compression,
                                                         const std::vector<std::uint8_t>& packed,
                                                         std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    if (compression == "zstd") {
        // A stream that needs more than `size` bytes returns an error code, while a shorter one
        // succeeds with a smaller count, hence both tests below.
        const std::size_t got = ZSTD_decompress(bytes.data(), size, packed.data(), packed.size());
        if (ZSTD_isError(got) != 0U || got != size) return std::nullopt;
        return bytes;
    }
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
        decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor) return std::nullopt;
    std::size_t used = 0;
    // Without an actual size out, libdeflate demands exactly `size` bytes.
    const libdeflate_result result =
        compression == "zlib"
            ? libdeflate_zlib_decompress_ex(decompressor.get(), packed.data(), packed.size(),
                                            bytes.data(), size, &used, nullptr)
            : libdeflate_gzip_decompress_ex(decompressor.get(), packed.data(), packed.size(),
                                            bytes.data(), size, &used, nullptr);
    // Bytes after the stream's end are refused too: they are no part of the layer.
    if (result != LIBDEFLATE_SUCCESS || used != packed.size()) return std::nullopt;
    return bytes;
}

}  // namespace

// Encoding is judged before compression, and both before the text is decoded, so an unsupported
// name is reported as such and not as damaged data.
GidsResult decode_layer_data(std::string_view text, std::string_view encoding,
                             std::string_view compression, std::int64_t cells) {
    if (encoding == "csv") {
        if (!compression.empty()) return failed(LayerDataError::compression);
        return decode_csv(text, cells);
    }
    if (encoding != "base64") return failed(LayerDataError::encoding);
    // inflate_exactly takes any name other than zstd and zlib as gzip, so a new format must be
    // added there as well as here.
    if (!compression.empty() && compression != "zlib" && compression != "gzip" &&
        compression != "zstd") {
        return failed(LayerDataError::compression);
    }
    std::optional<std::vector<std::uint8_t>> bytes = decode_base64(text);
    if (!bytes) return failed(LayerDataError::data);
    const auto size = static_cast<std::size_t>(cells) * 4;
    if (!compression.empty()) bytes = inflate_exactly(compression, *bytes, size);
    // Inflated bytes already have this size; the comparison matters for uncompressed base64, where
    // 100 cells need exactly 400 bytes.
    if (!bytes || bytes->size() != size) return failed(LayerDataError::data);
    GidsResult result;
    result.gids.resize(static_cast<std::size_t>(cells));
    for (std::size_t i = 0; i < result.gids.size(); ++i) {
        const std::uint8_t* b = bytes->data() + 4 * i;
        // Built byte by byte, the result does not depend on the host's byte order: 01 00 00 80
        // becomes 0x80000001, tile 1 with gid_h_flip set.
        result.gids[i] =
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    return result;
}

}  // namespace tessor
