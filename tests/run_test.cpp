/*
 * Calls run_tessor in-process and checks what a user would get: exit status, message, warnings and
 * the files left behind. Most tests write a picture made by build_bmp from a BmpRecipe into a
 * fresh TempDir, pass its path and options through the helper run, and compare the RunOutcome with
 * exact text. expect_failure covers status and message, while warnings are compared separately
 * where a test needs them. Output files are judged by size, by content or by the folder's listing,
 * so a stray file can fail a test too.
 */
#include "app/run.hpp"

#include "bmp_builder.hpp"
#include "palette/kept_palette.hpp"
#include "temp_dir.hpp"
#include "tiles/reference_codec.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace tessor {
namespace {

namespace fs = std::filesystem;
using testing::BmpRecipe;
using testing::build_bmp;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Takes the arguments by value because it puts a program name in front, as in argv. Tests list
// just what a user types after that name.
RunOutcome run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tessor");
    std::vector<const char*> raw;
    // raw points into the strings of arguments, so it is filled after the insertion, which may
    // move them. The loop takes references, since c_str() of a loop copy would dangle by the time
    // of the call.
    for (const auto& argument : arguments)
        raw.push_back(argument.c_str());
    return run_tessor(raw);
}

// Uses EXPECT rather than ASSERT, so a wrong status doesn't hide a wrong message and the calling
// test goes on to its checks of files and warnings.
void expect_failure(const RunOutcome& outcome, const std::string& message) {
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.message, message);
}

// Sorted, since directory_iterator gives no fixed order. Comparing the whole list catches
// leftovers that a check for single files would miss.
std::vector<std::string> files_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Calling without an input counts as asking for help, so the status is 0. The text is compared
// byte for byte, blank lines at its end included.
TEST(Run, PrintsTheUsageTextWithoutArguments) {
    const RunOutcome outcome = run({});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.message,
              "TESSOR v0.1 ??.??.11\n\n"
              "This tools converts 16-color BMP into SNES tiles and palette\n"
              "and output binary files or single header for C compiler.\n\n"
              "Usage: tessor filename.bmp [param]\n"
              "Param: -b    output binary files (*.chr and *.pal), C header by default\n"
              "       -dt   disable tiles convertion\n"
              "       -dp   disable palette convertion\n"
              "       -256  convert to 256 colors mode instead of 16\n"
              "       -sNN  shift colors in palette\n\n");
}

TEST(Run, ReportsAnInputThatCannotBeOpenedOrRead) {
    TempDir dir;
    const std::string missing = dir.file("missing.bmp");
    // The options after the path are not complained about: failing to open the input is reported
    // first.
    expect_failure(run({missing, "-x", "-s", "nonsense"}),
                   "ERR: Can't open file '" + missing + "'\n");
    // The first argument is the input, whatever it looks like.
    expect_failure(run({"-b", dir.file("hero.bmp")}), "ERR: Can't open file '-b'\n");
    // A lone dash is a file name here, not standard input, and an empty argument still counts as
    // an input rather than bringing up the usage text.
    expect_failure(run({"-"}), "ERR: Can't open file '-'\n");
    expect_failure(run({""}), "ERR: Can't open file ''\n");
    const RunOutcome directory = run({dir.path.string()});
    expect_failure(directory, "ERR: Can't read file '" + dir.path.string() + "'\n");
    EXPECT_EQ(directory.warnings,
              "tessor: cannot read '" + dir.path.string() + "': " + std::strerror(EISDIR) + "\n");
    EXPECT_TRUE(files_in(dir).empty());
}

#ifndef _WIN32
// Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does
// here, so a plain open would hang this test instead of failing it.
TEST(Run, RefusesAFifoWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const RunOutcome outcome = run({fifo});
    expect_failure(outcome, "ERR: Can't read file '" + fifo + "'\n");
    EXPECT_EQ(outcome.warnings, "tessor: cannot read '" + fifo + "': not a regular file\n");
}
#endif

