// One picture stored every way the readers take gives the same outputs: the
// file format is the reader's business, the tiles and palette only the
// picture's.
#include "app/run.hpp"
#include "bmp_builder.hpp"
#include "png_builder.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::BmpRecipe;
using testing::PngRecipe;
using Bytes = std::vector<std::uint8_t>;

// One encoded file with the label that names it in a failure message.
struct Stored {
    std::string label;
    Bytes file;
};

// Every way of storing a picture of `colors` colours whose indices are `pixels`.
std::vector<Stored> stored_forms(std::int32_t width, std::int32_t height, std::uint32_t colors,
                                 const Bytes& pixels) {
    std::vector<Color> table;
    for (std::uint32_t i = 0; i < colors; ++i) {
        // Components wrap modulo 256, but green falls by 9 an entry without wrapping. That is more
        // than the 8 values sharing one five-bit level, so all sixteen entries stay distinct as
        // SNES words.
        table.push_back({static_cast<std::uint8_t>(i * 40 + 3),
                         static_cast<std::uint8_t>(255 - i * 9),
                         static_cast<std::uint8_t>(i * 77)});
    }
    std::vector<Stored> forms;
    const auto bmp = [&](std::uint16_t bits, std::uint32_t compression, bool top_down) {
        BmpRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.bits_per_pixel = bits;
        recipe.compression = compression;
        recipe.top_down = top_down;
        recipe.clr_used = colors;  // the same table at every depth
        recipe.colors = table;
        recipe.pixels = pixels;
        forms.push_back({"BMP " + std::to_string(bits) + "-bit, compression " +
                             std::to_string(compression) + (top_down ? ", top-down" : ""),
                         build_bmp(recipe)});
    };
    const auto png = [&](std::uint8_t depth) {
        PngRecipe recipe;
        recipe.width = static_cast<std::uint32_t>(width);
        recipe.height = static_cast<std::uint32_t>(height);
        recipe.bit_depth = depth;
        recipe.colors = table;
        recipe.pixels = pixels;
        forms.push_back({"PNG " + std::to_string(depth) + "-bit", build_png(recipe)});
    };
    // Compression 1 is BMP's run-length form for 8 bits and 2 the one for 4 bits, so each goes
    // with its own depth only. The first form added, plain 4-bit and bottom-up, becomes the
    // reference for the comparison.
    for (const bool top_down : {false, true}) {
        bmp(4, 0, top_down);
        bmp(8, 0, top_down);
        bmp(8, 1, top_down);
        bmp(4, 2, top_down);
        if (colors <= 2) bmp(1, 0, top_down);
    }
    // A depth is used only if it can index the whole table: two colours fit all four depths,
    // sixteen only 4 and 8 bits.
    for (const int depth : {1, 2, 4, 8}) {
        if (colors <= (1U << depth)) png(static_cast<std::uint8_t>(depth));
    }
    return forms;
}

std::map<std::string, Bytes> converted(const Bytes& file, const std::vector<const char*>& options) {
    testing::TempDir dir;
    // The name has no extension and is the same for BMP and PNG, so it gives no hint of the
    // format. The string must outlive the run, because the argument list holds only its c_str
    // pointer.
    const std::string input = dir.file("picture");
    testing::write_file(input, file);
    std::vector<const char*> arguments = {"tessor", input.c_str(), "-b"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunOutcome outcome = run_tessor(arguments);
    // An ASSERT needs a function returning void, so a failed run is reported here and the outputs
    // are still collected.
    EXPECT_EQ(outcome.exit_status, 0) << outcome.message;
    // Keyed by file name, so comparing two maps compares the names of the outputs as well as their
    // bytes.
    std::map<std::string, Bytes> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        if (entry.path().filename() != "picture")
            outputs[entry.path().filename().string()] = testing::read_file(entry.path().string());
    }
    return outputs;
}

TEST(PictureFormats, EveryStorageOfAPictureConvertsTheSame) {
    struct Picture {
        std::int32_t width;
        std::int32_t height;
        std::uint32_t colors;
        Bytes pixels;
    };
    std::vector<Picture> pictures;
    for (const std::uint32_t colors : {2U, 16U}) {
        Bytes pixels;
        // Long runs, short stretches, and rows ending in colour 0 the encoder skips.
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Columns 0 to 19 hold one value per four rows, 20 to 32 change from pixel to
                // pixel, and the last seven are 0. The remainder below keeps the values inside the
                // table: with two colours, band 3 becomes 1.
                const int value = x < 20 ? (y / 4) : x > 32 ? 0 : (x * 7 + y) % 5;
                pixels.push_back(static_cast<std::uint8_t>(value % static_cast<int>(colors)));
            }
        }
        pictures.push_back({40, 24, colors, pixels});
    }
    for (const Picture& picture : pictures) {
        const std::vector<Stored> forms =
            stored_forms(picture.width, picture.height, picture.colors, picture.pixels);
        for (const std::vector<const char*>& options :
             {std::vector<const char*>{}, {"-256"}, {"-s5"}, {"-256", "-s200"}}) {
            const std::map<std::string, Bytes> first = converted(forms.front().file, options);
            // Without this, two runs that wrote nothing would compare equal.
            ASSERT_EQ(first.size(), 2U);
            // The reference form is included, so it is also converted a second time in a directory
            // of its own.
            for (const Stored& form : forms) {
                SCOPED_TRACE(form.label + " against " + forms.front().label + ", " +
                             std::to_string(picture.colors) + " colours, " +
                             std::to_string(options.size()) + " options");
                EXPECT_EQ(converted(form.file, options), first);
            }
        }
    }
}

}  // namespace
}  // namespace tessor
