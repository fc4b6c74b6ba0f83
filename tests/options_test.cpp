#include "app/options.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessor {
namespace {

struct OptionCase {
    std::vector<std::string> options;
    bool tiles = true;
    bool palette = true;
    bool binary = false;
    int colors = 16;
    int shift = 0;
};

ConvertSettings parse(const std::vector<std::string>& options) {
    std::vector<const char*> raw;
    for (const auto& option : options)
        raw.push_back(option.c_str());
    return parse_options(raw);
}

TEST(ParseOptions, RecognisesEachOptionAsTheTableSays) {
    const OptionCase cases[] = {
        {{}},
        {{"-b"}, true, true, true},
        {{"-B"}, true, true, true},
        {{"-dt"}, false},
        {{"-DT"}, false},
        {{"-dP"}, true, false},
        {{"-256"}, true, true, false, 256},
        {{"-s12"}, true, true, false, 16, 12},
        {{"-S12"}, true, true, false, 16, 12},
        {{"-s"}},
        {{"-sx"}},
        {{"-s12x"}, true, true, false, 16, 12},
        {{"-s1", "-s2"}, true, true, false, 16, 12},
        {{"-s007"}, true, true, false, 16, 7},
        {{"-s-1"}},
        {{"-s+1"}},
        // Appended digits reduced modulo 256 equal the unbounded number's value.
        {{"-s4294967297"}, true, true, false, 16, 1},
        {{"-s256"}},
        // 1234567890123456789012345 mod 256 = 121
        {{"-s1234567890123456789012345"}, true, true, false, 16, 121},
        // Whole-argument matches only; near misses and strays are skipped.
        {{"-bb", "-d", "-dtp", "-25", "-2566", "b", "dt", "--b", "x-b"}},
        {{"-b", "-b", "-dt", "-dt", "-256", "-256"}, false, true, true, 256},
        {{"-dt", "-dp", "-b", "-256", "-s3"}, false, false, true, 256, 3},
    };
    for (const auto& row : cases) {
        std::string label;
        for (const auto& option : row.options)
            label += option + " ";
        SCOPED_TRACE("options: " + label);
        const ConvertSettings settings = parse(row.options);
        EXPECT_EQ(settings.tiles_enabled, row.tiles);
        EXPECT_EQ(settings.palette_enabled, row.palette);
        EXPECT_EQ(settings.binary_output, row.binary);
        EXPECT_EQ(settings.color_count, row.colors);
        EXPECT_EQ(settings.color_shift, row.shift);
    }
}

}  // namespace
}  // namespace tessor