// Each bad file is tried with C header output and with binary output, since both must stop before
// creating anything.
TEST(Run, PrintsOneMessagePerKindOfBadFileAndWritesNothing) {
    BmpRecipe wide;
    wide.width = 12;
    BmpRecipe odd_depth;
    odd_depth.bits_per_pixel = 2;
    BmpRecipe negative_width;
    negative_width.width = 8;
    std::vector<std::uint8_t> negative = build_bmp(negative_width);
    // Offset 18 is the width field of a BMP: 14 bytes of file header, then the 4-byte size of the
    // info header. The cast stores -8 as 0xFFFFFFF8, and as 8 is an aligned width, only the sign
    // is wrong.
    testing::put_u32(negative, 18, static_cast<std::uint32_t>(-8));
    std::vector<std::uint8_t> short_rows = build_bmp(BmpRecipe{});
    short_rows.resize(short_rows.size() - 1);

    // Lower-case 'bm' fails the signature, while 'BM' passes it and the file then ends at four
    // bytes, before its headers are complete. That is why the first two rows get different
    // messages.
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {{'b', 'm', 0, 0}, "ERR: Not BMP file format\n"},
        {{'B', 'M', 0, 0}, "ERR: BMP file is truncated or corrupt\n"},
        {build_bmp(wide), "ERR: Width and height should be 8px aligned\n"},
        {build_bmp(odd_depth), "ERR: Only uncompressed 16 and 256 colors BMP supported\n"},
        {negative, "ERR: Image size is invalid or too large\n"},
        {short_rows, "ERR: BMP file is truncated or corrupt\n"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        TempDir dir;
        const std::string input = dir.file("bad.bmp");
        write_file(input, bytes);
        expect_failure(run({input}), message);
        expect_failure(run({input, "-b"}), message);
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"bad.bmp"});
    }
}

// The sheet is checked once the picture is known to be a valid one.
TEST(Run, RefusesASpriteSheetOfPartCellsAfterThePictureChecks) {
    BmpRecipe wide;
    // 12 is a multiple of neither 8 nor 16, so this picture breaks both rules and the message
    // shows which one is checked first.
    wide.width = 12;
    BmpRecipe strip;
    strip.width = 48;
    strip.height = 16;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--sprites=16"}, "ERR: Width and height should be multiples of 16 px\n"},
        {{"--sprites", "64", "-b"}, "ERR: Width and height should be multiples of 64 px\n"},
    };
    for (const auto& [options, message] : cases) {
        SCOPED_TRACE(message);
        TempDir dir;
        const std::string input = dir.file("hero.bmp");
        write_file(input, build_bmp(BmpRecipe{}));
        std::vector<std::string> arguments = {input};
        arguments.insert(arguments.end(), options.begin(), options.end());
        expect_failure(run(arguments), message);
        // The 8-pixel alignment of the picture comes first.
        write_file(input, build_bmp(wide));
        expect_failure(run(arguments), "ERR: Width and height should be 8px aligned\n");
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"hero.bmp"});
    }
    TempDir dir;
    const std::string input = dir.file("strip.bmp");
    write_file(input, build_bmp(strip));
    expect_failure(run({input, "--sprites=32"}),
                   "ERR: Width and height should be multiples of 32 px\n");
    const RunOutcome outcome = run({input, "--sprites=16", "-b"});
    EXPECT_EQ(outcome.exit_status, 0);
    // The sheet itself is 6 x 2 = 12 tiles, or 384 bytes. The file holds 32 tiles of 32 bytes,
    // 1024 in all, because each tile row is filled up to 16 tiles.
    EXPECT_EQ(fs::file_size(dir.file("strip.chr")), 32U * 32U);  // one band of two tile rows
}

struct FileSetCase {
    std::vector<std::string> options;
    // A size of 0 means that only the file's presence is checked, as for the header, whose length
    // isn't fixed here.
    std::vector<std::pair<std::string, std::uintmax_t>> files;  // beside hero.bmp
};

