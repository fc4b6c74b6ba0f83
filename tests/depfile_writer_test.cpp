/*
 * Pins the exact text of a make dependency rule. make_rule_path escapes one path, or gives nullopt
 * where a line break makes it impossible to write, and make_rule joins targets and prerequisites
 * escaped that way.
 */
#include "output/depfile_writer.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tessor {
namespace {

struct RulePathCase {
    std::string path;
    std::optional<std::string> written;
};

TEST(MakeRulePath, EscapesWhatMakeAndNinjaWouldReadOtherwise) {
    // The C++ literals double each backslash again: one backslash before a blank comes out as
    // three, two to stand for itself and one for the blank.
    const RulePathCase cases[] = {
        {"out/hero.chr", "out/hero.chr"},
        {"my hero.chr", "my\\ hero.chr"},
        {"tab\there", "tab\\\there"},
        {"#1.h", "\\#1.h"},
        {"$x.h", "$$x.h"},
        // Backslashes before a blank are doubled, so that they read back as they are.
        {"a\\ b", "a\\\\\\ b"},
        {"a\\\\ b", "a\\\\\\\\\\ b"},
        // Elsewhere they stand as they are; at the end they are doubled.
        {"C:\\art\\hero.png", "C:\\art\\hero.png"},
        {"dir\\", "dir\\\\"},
        {"C:/art/hero.png", "C:/art/hero.png"},
        {"two\nlines", std::nullopt},
        {"cr\r", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("path: " + row.path);
        EXPECT_EQ(make_rule_path(row.path), row.written);
    }
}

TEST(MakeRule, NamesTheTargetsThenEachPrerequisiteOnce) {
    const std::vector<std::string> targets = {"out/s.chr", "out/s map.map"};
    // Repeated names must keep their first position.
    const std::vector<std::string> read = {"s.toml", "a.png", "s.toml", "b c.png", "a.png"};
    EXPECT_EQ(make_rule(targets, read),
              "out/s.chr out/s\\ map.map: \\\n  s.toml \\\n  a.png \\\n  b\\ c.png\n");
    // One path that cannot be written refuses the whole rule, be it prerequisite or target.
    EXPECT_EQ(make_rule(targets, std::vector<std::string>{"new\nline.png"}), std::nullopt);
    EXPECT_EQ(make_rule(std::vector<std::string>{"a\nb"}, read), std::nullopt);
}

}  // namespace
}  // namespace tessor
