/*
 * Passes scene texts in TOML straight to read_scene and checks the SceneFileResult, which holds
 * either a Scene or a SceneFileError with a line and a description. Refused texts sit in two
 * tables of FaultCase, one for faults of the scene or its TOML syntax and one for input turned
 * away before toml++ parses it, and a loop over each compares line and wording exactly. Accepted
 * texts are checked value by value, and the last test covers the naming helpers. The path argument
 * matters although no test creates a file: it gives the default scene name and the folder for
 * relative pictures.
 */
#include "scene/scene_file.hpp"

#include "scene/scene_names.hpp"

#include <gtest/gtest.h>
#include <string>
#include <variant>

namespace tessor {
namespace {

// Its stem names the scene where a text sets no name, so it has to stay short: a long one would
// bring in the fault about output names.
constexpr std::string_view scene_path = "art/level-1.toml";

// One text that must be refused. path comes last and has a default, so a row can leave it out; the
// row about a long file name sets it.
struct FaultCase {
    std::string text;
    // Counted from 1. For a missing `pictures` it is the table's header line, for a bad list entry
    // the entry's own line, and for an empty text 1.
    std::int32_t line;
    // The description alone; scene_error_text puts the path and line in front.
    std::string what;
    std::string path = std::string(scene_path);
};

const FaultCase fault_cases[] = {
    {"mode = 2\n", 1, "`mode` should be 0 or 1 (the BG modes scenes use)"},
    {"mode = \"1\"\n[bg1]\npictures = [\"a.png\"]\n", 1,
     "`mode` should be 0 or 1 (the BG modes scenes use)"},
    {"name = \"1up\"\n", 1,
     "`name` should be a C identifier in quotes: letters, digits and _, not starting with a digit"},
    {"name = \"my-scene\"\n", 1,
     "`name` should be a C identifier in quotes: letters, digits and _, not starting with a digit"},
    {"backdrop = \"12345g\"\n", 1,
     "`backdrop` should be a colour as \"RRGGBB\", six hex digits such as \"2040ff\""},
    {"backdrop = 0x123456\n", 1,
     "`backdrop` should be a colour as \"RRGGBB\", six hex digits such as \"2040ff\""},
    {"\ncolour = 1\n", 2,
     "unknown key `colour`: a scene has name, mode, backdrop, gradient, bg1 to bg4 and "
     "sprites"},
    {"[bg5]\npictures = [\"a.png\"]\n", 1,
     "unknown key `bg5`: a scene has name, mode, backdrop, gradient, bg1 to bg4 and "
     "sprites"},
    {"[bg1]\npictures = [\"a.png\"]\nflip = true\n", 3,
     "unknown key `flip` in [bg1]: a layer has pictures (or map and layer), priority, transparent, "
     "tiles_at, map_at and frames"},
    {"[bg1.extra]\nx = 1\n", 1,
     "unknown key `extra` in [bg1]: a layer has pictures (or map and layer), priority, "
     "transparent, "
     "tiles_at, map_at and frames"},
    {"[bg1]\npictures = [\"a.png\"]\n\n[bg4]\npictures = [\"b.png\"]\n", 4,
     "mode 1 has no bg4 (it has bg1 and bg2 of 16 colours and bg3 of 4)"},
    {"bg2 = \"a.png\"\n", 1, "`bg2` should be a table ([bg2]) with the layer's `pictures`"},
    {"[bg1]\npriority = true\n", 1, "[bg1] needs `pictures`, a list of picture files"},
    {"[bg1]\npictures = []\n", 2,
     "`pictures` should be a list of one or more picture files, such as [\"level.png\"]"},
    {"[bg1]\npictures = \"a.png\"\n", 2,
     "`pictures` should be a list of one or more picture files, such as [\"level.png\"]"},
    {"[bg1]\npictures = [\n  \"a.png\",\n  3,\n]\n", 4,
     "`pictures` should name picture files in quotes"},
    {"[bg1]\npictures = [\"\"]\n", 2, "`pictures` should name picture files in quotes"},
    // Stems are compared once made identifiers, as the outputs are named.
    {"[bg2]\npictures = [\n  \"x/a-b.png\",\n  \"c.png\",\n  \"a b.bmp\",\n]\n", 5,
     "bg2 has two pictures named `a_b` (\"x/a-b.png\" and \"a b.bmp\"): their maps would have "
     "the same name"},
    {"[bg1]\npictures = [\"a.png\"]\npriority = 1\n", 3, "`priority` should be true or false"},
    {"[bg1]\npictures = [\"a.png\"]\nframes = []\n", 3,
     "`frames` should be a list of picture files, every frame, frame 0 first, such as "
     "[\"water0.png\", \"water1.png\"]"},
    {"[bg1]\npictures = [\"a.png\"]\nframes = \"a.png\"\n", 3,
     "`frames` should be a list of picture files, every frame, frame 0 first, such as "
     "[\"water0.png\", \"water1.png\"]"},
    {"[bg1]\npictures = [\"a.png\"]\nframes = [\"a.png\", 2]\n", 3,
     "`frames` should name picture files in quotes"},
    {"[bg1]\npictures = [\"a.png\", \"b.png\"]\n\nframes = [\"a.png\"]\n", 4,
     "`frames` animates a layer of one picture; [bg1] has 2"},
    {"gradient = 1\n[bg1]\npictures = [\"a.png\"]\n", 1,
     "`gradient` should name picture files in quotes"},
    {"[bg1]\npictures = [\"a.png\"]\ntiles_at = 0x1000\n", 3,
     "`tiles_at` 0x1000 is not a multiple of 8 KiB (0x2000)"},
    {"[bg1]\npictures = [\"a.png\"]\ntiles_at = 0x10000\n", 3,
     "`tiles_at` 0x10000 lies outside video memory (0x0000-0xffff)"},
    {"[bg1]\npictures = [\"a.png\"]\nmap_at = 0x0400\n", 3,
     "`map_at` 0x0400 is not a multiple of 2 KiB (0x0800)"},
    {"[bg1]\npictures = [\"a.png\"]\nmap_at = -2048\n", 3,
     "`map_at` -2048 lies outside video memory (0x0000-0xffff)"},
    {"[bg1]\npictures = [\"a.png\"]\nmap_at = \"0x0800\"\n", 3,
     "`map_at` should be a byte address in video memory, such as 0x4000"},
    {"[bg1]\npictures = [\"a.png\"]\ntiles_at = 0x4000\n[bg2]\npictures = [\"b.png\"]\n"
     "map_at = 0x4000\n",
     6, "bg2's `map_at` 0x4000 is bg1's `tiles_at` too (line 3): the two would overlap"},
    {"[bg3]\npictures = [\"a.png\"]\nmap_at = 0x0800\n[bg1]\npictures = [\"b.png\"]\n"
     "map_at = 0x0800\n",
     6, "bg1's `map_at` 0x0800 is bg3's `map_at` too (line 3): the two would overlap"},
    {"sprites = 3\n", 1, "`sprites` should be a table ([sprites]) with `sheets`"},
    {"[sprites]\nsizes = \"8/16\"\n", 1, "[sprites] needs `sheets`, a list of sprite sheets"},
    {"[sprites]\nsizes = \"8/8\"\nsheets = [{ picture = \"a.png\", frame = \"8x8\" }]\n", 2,
     "`sizes` should be the small and the large sprite size: \"8/16\", \"8/32\", \"8/64\", "
     "\"16/32\", \"16/64\" or \"32/64\""},
    {"[sprites]\nsheets = []\n", 2,
     "`sheets` should be a list of one or more sprite sheets, such as [{ picture = \"hero.png\", "
     "frame = \"16x32\" }]"},
    {"[sprites]\nsheets = [\"hero.png\"]\n", 2,
     "`sheets` should hold tables such as { picture = \"hero.png\", frame = \"16x32\" }"},
    {"[sprites]\nsheets = [\n  { picture = \"hero.png\" },\n]\n", 3,
     "a sprite sheet needs `frame`, its frames' size, such as \"16x32\""},
    {"[sprites]\nsheets = [{ frame = \"16x16\" }]\n", 2, "a sprite sheet needs `picture`"},
    {"[[sprites.sheets]]\npicture = \"a.png\"\nframe = \"12x16\"\n", 3,
     "`frame` should be \"WxH\", a width and a height in pixels that are multiples of 8 from 8 to "
     "128, such as \"16x32\""},
    {"[[sprites.sheets]]\npicture = \"a.png\"\nframe = \"16x136\"\n", 3,
     "`frame` should be \"WxH\", a width and a height in pixels that are multiples of 8 from 8 to "
     "128, such as \"16x32\""},
    {"[[sprites.sheets]]\npicture = \"a.png\"\nframe = \"16x16\"\norigin = \"3;4\"\n", 4,
     "`origin` should be \"X,Y\", a point in pixels from the frame's top left, such as \"8,31\""},
    {"[[sprites.sheets]]\npicture = \"a.png\"\nframe = \"16x16\"\nflip = true\n", 4,
     "unknown key `flip` in a sprite sheet: a sheet has picture, frame, origin and transparent"},
    {"[sprites]\nsheets = [{ picture = \"a.png\", frame = \"8x8\" },\n"
     "          { picture = \"b/a.bmp\", frame = \"8x8\" }]\n",
     3,
     "[sprites] has two pictures named `a` (\"a.png\" and \"b/a.bmp\"): their frames would have "
     "the same name"},
    {"", 1, "the scene has no layers and no sprites: add a [bg1] table with `pictures`"},
    {"name = \"x\"\nmode = 0\n", 1,
     "the scene has no layers and no sprites: add a [bg1] table with `pictures`"},
    // Of several faults the earliest line's, whatever order the keys sort in.
    {"zzz = 1\n[bg1]\npictures = 3\n", 1,
     "unknown key `zzz`: a scene has name, mode, backdrop, gradient, bg1 to bg4 and "
     "sprites"},
    {"[bg1]\npictures = [\"a.png\"]\ntiles_at = 0x1000\nmap_at = 0x0401\n", 3,
     "`tiles_at` 0x1000 is not a multiple of 8 KiB (0x2000)"},
    {"mode = 1\nmode = 0\n", 2, "this is not valid TOML: cannot redefine existing integer 'mode'"},
    // Read past a check toml++ 3.3 makes too late (a debug build used to stop here).
    {"[bg1]\npictures = [\"a.png\"]\n[}sprites]\n", 3,
     "this is not valid TOML: expected bare key starting character or string delimiter, saw '}'"},
    {"[bg1]\npictures = [\"a.png\"\n", 2, "this is not valid TOML: encountered end-of-file"},
    {"[bg1]\npictures = [\"a.png\"]\ntransparent = \"ff00f\"\n", 3,
     "`transparent` should be a colour as \"RRGGBB\", six hex digits such as \"2040ff\""},
    {"[[sprites.sheets]]\npicture = \"a.png\"\nframe = \"8x8\"\ntransparent = true\n", 4,
     "`transparent` should be a colour as \"RRGGBB\", six hex digits such as \"2040ff\""},
    // A file name ends at its first NUL: cut there, the path would name another file.
    {"[bg1]\npictures = [\"a.png\",\n  \"b\\u0000.png\"]\n", 3,
     "`pictures` names a file with a NUL character (\\u0000) in it, which no file name can "
     "hold"},
    {"[sprites]\nsheets = [{ picture = \"\\u0000\", frame = \"8x8\" }]\n", 2,
     "`picture` names a file with a NUL character (\\u0000) in it, which no file name can hold"},
    // The longest outputs, NAME.preview.png, NAME_bgN_STEM.map and NAME_STEM.msp,
    // must be names a file system takes (255 bytes).
    {"\nname = \"" + std::string(244, 'n') + "\"\n[bg1]\npictures = [\"a.png\"]\n", 2,
     "the scene's name is 244 characters long: its outputs' names (NAME.preview.png the "
     "longest) would be past the 255 bytes a file name holds"},
    // With frames, NAME_frameF.preview.png of the last frame is the longest.
    {"\nname = \"" + std::string(237, 'n') +
         "\"\n[bg1]\npictures = [\"a.png\"]\nframes = [\"a.png\", \"b.png\"]\n",
     2,
     "the scene's name is 237 characters long: its outputs' names (NAME_frame1.preview.png the "
     "longest) would be past the 255 bytes a file name holds"},
    {"[bg1]\npictures = [\"a.png\"]\n", 1,
     "the scene's name is 244 characters long: its outputs' names (NAME.preview.png the "
     "longest) would be past the 255 bytes a file name holds",
     std::string(244, 'f') + ".toml"},
    {"name = \"" + std::string(200, 'n') + "\"\n[bg1]\npictures = [\"a.png\",\n  \"" +
         std::string(47, 'p') + ".png\"]\n",
     4,
     "the output of \"" + std::string(47, 'p') +
         ".png\" would be named NAME_bgN_STEM.map in 256 bytes, past the 255 a file name holds: "
         "shorten the scene's name or the picture's"},
    {"name = \"" + std::string(200, 'n') + "\"\n[[sprites.sheets]]\npicture = \"" +
         std::string(51, 's') + ".png\"\nframe = \"8x8\"\n",
     3,
     "the output of \"" + std::string(51, 's') +
         ".png\" would be named NAME_STEM.msp in 256 bytes, past the 255 a file name holds: "
         "shorten the scene's name or the picture's"},
};

// What toml++ does not survive is refused before it sees the text: nesting
// past 64 levels (a key of 300,000 parts overflowed its stack) and the
// characters its whitespace test cannot classify (undefined behaviour).
std::string nested_key(std::size_t parts) {
    // Joins that many names with dots, each one level of nesting: 3 gives a.a.a. The loop starts
    // at 1 because the first name is already there.
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i)
        key += ".a";
    return key;
}

// This and e_acute must stand above prescan_cases: globals like these are initialised from top to
// bottom within a source file, and the table copies both while it is built.
const std::string too_deep = "keys and tables nest deeper than 64 levels";
const std::string e_acute = "\xC3\xA9";  // U+00E9

const FaultCase prescan_cases[] = {
    {nested_key(300000) + " = 1\n", 1, too_deep},
    {"[bg1]\npictures = [\"a.png\"]\n" + nested_key(65) + " = 1\n", 3, too_deep},
    {"[" + nested_key(65) + "]\n", 1, too_deep},
    {"[[" + nested_key(65) + "]]\n", 1, too_deep},
    // Levels add up through the header a key lies under, and inline tables and arrays.
    {"[" + nested_key(30) + "]\n\n" + nested_key(35) + " = 1\n", 3, too_deep},
    {"x = " + std::string(64, '[') + std::string(64, ']') + "\n", 1, too_deep},
    {"x = {a = {b = [1, 2, [3, " + std::string(70, '[') + "]]]}}\n", 1, too_deep},
    {"[a]\nx = [\n  1,\n  " +
         [] {
             // Opens 70 inline tables and closes none, so the limit of 64 is passed before the
             // text ends.
             std::string value;
             for (int i = 0; i < 70; ++i)
                 value += "{b = ";
             return value;
         }() +
         "\n",
     4, too_deep},
    {"[bg1]\npictures = [\"a.png\"]\n" + e_acute + " = 1\n", 3,
     "the character U+00E9 lies outside quotes and comments, where a TOML file has only ASCII"},
    {"[bg1]\npictures = [\"a.png\"]\nx = \"\"\"a\\\n\n   " + e_acute + "\"\"\"\n", 5,
     "the character U+00E9 right after a backslash, or after a line-ending one, in a multi-line "
     "string can't be read: write it as \\u00E9"},
    // A quote, bracket or brace inside a bare word: for the rest of the line
    // a quote opens no string, as toml++ looks on past the word, testing each
    // character for whitespace.
    {"x = 8a\"" + e_acute + "\"\n", 1,
     "the character U+00E9 lies outside quotes and comments, where a TOML file has only ASCII"},
    {"[bg1]\nx = 8a{\"b\" = \"" + e_acute + "\"\n", 2,
     "the character U+00E9 lies outside quotes and comments, where a TOML file has only ASCII"},
    // toml++ passes over its Unicode spaces after a line-ending backslash too.
    {"x = \"\"\"\\\n\xEF\xBB\xBF\n\xEF\xB9\xBF\"\"\"\n", 3,  // U+FEFF, then U+FE7F
     "the character U+FE7F right after a backslash, or after a line-ending one, in a multi-line "
     "string can't be read: write it as \\uFE7F"},
    {"x = \"\"\"\\\xE3\x80\x81\"\"\"\n", 1,  // U+3001
     "the character U+3001 right after a backslash, or after a line-ending one, in a multi-line "
     "string can't be read: write it as \\u3001"},
};

// Covers the check that runs on the raw text ahead of toml++. If it let the first row through, the
// stack could overflow, and the test would crash rather than report a failed comparison.
TEST(SceneFile, RefusesWhatTheTomlReaderDoesNotSurvive) {
    for (const FaultCase& row : prescan_cases) {
        const SceneFileResult result = read_scene(row.text, scene_path);
        // Asserted, because std::get would throw on a result that holds a Scene. Messages show 80
        // characters of the text, as the first row is about 600,000 long: 300,000 names and the
        // dots between them.
        ASSERT_TRUE(std::holds_alternative<SceneFileError>(result)) << row.text.substr(0, 80);
        const auto& error = std::get<SceneFileError>(result);
        EXPECT_EQ(error.line, row.line) << row.text.substr(0, 80);
        EXPECT_EQ(error.what, row.what) << row.text.substr(0, 80);
    }
}

// Up to 64 levels, and characters that are not ASCII in strings and
// comments, are read as always: the scene's own faults are still found.
TEST(SceneFile, ReadsDeepKeysAndNonAsciiTextUpToTheLimit) {
    // All three reach exactly 64 levels: [x] and 63 names, a header of 30 and a key of 34, and x,
    // z and 62 brackets. The accented letter stands in strings and a comment. After the
    // line-ending backslash a plain b comes first, and in the ''' string a backslash is an
    // ordinary character, so neither is refused.
    const std::string texts[] = {
        "[bg1]\npictures = [\"" + e_acute + ".png\"] # " + e_acute + "\n[x]\n" + nested_key(63) +
            " = 1\n",
        "[bg1]\npictures = [\"a.png\"]\n[" + nested_key(30) + "]\n" + nested_key(34) + " = \"\"\"" +
            e_acute + "\\\n  b" + e_acute + "\"\"\"\n",
        "[bg1]\npictures = [\"a.png\"]\n[x]\ny = '''\\" + e_acute +
            "'''\nz = " + std::string(62, '[') + std::string(62, ']') + "\n",
    };
    for (const std::string& text : texts) {
        const SceneFileResult result = read_scene(text, scene_path);
        ASSERT_TRUE(std::holds_alternative<SceneFileError>(result)) << text;
        // Each text has a table no scene knows, so this error shows that the text passed the early
        // check and was parsed. Only the start is compared because the key differs: x in the first
        // and third text, a in the second.
        EXPECT_TRUE(std::get<SceneFileError>(result).what.starts_with("unknown key `"))
            << std::get<SceneFileError>(result).what;
    }
}

// Compares whole messages, so rewording one in read_scene needs the same change in fault_cases.
TEST(SceneFile, FaultsNameTheirLineInWords) {
    for (const FaultCase& row : fault_cases) {
        // Passes the row's own path, unlike the loop over prescan_cases, because a text without
        // `name` is named after its file: 244 letters before .toml are refused just as a written
        // name of that length is.
        const SceneFileResult result = read_scene(row.text, row.path);
        ASSERT_TRUE(std::holds_alternative<SceneFileError>(result)) << row.text;
        const auto& error = std::get<SceneFileError>(result);
        EXPECT_EQ(error.line, row.line) << row.text;
        EXPECT_EQ(error.what, row.what) << row.text;
    }
}

TEST(SceneFile, MessageNamesFileAndLine) {
    EXPECT_EQ(scene_error_text("art/level-1.toml", 7, "`priority` should be true or false"),
              "art/level-1.toml:7: `priority` should be true or false");
}

TEST(SceneFile, ReadsEveryKey) {
    // The lines expected below are counted in this text, so adding or moving one shifts them.
    // Upper and lower case are mixed in the colours and in 8X8, as both are accepted.
    const std::string text =
        "name = \"forest\"\n"
        "mode = 1\n"
        "backdrop = \"2040fF\"\n"
        "[bg1]\n"
        "pictures = [\"maps/forest-a.png\", \"/abs/b.png\"]\n"
        "priority = true\n"
        "transparent = \"FF00fe\"\n"
        "tiles_at = 0x4000\n"
        "map_at = 0xF800\n"
        "[bg3]\n"
        "pictures = [\"hud.png\"]\n"
        "[sprites]\n"
        "sizes = \"16/32\"\n"
        "sheets = [ { picture = \"sprites/hero.png\", frame = \"16x32\", origin = \"-8,31\" },\n"
        "           { picture = \"bat.png\", frame = \"8X8\", transparent = \"000000\" } ]\n";
    const SceneFileResult result = read_scene(text, "art/level-1.toml");
    // The streamed part is evaluated only when the assertion fails, so std::get prints the
    // reader's message then and doesn't throw for a good Scene.
    ASSERT_TRUE(std::holds_alternative<Scene>(result)) << std::get<SceneFileError>(result).what;
    const auto& scene = std::get<Scene>(result);
    EXPECT_EQ(scene.name, "forest");
    EXPECT_EQ(scene.name_line, 1);
    EXPECT_EQ(scene.mode, 1);
    EXPECT_EQ(scene.backdrop, (Color{0x20, 0x40, 0xFF}));
    // Needed before the indexing below. bg2 is not in the text and takes no empty place, so
    // layers[1] is bg3.
    ASSERT_EQ(scene.layers.size(), 2U);

    const SceneLayer& bg1 = scene.layers[0];
    EXPECT_EQ(bg1.layer, 1);
    // The number follows from mode and layer, not from a key: in mode 1, bg1 has 16 colours and
    // bg3 has 4.
    EXPECT_EQ(bg1.colours, 16);
    EXPECT_EQ(bg1.line, 4);
    EXPECT_TRUE(bg1.priority);
    ASSERT_TRUE(bg1.tiles_at && bg1.map_at);
    EXPECT_EQ(bg1.tiles_at->address, 0x4000);
    EXPECT_EQ(bg1.tiles_at->line, 8);
    // The highest address a map can take: 0xF800 is 31 x 0x0800, and the next multiple, 0x10000,
    // lies outside video memory. It would turn negative in a signed 16-bit field.
    EXPECT_EQ(bg1.map_at->address, 0xF800);
    EXPECT_EQ(bg1.map_at->line, 9);
    ASSERT_EQ(bg1.pictures.size(), 2U);
    // A picture keeps its path as written beside the resolved one, which has the scene's folder in
    // front.
    EXPECT_EQ(bg1.pictures[0].written, "maps/forest-a.png");
    EXPECT_EQ(bg1.pictures[0].resolved, "art/maps/forest-a.png");
    // Folder and extension are dropped and - becomes _, because the stem goes into output names as
    // part of an identifier.
    EXPECT_EQ(bg1.pictures[0].stem, "forest_a");
    EXPECT_EQ(bg1.pictures[0].line, 5);
    EXPECT_EQ(bg1.transparent, (Color{0xFF, 0x00, 0xFE}));
    // An absolute path is left alone, without the folder art in front.
    EXPECT_EQ(bg1.pictures[1].resolved, "/abs/b.png");

    const SceneLayer& bg3 = scene.layers[1];
    EXPECT_EQ(bg3.layer, 3);
    EXPECT_EQ(bg3.colours, 4);
    EXPECT_FALSE(bg3.priority);
    EXPECT_FALSE(bg3.transparent);
    // Addresses that aren't given stay empty instead of 0, which is itself an address in video
    // memory.
    EXPECT_FALSE(bg3.tiles_at || bg3.map_at);

    ASSERT_TRUE(scene.sprites);
    // The pair's position in the list the `sizes` fault message gives, counted from 0: 8/16, 8/32,
    // 8/64, then 16/32 as 3.
    EXPECT_EQ(scene.sprites->size_select, 3);
    ASSERT_EQ(scene.sprites->sheets.size(), 2U);
    const SceneSpriteSheet& hero = scene.sprites->sheets[0];
    EXPECT_EQ(hero.picture.resolved, "art/sprites/hero.png");
    EXPECT_EQ(hero.picture.stem, "hero");
    EXPECT_EQ(hero.frame_width, 16);
    EXPECT_EQ(hero.frame_height, 32);
    // The origin may lie outside the frame, here 8 px to its left. The 31 below is the last row of
    // a frame 32 px high.
    EXPECT_EQ(hero.origin_x, -8);
    EXPECT_EQ(hero.origin_y, 31);
    EXPECT_FALSE(hero.transparent);
    const SceneSpriteSheet& bat = scene.sprites->sheets[1];
    EXPECT_EQ(bat.frame_width, 8);
    EXPECT_EQ(bat.origin_x, 0);
    EXPECT_EQ(bat.origin_y, 0);
    // Black given as a key differs from no colour at all: an empty optional would compare unequal
    // to Color{}.
    EXPECT_EQ(bat.transparent, Color{});
}

TEST(SceneFile, DefaultsComeFromTheFileAndTheMode) {
    // The name comes from the file: in 8-bit the - turns into _, and another _ goes in front
    // because an identifier can't start with a digit. The bare file name has no folder either, so
    // the pictures' paths stay as written.
    const SceneFileResult result = read_scene(
        "mode = 0\n[bg4]\npictures = [\"a.png\"]\n[bg2]\npictures = [\"a.png\"]\n", "8-bit.toml");
    ASSERT_TRUE(std::holds_alternative<Scene>(result)) << std::get<SceneFileError>(result).what;
    const auto& scene = std::get<Scene>(result);
    EXPECT_EQ(scene.name, "_8_bit");
    EXPECT_FALSE(scene.backdrop);
    EXPECT_FALSE(scene.sprites);
    ASSERT_EQ(scene.layers.size(), 2U);  // in layer order, and each may reuse a stem
    // Layers are ordered by number, although [bg4] comes first in the text.
    EXPECT_EQ(scene.layers[0].layer, 2);
    EXPECT_EQ(scene.layers[1].layer, 4);
    // Mode 0 has a bg4, which mode 1 refuses, and gives it 4 colours.
    EXPECT_EQ(scene.layers[1].colours, 4);
    EXPECT_EQ(scene.layers[1].pictures[0].resolved, "a.png");
}

TEST(SceneNames, IdentifiersStemsAndFolders) {
    EXPECT_EQ(identifier_of("my-hero"), "my_hero");
    EXPECT_EQ(identifier_of("8x8 font"), "_8x8_font");
    EXPECT_EQ(identifier_of("ok_1"), "ok_1");
    // Only the last dot of the last path part starts the extension; the one in b.c belongs to a
    // folder.
    EXPECT_EQ(file_stem("a\\b.c/d.e.png"), "d.e");
    // A dot at the start opens no extension; cutting there would leave an empty stem.
    EXPECT_EQ(file_stem("dir/.hidden"), ".hidden");
    EXPECT_EQ(file_stem("plain"), "plain");
    // The folder keeps its own separator, so a path with backslashes stays one.
    EXPECT_EQ(resolved_path("x\\s.toml", "p.png"), "x\\p.png");
    // A drive letter makes the path absolute, so the scene's folder is not put in front.
    EXPECT_EQ(resolved_path("x/s.toml", "C:\\p.png"), "C:\\p.png");
    EXPECT_TRUE(is_identifier("_a9"));
    EXPECT_FALSE(is_identifier("9a"));
    EXPECT_FALSE(is_identifier(""));
}

}  // namespace
}  // namespace tessor