TEST(Run, WritesTheFilesTheOptionsAskFor) {
    // The picture is one 8x8 tile, so it takes 8 bytes per plane, and the palette 2 per colour: 32
    // and 32 at 16 colours, 64 and 512 at 256, 16 and 8 at 4. Further rows pin that -4 after -256
    // wins, that upper-case options work, and that a C header is written even with tiles and
    // palette both disabled, where binary mode writes nothing.
    const FileSetCase cases[] = {
        {{"-b"}, {{"hero.chr", 32}, {"hero.pal", 32}}},
        {{"-b", "-256"}, {{"hero.chr", 64}, {"hero.pal", 512}}},
        {{"-b", "-4"}, {{"hero.chr", 16}, {"hero.pal", 8}}},
        {{"-b", "-256", "-4"}, {{"hero.chr", 16}, {"hero.pal", 8}}},
        {{"-b", "--mode7"}, {{"hero.chr", 64}, {"hero.pal", 512}}},
        {{"-b", "-dt"}, {{"hero.pal", 32}}},
        {{"-b", "-dp"}, {{"hero.chr", 32}}},
        {{"-b", "-dt", "-dp"}, {}},
        {{"-B", "-DT", "-256"}, {{"hero.pal", 512}}},
        {{}, {{"hero.h", 0}}},
        {{"-dt", "-dp"}, {{"hero.h", 0}}},
    };
    for (const auto& row : cases) {
        std::string label;
        for (const auto& option : row.options)
            label += option + " ";
        SCOPED_TRACE("options: " + label);
        TempDir dir;
        const std::string input = dir.file("hero.bmp");
        write_file(input, build_bmp(BmpRecipe{}));
        std::vector<std::string> arguments = {input};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const RunOutcome outcome = run(arguments);
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.message, "");
        std::vector<std::string> expected = {"hero.bmp"};
        for (const auto& [name, size] : row.files) {
            expected.push_back(name);
            if (size > 0) {
                EXPECT_EQ(fs::file_size(dir.file(name)), size) << name;
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_in(dir), expected);
    }
}

struct ConsoleCase {
    const char* name;
    std::uint16_t bits_per_pixel;
    int values;  // pixel values used: 0 to values - 1
    std::vector<std::string> options;
    int planes;
};

