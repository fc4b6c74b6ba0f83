// The plain inflater that checks image data where the system codec cannot,
// held to zlib: every stream zlib writes passes, split anywhere, and the
// damaged ones are refused where zlib refuses them.
#include "png/zlib_check.hpp"

#include "zlib_reference.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <span>
#include <string>
#include <vector>
#include <zlib.h>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows of a drawn picture: runs, ramps and noise, as filtered PNG rows look.
Bytes picture_like(std::size_t size, std::uint32_t seed) {
    // The seed fixes the noise, so a failing size or round comes back the same on the next run.
    std::mt19937 random(seed);
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Bands of 997 bytes take turns: ramp, two-bit noise, constant, full noise. Byte 2500
        // gives 2500 / 997 = 2, the constant 7. A 300-byte picture never leaves the ramp and holds
        // only 0 to 5.
        const std::size_t band = (i / 997) % 4;
        data[i] = band == 0   ? static_cast<std::uint8_t>(i / 50)
                  : band == 1 ? static_cast<std::uint8_t>(random() % 4)
                  : band == 2 ? 7
                              : static_cast<std::uint8_t>(random());
    }
    return data;
}

using testing::zlib_accepts;
using testing::zlib_compress;

// Cuts are offsets into the stream, ascending and no larger than its size, because the unsigned
// cut - from would wrap otherwise. Cuts {0, 1} on ten bytes give pieces of 0, 1 and 9 bytes, and a
// repeated cut gives an empty piece. The spans only borrow from the stream.
ZlibCheck check_in_pieces(const Bytes& stream, const std::vector<std::size_t>& cuts,
                          std::size_t expected) {
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        pieces.emplace_back(stream.data() + from, cut - from);
        from = cut;
    }
    pieces.emplace_back(stream.data() + from, stream.size() - from);
    return check_zlib_stream(pieces, expected);
}

TEST(ZlibCheck, EveryKindOfBlockPassesSplitAnywhere) {
    struct Setting {
        const char* name;
        int level;
        int strategy;
        int window_bits;
    };
    // Level 0 writes stored blocks, Z_FIXED rules out dynamic codes, Z_HUFFMAN_ONLY writes no
    // matches and Z_RLE only matches at distance one. Window bits of 9 declare a 512-byte window
    // in the header instead of 32 KiB.
    const Setting settings[] = {
        {"stored", 0, Z_DEFAULT_STRATEGY, 15},      {"fast", 1, Z_DEFAULT_STRATEGY, 15},
        {"best", 9, Z_DEFAULT_STRATEGY, 15},        {"fixed codes", 6, Z_FIXED, 15},
        {"Huffman only", 6, Z_HUFFMAN_ONLY, 15},    {"runs", 6, Z_RLE, 15},
        {"small window", 6, Z_DEFAULT_STRATEGY, 9},
    };
    std::mt19937 random(7);
    for (const Setting& setting : settings) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{300}, std::size_t{200000}}) {
            SCOPED_TRACE(std::string(setting.name) + ", " + std::to_string(size) + " bytes");
            const Bytes data = picture_like(size, static_cast<std::uint32_t>(size));
            const Bytes stream =
                zlib_compress(data, setting.level, setting.strategy, setting.window_bits);
            ZlibCheck check = check_in_pieces(stream, {}, size);
            EXPECT_TRUE(check.whole);
            EXPECT_EQ(check.inflated_bytes, size);
            // Pieces of every size, empty ones included, the checksum's bytes apart.
            std::vector<std::size_t> cuts = {0, 1, stream.size() - 3, stream.size() - 1,
                                             stream.size()};
            for (int i = 0; i < 8; ++i)
                cuts.push_back(random() % stream.size());
            // The random cuts land among the fixed ones, and check_in_pieces needs them in order.
            // The cuts at size - 3 and size - 1 split the four checksum bytes into 1, 2 and 1.
            std::sort(cuts.begin(), cuts.end());
            EXPECT_TRUE(check_in_pieces(stream, cuts, size).whole);
            // A byte fewer or more than the stream holds.
            EXPECT_FALSE(check_in_pieces(stream, {}, size - 1).whole);
            // With size - 1 expected, the check may go one byte over before it gives up, which is
            // size at most.
            EXPECT_LE(check_in_pieces(stream, {}, size - 1).inflated_bytes, size);
            EXPECT_FALSE(check_in_pieces(stream, {}, size + 1).whole);
        }
    }
}

