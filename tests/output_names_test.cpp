#include "output/output_names.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tessor {
namespace {

struct NameCase {
    std::string input, base, symbol;
};

TEST(MakeOutputNames, CutsFourCharactersFromTheFileNamePartOnly) {
    const std::string long_stem(296, 'a');
    const NameCase cases[] = {
        {"pics/hero.bmp", "pics/hero", "hero"},
        {"C:\\art\\hero.bmp", "C:\\art\\hero", "hero"},
        {"a\\b/c\\hero.bmp", "a\\b/c\\hero", "hero"},
        {"a/b\\c/hero.bmp", "a/b\\c/hero", "hero"},
        {"/hero.bmp", "/hero", "hero"},
        {"hero.tiff", "hero.", "hero."},
        {"hero.BMP", "hero", "hero"},
        {"my-hero.bmp", "my-hero", "my-hero"},
        {"C:hero.bmp", "C:hero", "C:hero"},
        {"hero", "", ""},
        {"dir/.bmp", "dir/", ""},
        // Shorter than four characters: never an output outside the directory.
        {"pics/ab", "pics/", ""},
        {"ab", "", ""},
        {"", "", ""},
        {"pics/", "pics/", ""},
        {"dir/" + long_stem + ".bmp", "dir/" + long_stem, long_stem},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("input: " + row.input);
        const OutputNames names = make_output_names(row.input);
        EXPECT_EQ(names.base_path, row.base);
        EXPECT_EQ(names.symbol_name, row.symbol);
    }
}

}  // namespace
}  // namespace tessor
