// BMP files as third-party encoders write them, checked against what a
// third-party decoder sees in them (see fixtures/real/make_real_fixtures.py).
#include "bmp/bmp_reader.hpp"
#include "bmp_builder.hpp"
#include "core/input_file.hpp"
#include "tiles/palette.hpp"
#include "tiles/reference_codec.hpp"
#include "tiles/tile_encoder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessor {
namespace {

namespace fs = std::filesystem;

const fs::path real_files = fs::path(TESSOR_SOURCE_DIR) / "tests" / "fixtures" / "real";

PictureResult read_file_picture(const fs::path& path) {
    OpenResult opened = open_input(path.string());
    EXPECT_FALSE(opened.error);
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file));
    EXPECT_TRUE(bytes) << path;
    return read_bmp(std::move(*bytes), std::numeric_limits<std::int64_t>::max());
}

std::vector<fs::path> real_bmps() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(real_files)) {
        if (entry.path().extension() == ".rgb") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(RealFiles, EveryPixelPointsAtItsOwnColour) {
    const std::vector<fs::path> colour_files = real_bmps();
    ASSERT_GE(colour_files.size(), 8U) << "fixtures missing in " << real_files;
    for (const fs::path& rgb_path : colour_files) {
        fs::path bmp_path = rgb_path;
        bmp_path.replace_extension(".bmp");
        const std::vector<std::uint8_t> rgb = testing::read_file(rgb_path.string());
        for (const int shift : {0, 5, 200}) {
            SCOPED_TRACE(bmp_path.filename().string() + ", shift " + std::to_string(shift));
            // The depth the picture was made for: tiles and palette then agree.
            PictureResult read = read_file_picture(bmp_path);
            ASSERT_FALSE(read.error);
            const IndexedPicture& picture = read.picture;
            const TileFormat format{picture.bits_per_pixel == 8 ? 8 : 4};
            const auto shift8 = static_cast<std::uint8_t>(shift);
            const EncodeResult encoded = encode_tiles(picture, format, shift8);
            ASSERT_FALSE(encoded.error);
            const PaletteTable palette = convert_palette(picture, shift, format.colors());
            const int width = picture.width;
            const int height = picture.height;
            ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * width * height));
            int mismatches = 0;
            for (int ty = 0; ty < height / 8; ++ty) {
                for (int tx = 0; tx < width / 8; ++tx) {
                    const TilePixels slots =
                        decode_tile(encoded.tiles.tile(ty * (width / 8) + tx), format);
                    for (int r = 0; r < 8; ++r) {
                        for (int c = 0; c < 8; ++c) {
                            const std::size_t at =
                                3 * static_cast<std::size_t>((8 * ty + r) * width + 8 * tx + c);
                            const std::uint16_t word =
                                palette.words[slots[static_cast<std::size_t>(8 * r + c)]];
                            if (word != snes_color(rgb[at], rgb[at + 1], rgb[at + 2])) ++mismatches;
                        }
                    }
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(RealFiles, RefusesRunLengthCompression) {
    EXPECT_EQ(read_file_picture(real_files / "rle8-imagemagick.bmp").error,
              PictureError::bmp_unsupported);
}

}  // namespace
}  // namespace tessor
