// A Tiled layer's cells from the text its file holds: csv and base64, raw or
// compressed with zlib, gzip or zstd. Exactly the declared cells are taken:
// a stream that holds more, or less, is refused, and a compressed one is
// never inflated past the declared size.
#include "tiled/layer_data.hpp"
#include "zlib_reference.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Gids = std::vector<std::uint32_t>;

// Writes each gid as four bytes, lowest byte first, so 0x80000001 becomes 01 00 00 80 whatever the
// byte order of the machine running the test.
Bytes little_endian(const Gids& gids) {
    Bytes bytes;
    for (const std::uint32_t gid : gids) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(gid >> shift));
    }
    return bytes;
}

// Turns each three bytes into four digits and pads the last group with '='. The bytes 01 00 00 00
// of gid 1 give "AQAA" and then "AA==".
std::string base64(const Bytes& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t held = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // Bytes past the end count as zero, so the held ones keep their place at the top of the 24
        // bits and the spare bits of the last digit are zero.
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < held ? bytes[i + k] : 0U);
        // A group of n held bytes needs n + 1 digits: one byte gives two digits and two '='.
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= held ? digits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// The buffer starts at zstd's worst-case size, so compression cannot run out of room, and is then
// cut to the bytes written.
Bytes zstd_packed(const Bytes& data) {
    Bytes out(ZSTD_compressBound(data.size()));
    const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    EXPECT_EQ(ZSTD_isError(size), 0U);
    out.resize(size);
    return out;
}

Bytes packed(const Bytes& data, const std::string& compression) {
    // zlib (window 15) or gzip (window 31) as zlib itself writes them.
    if (compression == "zlib") return testing::zlib_compress(data, 9, Z_DEFAULT_STRATEGY, 15);
    if (compression == "gzip") return testing::zlib_compress(data, 9, Z_DEFAULT_STRATEGY, 31);
    if (compression == "zstd") return zstd_packed(data);
    // The empty name means raw cells, so the bytes pass through unchanged.
    return data;
}

TEST(TiledLayerData, CsvTakesExactlyTheCellsWithSpacesAndLineBreaks) {
    struct Case {
        std::string text;
        std::int64_t cells;
        std::optional<Gids> gids;  // nullopt: refused
    };
    // "1 2,3,4" declares three cells so that reading "1 2" as 12 would give a matching count; the
    // space inside the number has to be what refuses it.
    const Case cases[] = {
        {"1,2,3,4", 4, Gids{1, 2, 3, 4}},
        {"\n1, 2,\r\n 3 ,4\n", 4, Gids{1, 2, 3, 4}},
        {"4294967295,2147483649", 2, Gids{0xFFFFFFFFU, 0x80000001U}},
        {"4294967296,1", 2, std::nullopt},  // past 32 bits
        {"1,2,3", 4, std::nullopt},
        {"1,2,3,4,5", 4, std::nullopt},
        {"1,2,3,4,", 4, std::nullopt},
        {"1,,3,4", 4, std::nullopt},
        {"1,-2,3,4", 4, std::nullopt},
        {"1 2,3,4", 3, std::nullopt},
        {"", 0, Gids{}},
    };
    for (const Case& c : cases) {
        const GidsResult result = decode_layer_data(c.text, "csv", "", c.cells);
        EXPECT_EQ(result.error.has_value(), !c.gids.has_value()) << c.text;
        // A refused text must also leave no gids behind, not the cells read before the fault.
        EXPECT_EQ(result.gids, c.gids.value_or(Gids{})) << c.text;
    }
}

TEST(TiledLayerData, Base64OfEveryCompressionRoundTrips) {
    Gids gids;
    // The low part stays below 50, so setting bit 31 on every seventh gid never disturbs it, and
    // the top bit has to survive the round trip.
    for (std::uint32_t i = 0; i < 3000; ++i)
        gids.push_back((i * 2654435761U) % 50 | ((i % 7 == 0) ? 0x80000000U : 0U));
    for (const std::string compression : {"", "zlib", "gzip", "zstd"}) {
        const std::string text =
            "\n   " + base64(packed(little_endian(gids), compression)) + "\n  ";
        const GidsResult result = decode_layer_data(text, "base64", compression, std::ssize(gids));
        EXPECT_FALSE(result.error) << compression;
        EXPECT_EQ(result.gids, gids) << compression;
        // One cell more or less than the stream holds: refused.
        for (const std::int64_t cells : {std::ssize(gids) - 1, std::ssize(gids) + 1}) {
            EXPECT_EQ(decode_layer_data(text, "base64", compression, cells).error,
                      LayerDataError::data)
                << compression << " " << cells;
        }
    }
}

TEST(TiledLayerData, DamagedStreamsAndUnknownNamesAreRefused) {
    const Gids gids{1, 2, 3, 4};
    const Bytes zlib_stream = packed(little_endian(gids), "zlib");
    // A zlib stream has a two-byte header and a four-byte checksum, so a longer one holds data
    // between them, and taking its last byte below is valid.
    ASSERT_GT(zlib_stream.size(), 6U);
    // The last byte belongs to the checksum, so the compressed data stays intact and only the
    // checksum comparison can refuse this stream.
    Bytes bad_checksum(zlib_stream.begin(), zlib_stream.end() - 1);
    bad_checksum.push_back(static_cast<std::uint8_t>(zlib_stream.back() ^ 1U));
    Bytes trailing = zlib_stream;
    trailing.push_back(0);
    // All 16 bytes of cells can still be inflated here; just the end of the checksum is lacking.
    const Bytes cut(zlib_stream.begin(), zlib_stream.end() - 1);
    for (const Bytes& bytes : {bad_checksum, trailing, cut}) {
        EXPECT_EQ(decode_layer_data(base64(bytes), "base64", "zlib", 4).error,
                  LayerDataError::data);
    }
    EXPECT_EQ(decode_layer_data("AQAAAA=!", "base64", "", 1).error, LayerDataError::data);
    EXPECT_EQ(decode_layer_data("AQAAAA==AA", "base64", "", 1).error, LayerDataError::data);
    // 'B' sets a bit among the four that padding leaves unused. The bytes would equal those of
    // "AQAAAA==", yet this spelling is refused.
    EXPECT_EQ(decode_layer_data("AQAAAB==", "base64", "", 1).error, LayerDataError::data);
    EXPECT_EQ(decode_layer_data("AQAAAA==", "base64", "", 1).gids, Gids{1});
    EXPECT_EQ(decode_layer_data("", "xml", "", 0).error, LayerDataError::encoding);
    EXPECT_EQ(decode_layer_data("", "base64", "lz4", 0).error, LayerDataError::compression);
    // The text alone is a valid single cell; naming a compression with csv is what fails.
    EXPECT_EQ(decode_layer_data("1", "csv", "zlib", 1).error, LayerDataError::compression);
}

TEST(TiledLayerData, ABombIsRefusedAtTheDeclaredSize) {
    // 64 MB of one byte in a few kilobytes: refused as soon as the four
    // cells' 16 bytes are full, in every compression.
    const Bytes data(64'000'000, 1);
    for (const std::string compression : {"zlib", "gzip", "zstd"}) {
        const std::string text = base64(packed(data, compression));
        EXPECT_LT(text.size(), 200'000U) << compression;
        // The stream is well formed, so its size is the only ground for refusal.
        EXPECT_EQ(decode_layer_data(text, "base64", compression, 4).error, LayerDataError::data)
            << compression;
    }
}

}  // namespace
}  // namespace tessor
