#include "output/c_text.hpp"

#include "core/identifier.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tessor {
namespace {

TEST(CIdentifier, ReplacesWhatACompilerWouldRefuse) {
    const std::pair<std::string, std::string> cases[] = {
        {"hero", "hero"},
        {"Hero_2", "Hero_2"},
        {"my-hero", "my_hero"},
        {"8x8 font", "_8x8_font"},
        {"", ""},
        {"C:hero", "C_hero"},
        {"h\xc3\xa9ros", "h__ros"},
        {"x=1;}int y", "x_1__int_y"},
    };
    for (const auto& [symbol, identifier] : cases) {
        EXPECT_EQ(c_identifier(symbol), identifier) << "symbol: " << symbol;
        // What the rule makes is an identifier, and an identifier stays as it is.
        EXPECT_EQ(is_c_identifier(identifier), !identifier.empty()) << identifier;
        EXPECT_EQ(is_c_identifier(symbol), !symbol.empty() && identifier == symbol) << symbol;
    }
}

TEST(CCommentText, NeverEndsTheComment) {
    EXPECT_EQ(c_comment_text("pics/hero.bmp"), "pics/hero.bmp");
    EXPECT_EQ(c_comment_text("a*/b"), "a* /b");
    EXPECT_EQ(c_comment_text("a**/b*/"), "a** /b* /");
    EXPECT_EQ(c_comment_text("/*/x*"), "/* /x*");
    // Without the line break, neither a backslash nor ??/ can splice "*" to "/".
    EXPECT_EQ(c_comment_text("x*\\\n/y"), "x*\\ /y");
    EXPECT_EQ(c_comment_text("y*?\?/\r\n/z"), "y*?\?/  /z");
}

}  // namespace
}  // namespace tessor
