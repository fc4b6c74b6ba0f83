// Grey and truecolour PNGs (and palette PNGs with tRNS) as third-party
// encoders write them, against what the script that drew them says each pixel
// is (see fixtures/real/make_real_fixtures.py, NAME.png.rgba).
#include "app/read_picture.hpp"
#include "bmp_builder.hpp"
#include "core/input_file.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path real_files = fs::path(TESSOR_SOURCE_DIR) / "tests" / "fixtures" / "real";

// Red, green, blue and 0 or 255, four bytes a pixel, as the picture reads.
Bytes rgba_of(const ColorPicture& picture) {
    return {picture.pixels.view().begin(), picture.pixels.view().end()};
}

// An indexed picture's colours, transparent where its alpha is below 128.
Bytes rgba_of(const IndexedPicture& picture) {
    Bytes out;
    for (std::int64_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (std::int64_t x = 0; x < picture.width; ++x) {
            const std::size_t index = picture.bits_per_pixel == 8 ? row[x]
                                      : x % 2 == 0                ? row[x / 2] >> 4
                                                                  : row[x / 2] & 15;
            const Color colour = index < picture.colors.size() ? picture.colors[index] : Color{};
            const std::uint8_t alpha = index < picture.alphas.size() ? picture.alphas[index] : 255;
            out.insert(out.end(), {colour.red, colour.green, colour.blue,
                                   static_cast<std::uint8_t>(alpha < 128 ? 0 : 255)});
        }
    }
    return out;
}

TEST(RealColourFiles, EveryPixelIsItsDrawnColourAndTransparency) {
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(real_files)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".png.rgba"))
            pictures.push_back(entry.path().parent_path() / entry.path().stem());
    }
    std::sort(pictures.begin(), pictures.end());
    // Grey 1, 2, 4, 8, 16; grey and alpha, truecolour, truecolour and alpha at 8 and 16.
    ASSERT_GE(pictures.size(), 20U) << "fixtures missing in " << real_files;
    for (const fs::path& path : pictures) {
        SCOPED_TRACE(path.filename().string());
        OpenResult opened = open_input(path.string());
        ASSERT_FALSE(opened.error);
        std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
        ASSERT_TRUE(bytes);
        const PictureResult read =
            read_picture(std::move(*bytes), std::numeric_limits<std::int64_t>::max());
        ASSERT_FALSE(read.error);
        const Bytes got =
            std::visit([](const auto& picture) { return rgba_of(picture); }, read.picture);
        const Bytes expected = testing::read_file(path.string() + ".rgba");
        ASSERT_EQ(got.size(), expected.size());
        std::size_t first_difference = 0;
        while (first_difference < got.size() && got[first_difference] == expected[first_difference])
            ++first_difference;
        EXPECT_EQ(first_difference, got.size())
            << "pixel " << first_difference / 4 << ", byte " << first_difference % 4;
        // Transparency is really there to be read in every file that can hold it.
        const bool can_be_transparent =
            path.filename().string().find("alpha") != std::string::npos ||
            path.filename().string().find("rgba") != std::string::npos ||
            path.filename().string().find("trns") != std::string::npos;
        bool any_transparent = false;
        for (std::size_t i = 3; i < expected.size(); i += 4)
            any_transparent = any_transparent || expected[i] == 0;
        EXPECT_EQ(any_transparent, can_be_transparent);
    }
}

}  // namespace
}  // namespace tessor
