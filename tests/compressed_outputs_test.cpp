// --compress: every packed output unpacks, with the pack stage's own
// decoders, to exactly the bytes the same run writes without it.
#include "app/messages.hpp"
#include "app/run.hpp"
#include "bmp_builder.hpp"
#include "output/packed_outputs.hpp"
#include "pack/pack.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace tessor {
namespace {

namespace fs = std::filesystem;
using testing::BmpRecipe;
using testing::build_bmp;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the program in-process as a command line would. The program name goes in before the
// pointers are taken, since an insertion may move the strings that c_str() points into;
// `arguments` then keeps them alive until the run returns.
RunOutcome run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tessor");
    std::vector<const char*> raw;
    for (const auto& argument : arguments)
        raw.push_back(argument.c_str());
    return run_tessor(raw);
}

// A 32x32 picture of eight colours in stripes and blocks: tiles that repeat
// (so that a map reuses them and the packers find matches) and tiles that do not.
std::vector<std::uint8_t> sheet_bmp() {
    BmpRecipe recipe;
    recipe.width = 32;
    recipe.height = 32;
    recipe.bits_per_pixel = 8;
    // The pixels use only values 0 to 7, but all 256 entries are filled. The first two channels
    // wrap past 255 (entry 32 starts again at 0), while the third, 255 - i, keeps every entry
    // different.
    for (int i = 0; i < 256; ++i) {
        recipe.colors.push_back({static_cast<std::uint8_t>(i * 8), static_cast<std::uint8_t>(i * 4),
                                 static_cast<std::uint8_t>(255 - i)});
    }
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // In the top left quarter, x / 2 + y repeats every 16 pixels across and 8 down, which
            // gives two different 8x8 tiles, each used twice. Elsewhere x * 3 + y * y repeats
            // every 8 pixels both ways, because (y + 8) squared differs from y squared by a
            // multiple of 8, so those twelve tiles are alike.
            const bool plain = y < 16 && x < 16;
            recipe.pixels.push_back(
                static_cast<std::uint8_t>(plain ? (x / 2 + y) % 8 : (x * 3 + y * y) % 8));
        }
    }
    return build_bmp(recipe);
}

// Every file of `dir` but the input, by name.
std::map<std::string, std::vector<std::uint8_t>> outputs_in(const fs::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The input has to stay out: the comparison below would look for a packed copy of it, and
        // it would be left over in the final check for unexpected files.
        if (name != "hero.bmp") files[name] = read_file(entry.path().string());
    }
    return files;
}

struct OptionSet {
    std::vector<std::string> options;
};

// Each row is run twice, plain and packed, for each of the three formats. An option's value is an
// element of its own, as in a real argument list.
const OptionSet option_sets[] = {
    {{"-b"}},
    {{"-b", "--map"}},
    {{"-b", "-4"}},
    {{"-b", "-256", "--map"}},
    {{"-b", "--mode7", "--map"}},
    {{"-b", "--metasprites", "16x16"}},
    {{"-b", "--map", "--asm", "ca65"}},
};

TEST(CompressedOutputs, EveryPackedFileUnpacksToThePlainRunsBytes) {
    const std::vector<std::uint8_t> picture = sheet_bmp();
    for (const PackFormat format : {PackFormat::lz4, PackFormat::lz77, PackFormat::zx0}) {
        const std::string extension = pack_extension(format);
        for (const OptionSet& set : option_sets) {
            // The trace names the format and options of a failing row, since all rows share one
            // test body.
            std::string row = extension;
            for (const std::string& option : set.options)
                row += " " + option;
            SCOPED_TRACE(row);
            // Both runs use the same input name in separate directories, so their outputs have
            // comparable names and cannot overwrite each other. Fresh directories for each row
            // keep the outputs of an earlier row out of the comparison.
            const TempDir plain_dir;
            const TempDir packed_dir;
            write_file(plain_dir.file("hero.bmp"), picture);
            write_file(packed_dir.file("hero.bmp"), picture);
            std::vector<std::string> plain_args{plain_dir.file("hero.bmp")};
            plain_args.insert(plain_args.end(), set.options.begin(), set.options.end());
            // Copying the plain arguments and replacing only the input path leaves the directory
            // and --compress as the only differences between the two runs.
            std::vector<std::string> packed_args = plain_args;
            packed_args[0] = packed_dir.file("hero.bmp");
            // The option takes the bare format name, so the extension's first character is
            // dropped; the last test of this suite shows that a leading dot is refused.
            packed_args.insert(packed_args.end(), {"--compress", extension.substr(1)});
            ASSERT_EQ(run(plain_args).exit_status, 0);
            const RunOutcome packed_run = run(packed_args);
            ASSERT_EQ(packed_run.exit_status, 0) << packed_run.message;

            const auto plain = outputs_in(plain_dir.path);
            // Not const, unlike `plain`: each file that has been accounted for is erased, so
            // whatever is left after the loop is a file the plain run has no counterpart for.
            auto packed = outputs_in(packed_dir.path);
            for (const auto& [name, bytes] : plain) {
                SCOPED_TRACE(name);
                if (name == "hero.inc") {
                    // The include names the packed files, and nothing else changes in it.
                    ASSERT_TRUE(packed.contains(name));
                    const std::string text(packed[name].begin(), packed[name].end());
                    EXPECT_NE(text.find("\t.incbin \"hero.chr" + extension + "\"\n"),
                              std::string::npos);
                    // The include must give the size before packing, which is taken from the plain
                    // run's hero.chr and not from the packed file.
                    EXPECT_NE(text.find("hero_gfx_unpacked = " +
                                        std::to_string(plain.at("hero.chr").size()) + "\n"),
                              std::string::npos);
                    packed.erase(name);
                    continue;
                }
                // Checked before the lookup, because operator[] on a map would add an empty entry
                // for a missing name and the failure would show up as an unpacking error.
                ASSERT_TRUE(packed.contains(name + extension));
                const UnpackResult unpacked = unpack(format, packed[name + extension]);
                ASSERT_FALSE(unpacked.error);
                EXPECT_EQ(unpacked.bytes, bytes);
                // The file stands in place of the plain one.
                EXPECT_FALSE(packed.contains(name));
                packed.erase(name + extension);
            }
            // The streamed name is evaluated only when the check fails, so begin() is not
            // dereferenced on an empty map.
            EXPECT_TRUE(packed.empty()) << packed.begin()->first;
        }
    }
}

