// The run-length decoder on its own: bytes in, rows out.
#include "bmp/bmp_rle.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One decoder input with its expected outcome. Refused inputs carry no rows, since only the
// refusal is checked for them.
struct RleCase {
    std::string name;
    std::uint32_t bits;
    Bytes data;
    std::optional<Bytes> rows;  // 8x2 pixels in file order; nullopt: refused
};

// The cases probe the cursor's limits. In the delta case, one pixel leaves the cursor at column 1,
// the delta adds 2 columns and 1 row, and the 5 lands at column 3 of row 1, byte 11. A delta may
// reach the row after the last, but a pixel or an end of line there is refused. An RLE4 run of 5
// with 0x12 writes 1, 2, 1, 2, 1, hence 0x12, 0x12, 0x10.
TEST(BmpRle, DecodesRunsEscapesAndDeltasWithinThePicture) {
    // Pictures are 8 pixels wide and 2 rows high.
    const RleCase cases[] = {
        {"runs and end of line",
         8,
         {3, 7, 5, 9, 0, 0, 8, 1, 0, 1},
         Bytes{7, 7, 7, 9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"absolute block, padded to 16 bits",
         8,
         {0, 3, 4, 5, 6, 0, 0, 1},
         Bytes{4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta leaves pixels 0",
         8,
         {1, 4, 0, 2, 2, 1, 1, 5, 0, 1},
         Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0}},
        {"delta to the row after the last", 8, {0, 2, 8, 1, 0, 2, 0, 1, 0, 1}, Bytes(16, 0)},
        {"RLE4 runs alternate nibbles",
         4,
         {5, 0x12, 0, 0, 0, 1},
         Bytes{0x12, 0x12, 0x10, 0, 0, 0, 0, 0}},
        {"RLE4 absolute block of 5, three bytes padded to four",
         4,
         {0, 5, 0x34, 0x56, 0x70, 0, 0, 1},
         Bytes{0x34, 0x56, 0x70, 0, 0, 0, 0, 0}},
        {"run past the row's end", 8, {9, 1, 0, 1}, std::nullopt},
        {"run after a full row, without end of line", 8, {8, 1, 1, 2, 0, 1}, std::nullopt},
        {"absolute block past the row's end",
         8,
         {2, 1, 0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 1},
         std::nullopt},
        {"absolute block cut short", 8, {0, 4, 1, 2, 3}, std::nullopt},
        {"absolute block without its padding", 8, {0, 3, 1, 2, 3}, std::nullopt},
        {"delta past the right edge", 8, {4, 1, 0, 2, 5, 0, 0, 1}, std::nullopt},
        {"delta past the row after the last", 8, {0, 2, 0, 3, 0, 1}, std::nullopt},
        {"pixel on the row after the last", 8, {0, 2, 0, 2, 1, 1, 0, 1}, std::nullopt},
        {"end of line on the row after the last", 8, {0, 0, 0, 0, 0, 0, 0, 1}, std::nullopt},
        {"delta cut short", 8, {0, 2, 1}, std::nullopt},
        {"escape cut short", 8, {0}, std::nullopt},
        {"no end of bitmap", 8, {8, 1, 0, 0, 8, 2, 0, 0}, std::nullopt},
        {"empty", 8, {}, std::nullopt},
        {"RLE4 run past the row's end", 4, {9, 0x11, 0, 1}, std::nullopt},
    };
    for (const RleCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Eight pixels take 8 or 4 bytes; both are multiples of four, so the rows have no padding.
        const std::int64_t stride = row.bits == 8 ? 8 : 4;
        // Starts as zeros, the value expected for pixels the data skips.
        Bytes rows(static_cast<std::size_t>(2 * stride), 0);
        const bool decoded = decode_bmp_rle(row.data, row.bits, 8, 2, stride, rows);
        EXPECT_EQ(decoded, row.rows.has_value());
        // The expected rows may be dereferenced only when present, and the output is compared only
        // after a successful decode.
        if (row.rows && decoded) {
            EXPECT_EQ(rows, *row.rows);
        }
    }
}

}  // namespace
}  // namespace tessor
