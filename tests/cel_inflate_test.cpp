// The program's own inflater, which Windows builds use for Aseprite cels, held
// to zlib's: the same rows and the same outcome for whole, cut, corrupt and
// overlong streams.
#include "aseprite/cel_inflate.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// compressBound gives room for the worst case, and compress2 then overwrites size with the length
// it really used, so the resize cuts the unused tail that would otherwise look like trailing
// bytes.
Bytes packed(const Bytes& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

struct Inflated {
    InflateOutcome outcome;
    Bytes rows;
};

template <typename Inflate>
Inflated inflated(Inflate inflate, const Bytes& stream, std::uint64_t row_bytes,
                  std::uint64_t rows) {
    // The starting outcome is only a placeholder: the inflater's return value replaces it, while
    // the callback gathers the rows as they arrive.
    Inflated out{InflateOutcome::corrupt, {}};
    std::uint64_t next = 0;
    out.outcome =
        inflate(stream, row_bytes, rows, [&](std::uint64_t row, const std::uint8_t* bytes) {
            // Rows must come in order from 0 with no gap or repeat, since the bytes are simply
            // appended and a misplaced row would not show in the outcome.
            EXPECT_EQ(row, next++);
            out.rows.insert(out.rows.end(), bytes, bytes + row_bytes);
        });
    return out;
}

Bytes picture_bytes(std::size_t size, unsigned seed) {
    // Runs and noise, so that every kind of block and match appears.
    std::mt19937 random(seed);
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Stretches of 97 bytes take turns: bytes 0 to 96 are noise of four values, 97 to 290 a
        // slow ramp, then noise again.
        data[i] = (i / 97) % 3 == 0 ? static_cast<std::uint8_t>(random() % 4)
                                    : static_cast<std::uint8_t>(i * 7 / 13);
    }
    return data;
}

TEST(CelInflate, ThePlainInflaterGivesZlibsRowsAndOutcomes) {
    struct Case {
        std::string name;
        Bytes stream;
        std::uint64_t row_bytes;
        std::uint64_t rows;
    };
    // 48000 bytes, which the cases read as 300 rows of 160 bytes.
    const Bytes data = picture_bytes(4 * 40 * 300, 1);
    std::vector<Case> cases;
    for (int level : {0, 1, 6, 9}) {
        const Bytes stream = packed(data, level);
        const std::string at = " at level " + std::to_string(level);
        cases.push_back({"whole" + at, stream, 160, 300});
        cases.push_back({"more than the rows" + at, stream, 160, 299});
        cases.push_back({"fewer than the rows" + at, stream, 160, 301});
        cases.push_back(
            {"cut in the middle" + at,
             Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2)),
             160, 300});
        // A zlib stream ends in a four-byte checksum, so dropping two bytes leaves the compressed
        // data complete and cuts only the sum.
        cases.push_back({"checksum cut" + at, Bytes(stream.begin(), stream.end() - 2), 160, 300});
        Bytes wrong_sum = stream;
        wrong_sum.back() ^= 1U;
        cases.push_back({"wrong checksum" + at, wrong_sum, 160, 300});
    }
    Bytes broken = packed(data, 6);
    // Byte 40 lies past the two-byte zlib header, so the damage falls in the compressed data.
    broken[40] ^= 0x55U;
    cases.push_back({"damaged block", broken, 160, 300});
    cases.push_back({"not zlib", {0x12, 0x34, 0x56}, 4, 1});
    cases.push_back({"empty", {}, 4, 1});
    // A mebibyte of zeros against room for 8 rows of 32 bytes, 256 in all.
    cases.push_back({"bomb", packed(Bytes(1 << 20, 0), 9), 4 * 8, 8});
    cases.push_back({"rows of no bytes", packed({}, 6), 0, 5});
    for (const Case& c : cases) {
        const Inflated system = inflated(inflate_rows, c.stream, c.row_bytes, c.rows);
        const Inflated plain = inflated(inflate_rows_plain, c.stream, c.row_bytes, c.rows);
        EXPECT_EQ(plain.outcome, system.outcome) << c.name;
        // Rows taken before a failure are thrown away, so only whole streams' rows count.
        if (system.outcome == InflateOutcome::whole) {
            EXPECT_EQ(plain.rows, system.rows) << c.name;
        }
    }
    // What zlib says of them, so that the table cannot pass by both failing.
    EXPECT_EQ(inflated(inflate_rows, cases[0].stream, 160, 300).outcome, InflateOutcome::whole);
    // Cases 0 to 2 are the level 0 entries in the order pushed above, so a case added before them
    // would shift these checks.
    EXPECT_EQ(inflated(inflate_rows, cases[0].stream, 160, 300).rows, data);
    EXPECT_EQ(inflated(inflate_rows, cases[1].stream, 160, 299).outcome,
              InflateOutcome::past_the_rows);
    EXPECT_EQ(inflated(inflate_rows, cases[2].stream, 160, 301).outcome,
              InflateOutcome::short_stream);
}

}  // namespace
}  // namespace tessor
