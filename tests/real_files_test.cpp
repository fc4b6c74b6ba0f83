// BMP and PNG files as third-party encoders write them, checked against what
// a third-party decoder sees in them (see fixtures/real/make_real_fixtures.py).
#include "app/read_picture.hpp"
#include "bmp_builder.hpp"
#include "core/input_file.hpp"
#include "palette/kept_palette.hpp"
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

// The path starts at TESSOR_SOURCE_DIR, so the fixtures are found in the source tree and not
// through the working directory.
const fs::path real_files = fs::path(TESSOR_SOURCE_DIR) / "tests" / "fixtures" / "real";

// Opens, reads and decodes one file with the program's own input functions. The largest 64-bit
// value goes in as read_picture's second argument. The bytes are moved into read_picture, so each
// call reads the file again.
PictureResult read_file_picture(const fs::path& path) {
    OpenResult opened = open_input(path.string());
    EXPECT_FALSE(opened.error);
    std::optional<ByteBuffer> bytes = read_whole_file(std::move(opened.file), opened.snapshot);
    EXPECT_TRUE(bytes) << path;
    return read_picture(std::move(*bytes), std::numeric_limits<std::int64_t>::max());
}

// Each picture NAME.bmp or NAME.png beside its decoding NAME.bmp.rgb / NAME.png.rgb.
std::vector<fs::path> real_pictures() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(real_files)) {
        // Indexed pictures are named by their depth; the others by their colour type.
        const std::string name = entry.path().filename().string();
        // extension() sees only the last suffix, so "rle8-x.bmp.rgb" has the extension ".rgb" and
        // the decodings lying beside the pictures are left out.
        const bool indexed = (name[0] >= '0' && name[0] <= '9') || name.starts_with("rle");
        if (indexed && (entry.path().extension() == ".bmp" || entry.path().extension() == ".png"))
            paths.push_back(entry.path());
    }
    // A directory iterator gives no fixed order; sorting keeps the order of the reports the same
    // on each machine.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The depth the file stores, from its name: "1bit-...", "rle8-...".
std::uint32_t stored_depth(const fs::path& path) {
    // The digit is at index 3 after "rle" and at index 0 otherwise: "rle8-..." gives 8, "1bit-..."
    // gives 1.
    const std::string name = path.filename().string();
    return name.starts_with("rle") ? static_cast<std::uint32_t>(name[3] - '0')
                                   : static_cast<std::uint32_t>(name[0] - '0');
}

// Follows each pixel from its tile value to a palette slot and on to that slot's colour word, then
// compares the word with the colour in the .rgb file. Tiles and palette are therefore checked
// together: a shift applied to only one of them shows up as mismatches.
TEST(RealFiles, EveryPixelPointsAtItsOwnColour) {
    const std::vector<fs::path> pictures = real_pictures();
    // Without a lower bound, an empty directory would pass with nothing checked.
    ASSERT_GE(pictures.size(), 26U) << "fixtures missing in " << real_files;
    for (const fs::path& path : pictures) {
        const std::vector<std::uint8_t> rgb = testing::read_file(path.string() + ".rgb");
        // 200 makes the slots wrap: by the rule in reference_encoder.hpp, the 4-bit value 3
        // becomes (3 + 200) & 15 = 11, and the 8-bit value 100 becomes 300 & 255 = 44.
        for (const int shift : {0, 5, 200}) {
            SCOPED_TRACE(path.filename().string() + ", shift " + std::to_string(shift));
            // The depth the picture was made for: tiles and palette then agree.
            PictureResult read = read_file_picture(path);
            ASSERT_FALSE(read.error);
            const IndexedPicture& picture = std::get<IndexedPicture>(read.picture);
            // Fewer than 4 bits are widened to 4.
            EXPECT_EQ(picture.bits_per_pixel, stored_depth(path) == 8 ? 8U : 4U);
            const TileFormat format{picture.bits_per_pixel == 8 ? 8 : 4};
            const auto shift8 = static_cast<std::uint8_t>(shift);
            const EncodeResult encoded = encode_tiles(picture, format, shift8);
            ASSERT_FALSE(encoded.error);
            const PaletteTable palette = convert_palette(picture, shift, format.colors());
            const int width = picture.width;
            const int height = picture.height;
            // The decoding is bare RGB, three bytes a pixel, top row first. The size check keeps
            // the index below within it.
            ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * width * height));
            int mismatches = 0;
            for (int ty = 0; ty < height / 8; ++ty) {
                for (int tx = 0; tx < width / 8; ++tx) {
                    const TilePixels slots =
                        decode_tile(encoded.tiles.tile(ty * (width / 8) + tx), format);
                    for (int r = 0; r < 8; ++r) {
                        for (int c = 0; c < 8; ++c) {
                            // In a picture 16 wide, tile (1, 1), row 2, column 3 is pixel 10 * 16
                            // + 8 + 3 = 171, at byte 513.
                            const std::size_t at =
                                3 * static_cast<std::size_t>((8 * ty + r) * width + 8 * tx + c);
                            const std::uint16_t word =
                                palette.words[slots[static_cast<std::size_t>(8 * r + c)]];
                            // Counted and reported once per picture and shift, so a wrong shift
                            // does not print a line for every pixel.
                            if (word != snes_color(rgb[at], rgb[at + 1], rgb[at + 2])) ++mismatches;
                        }
                    }
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

}  // namespace
}  // namespace tessor