// What a console shows: each pixel's tile value names a palette slot, whose
// word must be the picture's own colour of that pixel.
TEST(Run, EveryPixelShowsItsOwnColourOnTheConsole) {
    // A shift moves tile values and palette entries together, so a pixel must keep its colour.
    // With shift 250 at 256 colours, values 0 to 5 land on 250 to 255 and value 6 wraps to slot 0;
    // if only one side wrapped, those pixels would show a wrong colour.
    const ConsoleCase cases[] = {
        {"4-bit at 16 colours", 4, 16, {}, 4},
        {"4-bit at 16 colours, shift 3", 4, 16, {"-s3"}, 4},
        // A 16-colour picture saved with an 8-bit table, as most editors do.
        {"8-bit using 16 colours, at 16", 8, 16, {}, 4},
        {"8-bit using 16 colours, at 16, shift 5", 8, 16, {"-s5"}, 4},
        // Moved to another part of the 256-colour palette.
        {"4-bit at 256 colours, shift 16", 4, 16, {"-256", "-s16"}, 8},
        {"4-bit at 256 colours, shift 250", 4, 16, {"-256", "-s250"}, 8},
        {"8-bit at 256 colours, shift 250", 8, 256, {"-256", "-s250"}, 8},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        BmpRecipe recipe;
        recipe.bits_per_pixel = row.bits_per_pixel;
        recipe.width = 32;
        recipe.height = 16;
        // Fills the whole table, even where the pixels use fewer entries. The first channel climbs
        // by 8, about one level of the five bits a SNES colour has per channel. It repeats after
        // 32 entries, as 8 x 32 = 256 wraps to 0, and the second channel tells those apart.
        for (int i = 0; i < (1 << row.bits_per_pixel); ++i) {
            recipe.colors.push_back({static_cast<std::uint8_t>(8 * i),
                                     static_cast<std::uint8_t>(255 - i),
                                     static_cast<std::uint8_t>(i * 37)});
        }
        // Adding the row number i / 32 shifts each row by one value. With 16 values a row advances
        // by 11 x 32 = 352, a multiple of 16, so without it all rows would be the same and swapped
        // rows would go unnoticed.
        for (int i = 0; i < recipe.width * recipe.height; ++i)
            recipe.pixels.push_back(static_cast<std::uint8_t>((i * 11 + i / 32) % row.values));
        const std::string input = dir.file("pic.bmp");
        write_file(input, build_bmp(recipe));
        std::vector<std::string> arguments = {input, "-b"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        ASSERT_EQ(run(arguments).exit_status, 0);
        const std::vector<std::uint8_t> tiles = read_file(dir.file("pic.chr"));
        const std::vector<std::uint8_t> palette = read_file(dir.file("pic.pal"));
        const TileFormat format{row.planes};
        // Two bytes per colour, 32 or 512 in all. This has to hold before the loop, which indexes
        // the palette by slot.
        ASSERT_EQ(palette.size(), 2U * static_cast<std::size_t>(format.colors()));
        const auto tile_size = static_cast<std::size_t>(format.bytes_per_tile());
        for (int y = 0; y < recipe.height; ++y) {
            for (int x = 0; x < recipe.width; ++x) {
                // Tiles are stored row by row, 32 / 8 = 4 to a row here. Pixel x = 9, y = 8 lies
                // in tile 1 x 4 + 1 = 5 and, with y % 8 = 0 and x % 8 = 1, is entry 1 of that
                // tile.
                const auto tile = static_cast<std::size_t>((y / 8) * (recipe.width / 8) + x / 8);
                const TilePixels slots =
                    decode_tile(std::span(tiles).subspan(tile * tile_size, tile_size), format);
                const std::size_t slot = slots[static_cast<std::size_t>(8 * (y % 8) + x % 8)];
                // Palette words are stored low byte first.
                const auto shown =
                    static_cast<std::uint16_t>(palette[2 * slot] | (palette[2 * slot + 1] << 8));
                const Color& color =
                    recipe.colors[recipe.pixels[static_cast<std::size_t>(y * recipe.width + x)]];
                ASSERT_EQ(shown, snes_color(color)) << "pixel " << x << ", " << y;
            }
        }
    }
}

struct PastFirstRowCase {
    const char* name;
    std::uint16_t bits_per_pixel;
    int values;  // pixel values used: 0 to values - 1
    std::vector<std::string> options;
    // Must repeat the number in the -s option: the test computes with this field and the program
    // with the option.
    int shift;
    int first_row_end;  // 16 or 4; 0: no warning expected
};

// Indices kept without a map lose the high bits of each value: the tiles keep
// their bytes, and standard error counts the pixels whose row is lost.
TEST(Run, WarnsOfPixelsPastTheFirstRowWithoutAMap) {
    // The pattern below uses 16 values 64 times each in 1024 pixels, so those counts can be
    // traced. At 4 colours with shift 14, values 2 to 5 wrap to 0 to 3 and the other 12 are past
    // the row: 768 pixels. At shift 250, values 0 to 5 become 250 to 255: 384 pixels.
    const PastFirstRowCase cases[] = {
        {"64 colours at 16", 8, 64, {}, 0, 16},
        {"64 colours at 16, a sprite sheet", 8, 64, {"--sprites", "16"}, 0, 16},
        {"16 colours moved to row 1", 8, 16, {"-s16"}, 16, 16},
        {"16 colours wrapping past 255", 8, 16, {"-s250"}, 250, 16},
        {"8-bit at 4 colours", 8, 16, {"-4"}, 0, 4},
        {"4-bit at 4 colours", 4, 16, {"-4"}, 0, 4},
        {"4-bit at 4 colours, shift wrapping past 15", 4, 16, {"-4", "-s14"}, 14, 4},
        {"4-bit at 16 colours, shifted", 4, 16, {"-s9"}, 9, 0},
        {"the first row only", 8, 16, {}, 0, 0},
        {"rows kept by the map", 8, 16, {"-s16", "--map"}, 16, 0},
        {"256 colours", 8, 64, {"-256"}, 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        BmpRecipe recipe;
        recipe.bits_per_pixel = row.bits_per_pixel;
        recipe.width = 32;
        recipe.height = 32;
        // One colour for the whole table: the count depends on pixel indices, not on colours that
        // differ.
        recipe.colors.resize(std::size_t{1} << row.bits_per_pixel, Color{10, 20, 30});
        for (int i = 0; i < recipe.width * recipe.height; ++i)
            recipe.pixels.push_back(static_cast<std::uint8_t>((i * 7 + i / 32) % row.values));
        write_file(dir.file("pic.bmp"), build_bmp(recipe));
        std::vector<std::string> arguments = {dir.file("pic.bmp"), "-b"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const RunOutcome outcome = run(arguments);
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.message, "");
        // Shifted values wrap within the picture's own depth, at 256 for 8 bits and at 16 for 4,
        // even when the tiles hold fewer bits.
        const int value_mask = row.bits_per_pixel == 8 ? 255 : 15;
        int past = 0;
        for (const std::uint8_t pixel : recipe.pixels) {
            if (row.first_row_end != 0 && ((pixel + row.shift) & value_mask) >= row.first_row_end)
                ++past;
        }
        EXPECT_EQ(outcome.warnings,
                  past == 0 ? std::string()
                            : "WARN: " + std::to_string(past) +
                                  " pixels use colours past the first palette row; their row is "
                                  "lost without '--map'\n");
        if (row.first_row_end != 0) {
            // Keeps a row that should warn from passing on empty warnings because its pattern
            // missed the case.
            EXPECT_GT(past, 0);
        }
    }
}

// A picture of height 0 is accepted: it has no tiles, so the tile file is created with 0 bytes,
// while the palette still takes 16 x 2 = 32.
TEST(Run, TruncatesLongerOutputsAndWritesEmptyTileFiles) {
    TempDir dir;
    BmpRecipe empty;
    empty.height = 0;
    const std::string input = dir.file("hero.bmp");
    write_file(input, build_bmp(empty));
    // Old outputs longer than the new ones: writing over them without truncation would leave 1000
    // bytes.
    write_file(dir.file("hero.chr"), std::vector<std::uint8_t>(1000, 0xAA));
    write_file(dir.file("hero.pal"), std::vector<std::uint8_t>(1000, 0xAA));
    ASSERT_EQ(run({input, "-b"}).exit_status, 0);
    EXPECT_EQ(fs::file_size(dir.file("hero.chr")), 0U);
    EXPECT_EQ(fs::file_size(dir.file("hero.pal")), 32U);
}

TEST(Run, NeverWritesOverTheInput) {
    TempDir dir;
    // A picture named like the tile file it would produce.
    const std::string input = dir.file("art.chr");
    const std::vector<std::uint8_t> picture = build_bmp(BmpRecipe{});
    write_file(input, picture);
    // The second spelling goes through '.', so comparing path strings would miss the match. The
    // message repeats the path as it was given.
    for (const std::string& spelling : {input, (dir.path / "." / "art.chr").string()}) {
        expect_failure(run({spelling, "-b"}),
                       "ERR: Output would overwrite input file '" + spelling + "'\n");
        EXPECT_EQ(read_file(input), picture);
    }
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"art.chr"});

    // The palette file is checked as well, and the tile file before it is
    // not written either.
    const std::string pal_input = dir.file("pic.pal");
    write_file(pal_input, picture);
    expect_failure(run({pal_input, "-b"}),
                   "ERR: Output would overwrite input file '" + pal_input + "'\n");
    EXPECT_EQ(read_file(pal_input), picture);
    EXPECT_FALSE(fs::exists(dir.file("pic.chr")));

    // Outputs that are other names of the input: a hard link and a symbolic link.
    const std::string hero = dir.file("hero.bmp");
    write_file(hero, picture);
    // A hard link shares the input's data under a different name, so only file identity shows the
    // clash. hero.h is the header output, hence the run without -b.
    fs::create_hard_link(hero, dir.file("hero.h"));
    expect_failure(run({hero}), "ERR: Output would overwrite input file '" + hero + "'\n");
    fs::create_symlink("hero.bmp", dir.file("hero.chr"));
    expect_failure(run({hero, "-b"}), "ERR: Output would overwrite input file '" + hero + "'\n");
    EXPECT_EQ(read_file(hero), picture);
}