TEST(ZlibCheck, DamageIsRefusedWhereZlibRefusesIt) {
    const Bytes data = picture_like(20000, 3);
    std::mt19937 random(11);
    int refused = 0;
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE}) {
        const Bytes stream = zlib_compress(data, 6, strategy);
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = stream;
            const std::size_t at = random() % damaged.size();
            // The mask has exactly one bit set, so the XOR always changes the byte.
            damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1U << (random() % 8)));
            // The remainder is below the current size, so at least one byte goes and the stream
            // may become empty. The flipped byte can be cut off too.
            if (round % 3 == 0) damaged.resize(random() % damaged.size());
            if (round % 5 == 0) damaged.push_back(static_cast<std::uint8_t>(random()));
            const bool zlib_whole = zlib_accepts(damaged, data.size());
            // The two verdicts are compared, rather than a refusal demanded, because a flip can be
            // harmless, as in the padding bits before the checksum.
            ASSERT_EQ(check_in_pieces(damaged, {}, data.size()).whole, zlib_whole)
                << "strategy " << strategy << ", round " << round << ", byte " << at;
            if (!zlib_whole) ++refused;
        }
    }
    // Three strategies of 300 rounds make 900 streams, so fewer than 100 may survive their damage.
    EXPECT_GT(refused, 800);  // the damage really damaged nearly every stream
}

TEST(ZlibCheck, HeaderAndEndAreChecked) {
    const Bytes data = picture_like(1000, 5);
    const Bytes stream = zlib_compress(data, 6, Z_DEFAULT_STRATEGY);
    // The untouched stream must pass first, so that a refusal below comes from the edit.
    ASSERT_TRUE(check_in_pieces(stream, {}, data.size()).whole);
    struct Edit {
        const char* name;
        Bytes stream;
    };
    // Both replaced headers stay multiples of 31 (0x78BB = 31 * 997, 0x881C = 31 * 1124), so the
    // check bits hold and only the dictionary flag or the window size can cause the refusal.
    const auto with_header = [&](std::uint8_t method, std::uint8_t flags) {
        Bytes edited = stream;
        edited[0] = method;
        edited[1] = flags;
        return edited;
    };
    Bytes wrong_adler(stream.begin(), stream.end() - 1);
    wrong_adler.push_back(static_cast<std::uint8_t>(stream.back() ^ 0x10));
    Bytes trailing = stream;
    trailing.push_back(0);
    const Edit edits[] = {
        {"a preset dictionary", with_header(0x78, 0xBB)},
        {"a window of 64 KiB", with_header(0x88, 0x1C)},
        {"not deflate", Bytes{0x79, 0x9C}},
        {"header check bits wrong", Bytes{0x78, 0x9D}},
        {"wrong Adler-32", wrong_adler},
        {"no Adler-32", Bytes(stream.begin(), stream.end() - 4)},
        {"a byte after the end", trailing},
        {"empty", Bytes{}},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        EXPECT_FALSE(zlib_accepts(edit.stream, data.size()));
        EXPECT_FALSE(check_in_pieces(edit.stream, {}, data.size()).whole);
    }
}

// Surplus data stops the check at its first byte.
TEST(ZlibCheck, StopsAtTheFirstBytePastTheExpectedSize) {
    const Bytes zeros(std::size_t{16} << 20, 0);
    const Bytes stream = zlib_compress(zeros, 9, Z_DEFAULT_STRATEGY);
    const ZlibCheck check = check_in_pieces(stream, {}, 1000);
    EXPECT_FALSE(check.whole);
    // One byte past 1000 is enough to refuse. A deflate match can copy up to 258 bytes, so the
    // exact count also shows that the check stops inside a match.
    EXPECT_EQ(check.inflated_bytes, 1001U);
}

}  // namespace
}  // namespace tessor
