#include "png/png_unfilter.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The fast paths (with SSE2 and without) give what the byte-by-byte definition gives, for every
// filter, every pixel size and rows of every length around the 16-byte
// blocks (whole pixels or not), above rows of random bytes and of zeros.
TEST(Unfilter, TheFastPathEqualsTheDefinitionOnRandomRows) {
    std::mt19937 random(2027);
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 50; ++size)
        sizes.push_back(size);
    for (const std::size_t size : {63U, 64U, 65U, 96U, 127U, 240U, 1000U, 4099U})
        sizes.push_back(size);
    int checked = 0;
    for (int pixel_bytes = 1; pixel_bytes <= 8; ++pixel_bytes) {
        for (std::uint8_t filter = 0; filter < png_filter_count; ++filter) {
            for (const std::size_t size : sizes) {
                for (const bool zero_above : {false, true}) {
                    SCOPED_TRACE(std::to_string(pixel_bytes) + " bytes a pixel, filter " +
                                 std::to_string(filter) + ", " + std::to_string(size) + " bytes" +
                                 (zero_above ? ", zeros above" : ""));
                    Bytes row(size);
                    Bytes above(size, 0);
                    for (std::uint8_t& byte : row)
                        byte = static_cast<std::uint8_t>(random());
                    if (!zero_above) {
                        for (std::uint8_t& byte : above)
                            byte = static_cast<std::uint8_t>(random());
                    }
                    Bytes expected = row;
                    unfilter_row_reference(filter, expected.data(), above.data(), size,
                                           pixel_bytes);
                    Bytes portable = row;
                    unfilter_row(filter, row.data(), above.data(), size, pixel_bytes);
                    ASSERT_EQ(row, expected);
                    unfilter_row_portable(filter, portable.data(), above.data(), size, pixel_bytes);
                    ASSERT_EQ(portable, expected);
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 8 * 5 * 59 * 2);
}

// Values where the Paeth predictor's ties and 8-bit wrap-around decide:
// worked out by hand from the definition.
TEST(Unfilter, PaethTiesGoToTheLeftThenAbove) {
    struct Case {
        std::uint8_t left, above, above_left, expected_prediction;
    };
    const Case cases[] = {
        {10, 10, 10, 10},      // all equal: the left one
        {20, 10, 10, 20},      // estimate 20: left exact
        {10, 20, 10, 20},      // estimate 20: above exact
        {10, 20, 30, 10},      // estimate 0: left 10 away, above 20, above-left 30
        {255, 0, 255, 0},      // estimate 0: above exact
        {0, 255, 255, 0},      // estimate 0: left exact
        {100, 200, 150, 150},  // estimate 150: above-left exact
        {5, 9, 7, 7},          // estimate 7: left 2, above 2, above-left 0
        {0, 12, 4, 12},        // estimate 8: left 8, above 4, above-left 4: above
    };
    for (const Case& c : cases) {
        for (int pixel_bytes : {1, 3, 4}) {
            const auto step = static_cast<std::size_t>(pixel_bytes);
            // The second pixel of a row: its left and above-left neighbours are the first's.
            Bytes row(2 * step, 0);
            Bytes above(2 * step, 0);
            for (std::size_t i = 0; i < step; ++i) {
                above[i] = c.above_left;
                above[step + i] = c.above;
                row[i] = static_cast<std::uint8_t>(c.left - c.above_left);  // its own Paeth: above
                row[step + i] = 1;
            }
            unfilter_row(4, row.data(), above.data(), row.size(), pixel_bytes);
            for (std::size_t i = 0; i < step; ++i) {
                EXPECT_EQ(row[i], c.left);
                EXPECT_EQ(row[step + i], static_cast<std::uint8_t>(c.expected_prediction + 1))
                    << int{c.left} << " " << int{c.above} << " " << int{c.above_left};
            }
        }
    }
}

}  // namespace
}  // namespace tessor