// Standard output keeps its one line; standard error names the output (its
// final path, never its temporary's) and the system's reason.
TEST(Run, ReportsOutputsThatCannotBeCreated) {
    TempDir dir;
    const std::string input = dir.file("hero.bmp");
    write_file(input, build_bmp(BmpRecipe{}));
    const auto expect_cannot_create = [](const RunOutcome& outcome, const std::string& path,
                                         int reason) {
        expect_failure(outcome, "ERR: Can't create output file\n");
        EXPECT_EQ(outcome.warnings,
                  "tessor: cannot create '" + path + "': " + std::strerror(reason) + "\n");
    };
    fs::create_directory(dir.file("hero.h"));
    expect_cannot_create(run({input}), dir.file("hero.h"), EISDIR);
    fs::create_directory(dir.file("hero.chr"));
    expect_cannot_create(run({input, "-b"}), dir.file("hero.chr"), EISDIR);
    // The tile file failed, so the palette was never attempted.
    EXPECT_FALSE(fs::exists(dir.file("hero.pal")));
    expect_cannot_create(run({input, "--out-dir", dir.file("missing")}),
                         dir.file("missing") + "/hero.h", ENOENT);
}

// The longest name a file system takes is 255 bytes: with a stem of 250, the
// preview's name is too long, and that is known before anything is replaced.
TEST(Run, AnOutputNameTooLongReplacesNothing) {
    TempDir dir;
    // 246 letters and '.bmp', '.chr' or '.pal' make 250 bytes, which fits. With '.preview.png' the
    // name has 246 + 12 = 258, past 255.
    const std::string stem = std::string(246, 'a');
    const std::string input = dir.file(stem + ".bmp");
    write_file(input, build_bmp(BmpRecipe{}));
    const std::vector<std::uint8_t> old_output(40, 0xAA);
    write_file(dir.file(stem + ".chr"), old_output);
    write_file(dir.file(stem + ".pal"), old_output);
    const RunOutcome outcome = run({input, "-b", "--preview"});
    expect_failure(outcome, "ERR: Can't create output file\n");
    EXPECT_EQ(outcome.warnings, "tessor: cannot create '" + dir.file(stem + ".preview.png") +
                                    "': " + std::strerror(ENAMETOOLONG) + "\n");
    EXPECT_EQ(read_file(dir.file(stem + ".chr")), old_output);
    EXPECT_EQ(read_file(dir.file(stem + ".pal")), old_output);
    EXPECT_EQ(files_in(dir).size(), 3U);
}

