// BMP files as third-party encoders write them, checked against what a
// third-party decoder sees in them (see fixtures/real/make_real_fixtures.py).
#include "bmp/bmp_loader.hpp"
#include "bmp/input_file.hpp"
#include "bmp/palette.hpp"
#include "bmp_builder.hpp"
#include "tiles/tile_converter.hpp"
#include "tiles/tile_layout.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessor {
namespace {

namespace fs = std::filesystem;

const fs::path real_files = fs::path(TESSOR_SOURCE_DIR) / "tests" / "fixtures" / "real";

struct Converted {
    BmpImage image;
    PaletteTable palette;
    TileBuffer tiles;
};

Converted convert(const fs::path& path, const ConvertSettings& settings) {
    OpenResult opened = open_input(path.string());
    EXPECT_FALSE(opened.error);
    LoadResult loaded = load_bmp(std::move(opened.file), settings);
    EXPECT_FALSE(loaded.error) << path;
    Converted out;
    out.image = std::move(loaded.image);
    convert_palette(out.image, settings, out.palette);
    out.tiles.bytes = allocate_bytes(static_cast<std::size_t>(
        tile_buffer_size(out.image.width, out.image.height, settings.color_count)));
    convert_all_tiles(out.image, settings, out.tiles);
    return out;
}

// Reads pixel (x, y) back out of the planar tiles: the slot it points at.
int tile_index_at(const TileBuffer& tiles, int width, int color_count, int x, int y) {
    const int planes = color_count == 256 ? 8 : 4;
    const auto tile = static_cast<std::size_t>((y / 8) * (width / 8) + x / 8);
    const std::uint8_t* bytes =
        tiles.bytes.data.get() + tile * static_cast<std::size_t>(4 * planes * 2);
    int index = 0;
    for (int plane = 0; plane < planes; ++plane) {
        const std::uint8_t row_byte = bytes[(plane / 2) * 16 + (y % 8) * 2 + plane % 2];
        index |= ((row_byte >> (7 - x % 8)) & 1) << plane;
    }
    return index;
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
            ConvertSettings settings;
            settings.color_shift = shift;
            OpenResult probe = open_input(bmp_path.string());
            settings.color_count =
                load_bmp(std::move(probe.file), settings).image.bits_per_pixel == 8 ? 256 : 16;
            const Converted converted = convert(bmp_path, settings);
            const int width = converted.image.width;
            const int height = converted.image.height;
            ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * width * height));
            int mismatches = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::size_t at = 3 * static_cast<std::size_t>(y * width + x);
                    const int slot =
                        tile_index_at(converted.tiles, width, settings.color_count, x, y);
                    if (converted.palette.words[static_cast<std::size_t>(slot)] !=
                        snes_color(rgb[at], rgb[at + 1], rgb[at + 2])) {
                        ++mismatches;
                    }
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(RealFiles, RefusesRunLengthCompression) {
    OpenResult opened = open_input((real_files / "rle8-imagemagick.bmp").string());
    ASSERT_FALSE(opened.error);
    EXPECT_EQ(load_bmp(std::move(opened.file), ConvertSettings{}).error, LoadError::unsupported);
}

}  // namespace
}  // namespace tessor