// The writer callback owns its bytes, so the planned file outlives the caller's vector, and it can
// be called more than once with the same result. It passes on what the sink returns.
PlannedFile file_of(const std::string& path, std::vector<std::uint8_t> bytes) {
    return {path, [bytes = std::move(bytes)](const ByteSink& sink) { return sink(bytes); }};
}

TEST(CompressedOutputs, BytesAFormatCannotHoldRefuseTheRunByName) {
    struct Case {
        PackFormat format;
        std::size_t size;
        const char* message;
    };
    const Case cases[] = {
        {PackFormat::zx0, 0, "ERR: Can't pack 'out/hero.map' in zx0: it is empty\n"},
        {PackFormat::lz77, max_lz77_size + 1,
         "ERR: Can't pack 'out/hero.map' in lz77: 16777216 bytes, more than lz77 holds\n"},
    };
    // The first file can be packed in either format, so the message must name the second one and
    // the whole set must be refused, not just that file. The lz77 case is one byte over the limit:
    // its message gives 16777216, so 16777215 bytes is the largest size that fits.
    for (const Case& c : cases) {
        std::vector<PlannedFile> files;
        files.push_back(file_of("out/hero.chr", std::vector<std::uint8_t>(64, 7)));
        files.push_back(file_of("out/hero.map", std::vector<std::uint8_t>(c.size, 1)));
        const auto packed = packed_files(std::move(files), c.format);
        ASSERT_TRUE(std::holds_alternative<PackFailure>(packed));
        EXPECT_EQ(message_for(std::get<PackFailure>(packed)), c.message);
    }
    // lz4 and lz77 hold an empty file.
    for (const PackFormat format : {PackFormat::lz4, PackFormat::lz77}) {
        std::vector<PlannedFile> files;
        files.push_back(file_of("hero.rows", {}));
        const auto packed = packed_files(std::move(files), format);
        ASSERT_TRUE(std::holds_alternative<std::vector<PlannedFile>>(packed));
        EXPECT_EQ(std::get<std::vector<PlannedFile>>(packed)[0].path,
                  std::string("hero.rows") + pack_extension(format));
    }
}

TEST(CompressedOutputs, RegistersPlanPreviewsAndTextStayPlain) {
    // The decision is made from the path: none of these files exists.
    for (const char* path : {"a.regs", "a.plan.txt", "a.preview.png", "a.h", "a.c", "a.inc"})
        EXPECT_FALSE(packable_output(path)) << path;
    for (const char* path : {"a.chr", "a_bg1_anim.dma", "a.hdma", "a.vram", "a.cgram", "a_x.msp"})
        EXPECT_TRUE(packable_output(path)) << path;
}

TEST(CompressedOutputs, AnUnknownFormatIsAnInvalidValue) {
    const TempDir dir;
    write_file(dir.file("hero.bmp"), sheet_bmp());
    // Upper case and a leading dot are both refused, so names must match exactly. The values share
    // one directory because a refused run is expected to leave nothing behind.
    for (const char* value : {"lz5", "LZ4", "", ".lz4"}) {
        const RunOutcome outcome = run({dir.file("hero.bmp"), "-b", "--compress", value});
        EXPECT_EQ(outcome.exit_status, 1) << value;
        EXPECT_EQ(outcome.message, "ERR: Invalid value for option '--compress'\n") << value;
    }
    EXPECT_EQ(fs::directory_iterator(dir.path)->path().filename(), "hero.bmp");
}

}  // namespace
}  // namespace tessor