// A file that is no picture but plainly a scene file gets a hint on standard
// error; standard output says what it says of any file that is no picture.
TEST(Run, AScenePassedAsAPictureGetsAHint) {
    const struct {
        const char* text;
        // Whether the hint is expected. In these rows it takes a closed table header or a key with
        // = after any blank lines and comments; an open bracket, a missing key or plain words
        // aren't enough.
        bool scene;
    } rows[] = {
        {"[bg1]\npictures = [\"level.png\"]\n", true},
        {"# the first level\r\n\r\nmode = 1\r\n[bg1]\r\n", true},
        {"  [[sprites.sheet]]\n", true},
        {"name = \"hud\"", true},
        {"hello world\n", false},
        {"= 3\n", false},
        {"[bg1\n", false},
        {"", false},
        {"BMx = 1\n\x01", false},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string path = dir.file("level.toml");
        const std::string text = row.text;
        write_file(path, {text.begin(), text.end()});
        const RunOutcome outcome = run({path, "-b"});
        // The last row begins with the BMP signature, so it is treated as a damaged picture and
        // gets no hint.
        expect_failure(outcome, text.starts_with("BM") ? "ERR: BMP file is truncated or corrupt\n"
                                                       : "ERR: Not BMP file format\n");
        EXPECT_EQ(outcome.warnings, row.scene ? "tessor: '" + path +
                                                    "' looks like a scene file; convert it with "
                                                    "'tessor --scene " +
                                                    path + "'\n"
                                              : "")
            << row.text;
        EXPECT_EQ(files_in(dir).size(), 1U);
    }
}

