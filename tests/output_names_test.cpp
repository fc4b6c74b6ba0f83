/*
 * Pins down, through tables of inputs and expected results, how make_output_names turns an input
 * path into an output path and an identifier, and how file_name_of splits a path. Input paths
 * split at both kinds of slash on every platform, while output directories and file_name_of follow
 * the system's own separators, so only their checks branch on _WIN32. The later arguments each
 * replace one piece: the directory, the identifier, the file name. SCOPED_TRACE names the row,
 * since one loop checks many rows with the same lines.
 */
#include "output/output_names.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tessor {
namespace {

struct NameCase {
    std::string input, base, symbol;
};

TEST(MakeOutputNames, CutsFourCharactersFromTheFileNamePartOnly) {
    // 296 letters and ".bmp" make a file name of 300 characters, which must come through whole
    // apart from the cut.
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

struct OutDirCase {
    std::string input, out_dir, base;
};

// A separator is added only where the directory does not already end in one, so "out" and "out/"
// both give "out/hero"; on Windows a drive colon needs none either. The input's own directory is
// dropped.
TEST(MakeOutputNames, PutsTheSameFileNamesIntoTheOutputDirectory) {
    const OutDirCase cases[] = {
        {"pics/hero.bmp", "out", "out/hero"},
        {"pics/hero.bmp", "out/", "out/hero"},
        {"hero.bmp", "/tmp/gfx", "/tmp/gfx/hero"},
        {"a\\b/hero.bmp", "out", "out/hero"},
        {"C:\\art\\hero.bmp", "build/gfx/", "build/gfx/hero"},
        {"pics/ab", "out", "out/"},  // the cut still stays inside the file name
        {"hero.bmp", ".", "./hero"},
        {"hero.bmp", "/", "/hero"},
#ifdef _WIN32
        {"pics\\hero.bmp", "out\\", "out\\hero"},
        {"pics\\hero.bmp", "C:\\out", "C:\\out/hero"},
        {"hero.bmp", "C:", "C:hero"},
#else
        // A backslash is part of a name here: "out\" is a directory of its own.
        {"pics\\hero.bmp", "out\\", "out\\/hero"},
        {"hero.bmp", "C:", "C:/hero"},
#endif
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("input: " + row.input + ", directory: " + row.out_dir);
        const OutputNames names = make_output_names(row.input, row.out_dir);
        EXPECT_EQ(names.base_path, row.base);
        // Compared with a call that has no directory, because a directory must leave the
        // identifier alone.
        EXPECT_EQ(names.symbol_name, make_output_names(row.input).symbol_name);
    }
}

TEST(MakeOutputNames, AGivenSymbolNameReplacesTheFileNameOnlyInIdentifiers) {
    // An empty directory keeps the output beside the input.
    const OutputNames named = make_output_names("pics/my-hero.bmp", {}, "sprite");
    EXPECT_EQ(named.base_path, "pics/my-hero");
    EXPECT_EQ(named.symbol_name, "sprite");
    // Here the cut leaves no file name, yet the given identifier still applies.
    const OutputNames both = make_output_names("pics/ab", "out", "_x1");
    EXPECT_EQ(both.base_path, "out/");
    EXPECT_EQ(both.symbol_name, "_x1");
}

// The first four fields are the arguments in call order, an empty one meaning not given; the last
// two are the expected result.
struct StemCase {
    std::string input, out_dir, symbol, stem, base, symbol_name;
};

TEST(MakeOutputNames, AGivenStemReplacesTheFileNameAndItsIdentifiersUnlessNamed) {
    const StemCase cases[] = {
        {"pics/hero.bmp", "", "", "hero-small", "pics/hero-small", "hero-small"},
        {"pics/hero.bmp", "", "small", "hero-small", "pics/hero-small", "small"},
        {"pics/hero.bmp", "out", "", "x", "out/x", "x"},
        // Nothing is cut from a stem, whatever its length.
        {"ab", "", "", "a", "a", "a"},
        {"C:\\art\\hero.bmp", "", "", "two words", "C:\\art\\two words", "two words"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("input: " + row.input + ", stem: " + row.stem);
        const OutputNames names = make_output_names(row.input, row.out_dir, row.symbol, row.stem);
        EXPECT_EQ(names.base_path, row.base);
        EXPECT_EQ(names.symbol_name, row.symbol_name);
    }
}

// On Windows a drive colon also ends the directory part here, whereas make_output_names keeps it:
// "C:hero.bmp" gives the identifier "C:hero".
TEST(FileNameOf, IsWhatFollowsTheSystemsLastSeparator) {
    EXPECT_EQ(file_name_of("out/hero"), "hero");
    EXPECT_EQ(file_name_of("hero"), "hero");
    EXPECT_EQ(file_name_of("a/b/"), "");
#ifdef _WIN32
    EXPECT_EQ(file_name_of("out\\hero"), "hero");
    EXPECT_EQ(file_name_of("C:hero"), "hero");
#else
    // A backslash is part of a name here: the file is called "out\\hero".
    EXPECT_EQ(file_name_of("x/out\\hero"), "out\\hero");
#endif
}

}  // namespace
}  // namespace tessor
