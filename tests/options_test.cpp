/*
 * Feeds lists of argument strings to parse_options and checks the settings, the action or the
 * error that comes back, and looks up each listed option in the help text. Every parse goes
 * through parse_all, which returns the whole result; parse sits on top of it, expects no error and
 * hands back just the settings. Short options and rejected long options are driven by tables with
 * one row per argument list, the rest by single calls. The tests share no state of their own.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessor {
namespace {

// The defaults are the settings expected when no option is given, so a row spells out its values
// only up to the last one that differs. Rows are filled by position: moving a field would change
// what existing rows mean, in places without a compile error.
struct OptionCase {
    std::vector<std::string> options;
    bool tiles = true;
    bool palette = true;
    bool binary = false;
    int colors = 16;
    int shift = 0;
};

ParsedOptions parse_all(const std::vector<std::string>& options) {
    std::vector<const char*> raw;
    // Iterates by reference because the pointers stored in raw point into the caller's strings; a
    // copy made per iteration would leave them dangling.
    for (const auto& option : options)
        raw.push_back(option.c_str());
    // The list holds options only, with no program name in front. Some callers read the result
    // after their argument strings are gone, so the text in an error must not point into those
    // arguments.
    return parse_options(raw);
}

RunOptions parse(const std::vector<std::string>& options) {
    const ParsedOptions parsed = parse_all(options);
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. After a failure the settings are still returned and the caller's own checks run
    // too.
    EXPECT_FALSE(parsed.error);
    return parsed.settings;
}

TEST(ParseOptions, RecognisesEachOptionAsTheTableSays) {
    // The -s rows follow a running value that starts at 0: each digit makes it value * 10 + digit,
    // modulo 256, and the first non-digit ends the reading. The value carries over between
    // options, so -s1 then -s2 gives 1 * 10 + 2 = 12. For -s256 the steps are 2, 25, then 256,
    // which wraps to 0.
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
        {{"-bb", "-d", "-dtp", "-25", "-2566", "b", "dt", "x-b", "-", "-out-dir"}},
        {{"-b", "-b", "-dt", "-dt", "-256", "-256"}, false, true, true, 256},
        {{"-dt", "-dp", "-b", "-256", "-s3"}, false, false, true, 256, 3},
        // Of -4 and -256 the last one given counts.
        {{"-4"}, true, true, false, 4},
        {{"-256", "-4"}, true, true, false, 4},
        {{"-4", "-256"}, true, true, false, 256},
        {{"-4", "-b", "-256", "-4"}, true, true, true, 4},
        {{"-44", "-4x", "-04"}},
    };
    for (const auto& row : cases) {
        std::string label;
        for (const auto& option : row.options)
            label += option + " ";
        // The trace lasts until the end of this iteration, so it also labels a failure inside
        // parse, which would otherwise not say which row it came from.
        SCOPED_TRACE("options: " + label);
        // parse expects no error, so the near misses in the table must be skipped silently, not
        // just leave the settings alone.
        const RunOptions settings = parse(row.options);
        EXPECT_EQ(settings.output.tiles, row.tiles);
        EXPECT_EQ(settings.output.palette, row.palette);
        EXPECT_EQ(settings.output.binary, row.binary);
        EXPECT_EQ(settings.color_count, row.colors);
        EXPECT_EQ(settings.color_shift, row.shift);
    }
}

TEST(ParseOptions, TakesLongOptionValuesAfterAnEqualsSignOrAsTheNextArgument) {
    EXPECT_EQ(parse({"--out-dir=build/gfx"}).output.out_dir, "build/gfx");
    EXPECT_EQ(parse({"--out-dir", "build/gfx"}).output.out_dir, "build/gfx");
    // The next argument is the value, whatever it looks like.
    EXPECT_EQ(parse({"--out-dir", "-b"}).output.out_dir, "-b");
    // Having been taken as the directory, -b must not be read a second time as an option.
    EXPECT_FALSE(parse({"--out-dir", "-b"}).output.binary);
    // Only the first equals sign separates the option from its value; later ones belong to the
    // value.
    EXPECT_EQ(parse({"--out-dir=a=b"}).output.out_dir, "a=b");
    EXPECT_EQ(parse({"--name", "hero_2", "-b"}).output.symbol_name, "hero_2");
    // The separate form uses up exactly one argument, so the -b after the value still counts.
    EXPECT_TRUE(parse({"--name", "hero_2", "-b"}).output.binary);
    EXPECT_EQ(parse({"--name=_x", "--name=y"}).output.symbol_name, "y");
    // A stem is freer than a name: a space or a leading dash is accepted here, while the error
    // table has --name refuse my-hero.
    EXPECT_EQ(parse({"--stem", "hero small", "-b"}).output.stem, "hero small");
    EXPECT_EQ(parse({"--stem=-b"}).output.stem, "-b");
    EXPECT_EQ(parse({"--depfile", "out/hero.d"}).depfile, "out/hero.d");
    EXPECT_TRUE(parse({"--print-outputs"}).print_outputs);
    EXPECT_FALSE(parse({}).print_outputs);
    // The binary files and a ca65 include that names them.
    const RunOptions included = parse({"-b", "--asm", "ca65"});
    // -b goes together with --asm ca65, unlike --c-source, which the error table shows being
    // refused beside -b.
    EXPECT_TRUE(included.output.binary);
    EXPECT_EQ(included.output.language, TextLanguage::ca65);
    // The action is part of the full result and not of the settings, hence parse_all instead of
    // parse.
    EXPECT_EQ(parse_all({"--help"}).action, RunAction::show_help);
    EXPECT_EQ(parse_all({"-b", "--version"}).action, RunAction::show_version);
}

TEST(ParseOptions, ReadsTheFormatOptions) {
    EXPECT_FALSE(parse({}).mode7);
    EXPECT_TRUE(parse({"--mode7"}).mode7);
    EXPECT_TRUE(parse({"--mode7", "-b", "-s3"}).mode7);
    // 0 stands for no sprite size given; it can't be mistaken for a request, as 8 is already
    // refused as too small.
    EXPECT_EQ(parse({}).sprite_size, 0);
    EXPECT_EQ(parse({"--sprites=16"}).sprite_size, 16);
    EXPECT_EQ(parse({"--sprites", "32"}).sprite_size, 32);
    EXPECT_EQ(parse({"--sprites=64", "--sprites=16"}).sprite_size, 16);
    // A leading zero doesn't switch to octal, which would read 064 as 52. The error table shows
    // that a long run of zeros is refused all the same.
    EXPECT_EQ(parse({"--sprites", "064"}).sprite_size, 64);
}

TEST(ParseOptions, ReadsTheMapOptions) {
    EXPECT_FALSE(parse({}).map);
    const MapSettings plain = parse({}).map_settings;
    EXPECT_TRUE(plain.flips);
    EXPECT_TRUE(plain.dedup);
    // --no-flip stands before --map on purpose: whether --map is present can be judged only after
    // all arguments are read.
    const MapSettings all = parse({"--no-flip", "--map", "--no-dedup", "--tile-base=1023",
                                   "--palette-base", "7", "--priority"})
                                .map_settings;
    EXPECT_TRUE(parse({"--map"}).map);
    EXPECT_FALSE(all.flips);
    EXPECT_FALSE(all.dedup);
    // 1023 is the highest tile base and 7 the highest palette base; the error table has 1024 and 8
    // refused.
    EXPECT_EQ(all.tile_base, 1023);
    EXPECT_EQ(all.palette_base, 7);
    EXPECT_TRUE(all.priority);
    // Leading zeros are still decimal; the last value given wins.
    EXPECT_EQ(parse({"--map", "--tile-base", "0010", "--tile-base=0"}).map_settings.tile_base, 0);
    // Read as octal, 0010 would give 8.
    EXPECT_EQ(parse({"--map", "--tile-base", "0010"}).map_settings.tile_base, 10);
    // -256 is fine with --map and --priority; of the map options tested, it is --palette-base that
    // it excludes.
    EXPECT_EQ(parse({"--map", "-256", "--priority"}).color_count, 256);
}

TEST(ParseOptions, ReadsTheMetaspriteOptions) {
    EXPECT_FALSE(parse({}).metasprite_sheet);
    // The frame is deliberately not square, so swapping width and height would show. The checks
    // below also pin the defaults: sizes 8 and 16, origin 0,0 and priority 2.
    const RunOptions plain = parse({"--metasprites", "8x128"});
    EXPECT_TRUE(plain.metasprite_sheet);
    EXPECT_EQ(plain.metasprites.frame_width, 8);
    EXPECT_EQ(plain.metasprites.frame_height, 128);
    EXPECT_EQ(plain.metasprites.small_size, 8);
    EXPECT_EQ(plain.metasprites.large_size, 16);
    EXPECT_EQ(plain.metasprites.origin_x, 0);
    EXPECT_EQ(plain.metasprites.origin_y, 0);
    EXPECT_EQ(plain.metasprites.priority, 2);
    // Any point may be the origin; the next argument is the value, whatever it looks like.
    const RunOptions all = parse({"--metasprites=32x16", "--sprite-sizes", "16/64", "--origin",
                                  "-300,007", "--sprite-priority=0"});
    EXPECT_EQ(all.metasprites.frame_width, 32);
    EXPECT_EQ(all.metasprites.frame_height, 16);
    EXPECT_EQ(all.metasprites.small_size, 16);
    EXPECT_EQ(all.metasprites.large_size, 64);
    EXPECT_EQ(all.metasprites.origin_x, -300);
    EXPECT_EQ(all.metasprites.origin_y, 7);
    // The default is 2, so this shows that an explicit 0 is kept and not taken for a missing
    // value.
    EXPECT_EQ(all.metasprites.priority, 0);
    // Each coordinate may run from -32767 to 32767. The first two strings in the loop below lie
    // one step outside, at -32768 and 32768; the others have a missing or extra number, a space
    // after the sign, or a fraction.
    EXPECT_EQ(parse({"--metasprites", "8x8", "--origin=-32767,32767"}).metasprites.origin_x,
              -32767);
    for (const char* bad : {"-32768,0", "0,32768", "1,", ",1", "1,2,3", "- 1,2", "1.0,2"}) {
        const ParsedOptions parsed = parse_all({"--metasprites", "8x8", "--origin", bad});
        // Must be fatal, because the next lines dereference the error.
        ASSERT_TRUE(parsed.error) << bad;
        EXPECT_EQ(parsed.error->kind, OptionError::Kind::invalid_value) << bad;
        EXPECT_EQ(parsed.error->option, "--origin") << bad;
    }
}

struct OptionErrorCase {
    std::vector<std::string> options;
    OptionError::Kind kind;
    // For an unknown option this is the whole argument as typed, such as --Out-dir=x; for a known
    // one it is the bare name, so --out-dir= is reported as --out-dir.
    std::string option;
    // Stays empty for unknown options and invalid values; only the needs and cannot_combine rows
    // fill it.
    std::string other = {};  // the option it needs or contradicts
};

// Errors come in three stages. Unknown options and bad values are found while reading from left to
// right, then missing companions, then conflicts. So --priority with --tile-base=2000 reports the
// bad value, although --map is missing as well.
TEST(ParseOptions, ReportsTheFirstBadLongOption) {
    using Kind = OptionError::Kind;
    // In a conflict the parser, not the argument order, decides which side is option and which is
    // other: -256 before --mode7 still reports --mode7 first. A value option also swallows a
    // following option, so --sprites -b fails on the value -b.
    const OptionErrorCase cases[] = {
        {{"--map-it"}, Kind::unknown, "--map-it"},
        {{"--Out-dir=x"}, Kind::unknown, "--Out-dir=x"},  // case-sensitive
        {{"--out"}, Kind::unknown, "--out"},              // never abbreviated
        {{"--"}, Kind::unknown, "--"},
        {{"--b"}, Kind::unknown, "--b"},
        {{"--out-dir"}, Kind::invalid_value, "--out-dir"},  // the value is missing
        {{"--out-dir="}, Kind::invalid_value, "--out-dir"},
        {{"--name", "8x8"}, Kind::invalid_value, "--name"},
        {{"--name=my-hero"}, Kind::invalid_value, "--name"},
        {{"--name="}, Kind::invalid_value, "--name"},
        {{"--help=1"}, Kind::invalid_value, "--help"},  // a flag takes no value
        // A stem is a file name of its own: not empty, no directory part.
        {{"--stem="}, Kind::invalid_value, "--stem"},
        {{"--stem"}, Kind::invalid_value, "--stem"},
        {{"--stem", "gfx/hero"}, Kind::invalid_value, "--stem"},
        {{"--stem", "gfx\\hero"}, Kind::invalid_value, "--stem"},
        {{"--depfile="}, Kind::invalid_value, "--depfile"},
        {{"--print-outputs=1"}, Kind::invalid_value, "--print-outputs"},
        {{"-b", "--c-source"}, Kind::cannot_combine, "--c-source", "-b"},
        // Left to right: the first error wins.
        {{"-b", "--nope", "--name=1"}, Kind::unknown, "--nope"},
        {{"--name=1", "--nope"}, Kind::invalid_value, "--name"},
        {{"--mode7=1"}, Kind::invalid_value, "--mode7"},
        {{"--Mode7"}, Kind::unknown, "--Mode7"},
        {{"--sprites"}, Kind::invalid_value, "--sprites"},
        {{"--sprites="}, Kind::invalid_value, "--sprites"},
        {{"--sprites=8"}, Kind::invalid_value, "--sprites"},
        {{"--sprites=128"}, Kind::invalid_value, "--sprites"},
        {{"--sprites=+16"}, Kind::invalid_value, "--sprites"},
        {{"--sprites=0x10"}, Kind::invalid_value, "--sprites"},
        {{"--sprites", "16px"}, Kind::invalid_value, "--sprites"},
        {{"--sprites", "00000000000016"}, Kind::invalid_value, "--sprites"},
        {{"--sprites", "-b"}, Kind::invalid_value, "--sprites"},
        // Decoding: the map's width in cells, and files that must be named.
        {{"--decode", "a.chr", "--map", "--map-width=0"}, Kind::invalid_value, "--map-width"},
        {{"--decode", "a.chr", "--map", "--map-width=1025"}, Kind::invalid_value, "--map-width"},
        {{"--decode", "a.chr", "--mode7", "--map", "--map-width=129"},
         Kind::invalid_value,
         "--map-width"},
        {{"--decode", "a.chr", "--map-width=8"}, Kind::needs, "--map-width", "--map"},
        // A conversion has no use for it: it reads the picture's own width.
        {{"--map", "--map-width=8"}, Kind::needs, "--map-width", "--decode"},
        {{"--decode="}, Kind::invalid_value, "--decode"},
        {{"--palette", "a.pal"}, Kind::needs, "--palette", "--decode"},
        // Formats that exclude each other, whatever the order and the case.
        {{"--mode7", "-4"}, Kind::cannot_combine, "--mode7", "-4"},
        {{"-256", "--mode7"}, Kind::cannot_combine, "--mode7", "-256"},
        {{"--mode7", "-4", "-256"}, Kind::cannot_combine, "--mode7", "-4"},
        {{"-4", "--sprites=16"}, Kind::cannot_combine, "--sprites", "-4"},
        {{"--sprites=32", "-256"}, Kind::cannot_combine, "--sprites", "-256"},
        {{"--sprites=32", "--mode7"}, Kind::cannot_combine, "--sprites", "--mode7"},
        // Read to the end first: a bad value later still wins over a conflict.
        {{"--mode7", "-4", "--sprites=9"}, Kind::invalid_value, "--sprites"},
        // Decimal digits only, in range; a flag takes no value.
        {{"--map", "--tile-base=1024"}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--tile-base", "99999999999999999999"}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--tile-base", "-1"}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--tile-base=+1"}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--tile-base=0x10"}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--tile-base= 1"}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--tile-base="}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--tile-base"}, Kind::invalid_value, "--tile-base"},
        {{"--map", "--palette-base=8"}, Kind::invalid_value, "--palette-base"},
        {{"--map", "--palette-base=1.0"}, Kind::invalid_value, "--palette-base"},
        {{"--map=1"}, Kind::invalid_value, "--map"},
        {{"--map", "--no-flip=yes"}, Kind::invalid_value, "--no-flip"},
        {{"--Map"}, Kind::unknown, "--Map"},
        {{"--no-flips", "--map"}, Kind::unknown, "--no-flips"},
        // The map options need --map, wherever it stands.
        {{"--no-flip"}, Kind::needs, "--no-flip", "--map"},
        {{"--no-dedup", "-b"}, Kind::needs, "--no-dedup", "--map"},
        {{"--tile-base", "3"}, Kind::needs, "--tile-base", "--map"},
        {{"--palette-base=3"}, Kind::needs, "--palette-base", "--map"},
        {{"--priority"}, Kind::needs, "--priority", "--map"},
        {{"--map", "--palette-base=1", "-256"}, Kind::cannot_combine, "--palette-base", "-256"},
        {{"-256", "--map", "--palette-base=0"}, Kind::cannot_combine, "--palette-base", "-256"},
        {{"--map", "--mode7", "--priority"}, Kind::cannot_combine, "--mode7", "--priority"},
        {{"--map", "--palette-base=2", "--mode7"},
         Kind::cannot_combine,
         "--mode7",
         "--palette-base"},
        {{"--sprites=16", "--map"}, Kind::cannot_combine, "--sprites", "--map"},
        // A bad value is found while reading; "needs" comes before "can't be combined".
        {{"--priority", "--tile-base=2000"}, Kind::invalid_value, "--tile-base"},
        {{"-256", "--palette-base=1"}, Kind::needs, "--palette-base", "--map"},
    };
    for (const auto& row : cases) {
        std::string label;
        for (const auto& option : row.options)
            label += option + " ";
        SCOPED_TRACE("options: " + label);
        // Uses parse_all because parse would count the expected error as a failure.
        const ParsedOptions parsed = parse_all(row.options);
        // Fatal, since the checks below dereference the error; a row that parses without one
        // therefore ends the test and leaves later rows unchecked.
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->kind, row.kind);
        EXPECT_EQ(parsed.error->option, row.option);
        // Compared for every row, so an unknown option or a bad value that names a second option
        // fails too.
        EXPECT_EQ(parsed.error->other, row.other);
    }
}

TEST(HelpText, ListsEveryOption) {
    const std::string help = help_text();
    // Each entry ends in a space, so --map can't be satisfied by a longer name such as
    // --map-width. The list is kept by hand: a new option is checked only once it is added here.
    for (const char* name : {"-b ",
                             "-dt ",
                             "-dp ",
                             "-4 ",
                             "-256 ",
                             "-sNN ",
                             "--mode7 ",
                             "--sprites N ",
                             "--out-dir DIR ",
                             "--name ID ",
                             "--map ",
                             "--no-flip ",
                             "--no-dedup ",
                             "--tile-base N ",
                             "--palette-base N ",
                             "--priority ",
                             "--preview ",
                             "--metasprites WxH ",
                             "--sprite-sizes S/L ",
                             "--origin X,Y ",
                             "--sprite-priority N ",
                             "--stem STEM ",
                             "--build-palette ",
                             "--transparent RRGGBB ",
                             "--backdrop RRGGBB ",
                             "--max-rows N ",
                             "--palette-from FILE ",
                             "--reduce ",
                             "--dither ",
                             "--c-source ",
                             "--asm ca65 ",
                             "--stats ",
                             "--print-outputs ",
                             "--depfile D ",
                             "--scene FILE ",
                             "--help ",
                             "--version "}) {
        // The newline and two spaces tie the match to the start of an indented line, so a mention
        // in running text doesn't count. Changing that indentation in the help text breaks every
        // entry.
        EXPECT_NE(help.find(std::string("\n  ") + name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace tessor