#ifdef __linux__
// The kernel refuses writes past a file size limit: the new output then
// fails part-way, like a full disk.
struct FileSizeLimit {
    // Lowers the limit for the whole process, not just for the converter, so tests keep this
    // object in a small block and read files back after it ends.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // SIGXFSZ ends the process by default. It is ignored before the limit drops, so an
        // oversized write returns EFBIG instead.
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // The hard limit stays as it was, since an unprivileged process could not raise it again
        // afterwards.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores in reverse order: the limit goes back up while the signal is still ignored.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    rlimit saved{};
    void (*previous_handler)(int) = nullptr;
};

// The old content is 40 bytes of filler, so reading it back unchanged shows that neither a partial
// nor a new file took its place.
TEST(Run, KeepsTheOldOutputWhenAWriteFails) {
    TempDir dir;
    const std::string input = dir.file("hero.bmp");
    write_file(input, build_bmp(BmpRecipe{}));
    const std::vector<std::uint8_t> old_output(40, 0xAA);
    write_file(dir.file("hero.h"), old_output);
    {
        const FileSizeLimit limit(100);  // the header takes about 600 bytes
        const RunOutcome outcome = run({input});
        expect_failure(outcome, "ERR: Can't create output file\n");
        EXPECT_EQ(outcome.warnings, "tessor: cannot create '" + dir.file("hero.h") +
                                        "': " + std::strerror(EFBIG) + "\n");
    }
    EXPECT_EQ(read_file(dir.file("hero.h")), old_output);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"hero.bmp", "hero.h"}));

    // A failing palette file leaves the old one, and the tile file that was
    // written in full before it is not put in place: the outputs go together.
    write_file(dir.file("hero.pal"), old_output);
    write_file(dir.file("hero.chr"), old_output);
    {
        const FileSizeLimit limit(100);  // room for 64 bytes of tiles, not for 512 of palette
        expect_failure(run({input, "-b", "-256"}), "ERR: Can't create output file\n");
    }
    EXPECT_EQ(read_file(dir.file("hero.pal")), old_output);
    EXPECT_EQ(read_file(dir.file("hero.chr")), old_output);
    EXPECT_EQ(files_in(dir),
              (std::vector<std::string>{"hero.bmp", "hero.chr", "hero.h", "hero.pal"}));
}

// The old header is open to its owner alone, 0600. Its replacement must get the mode a newly
// created file would, not inherit the old one.
TEST(Run, OutputsGetTheModeOfANewFile) {
    TempDir dir;
    const std::string input = dir.file("hero.bmp");
    write_file(input, build_bmp(BmpRecipe{}));
    write_file(dir.file("hero.h"), {});
    fs::permissions(dir.file("hero.h"), fs::perms::owner_read | fs::perms::owner_write);
    // A fixed mask makes the expectation independent of the environment: 0666 without 022 is 0644.
    // umask returns the previous mask, which is put back after the run.
    const mode_t mask = umask(022);
    ASSERT_EQ(run({input}).exit_status, 0);
    umask(mask);
    EXPECT_EQ(fs::status(dir.file("hero.h")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}
#endif

}  // namespace
}  // namespace tessor
