#include "output/png_writer.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <random>
#include <vector>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

RgbPicture random_picture(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    RgbPicture picture{width, height, allocate_bytes(static_cast<std::size_t>(3 * width * height))};
    std::mt19937 random(seed);
    // Few colours in runs, as pixel art has, and noise, as photographs have.
    for (std::size_t i = 0; i < picture.pixels.size; ++i) {
        picture.pixels.data[i] =
            static_cast<std::uint8_t>(i < picture.pixels.size / 2 ? (i / 24) % 3 * 100 : random());
    }
    return picture;
}

struct Decoded {
    bool ok = false;
    png_uint_32 format = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    Bytes pixels;
};

Decoded decode_with_libpng(const Bytes& file) {
    Decoded decoded;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return decoded;
    decoded.format = image.format;
    decoded.width = image.width;
    decoded.height = image.height;
    image.format = PNG_FORMAT_RGB;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    decoded.ok = png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) != 0;
    return decoded;
}

TEST(PngWriter, WritesRgbThatLibpngReadsBackPixelForPixel) {
    struct Size {
        std::int32_t width;
        std::int32_t height;
    };
    for (const Size size : {Size{1, 1}, Size{8, 8}, Size{37, 5}, Size{256, 224}, Size{2048, 16}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const RgbPicture picture = random_picture(size.width, size.height, 9);
        Bytes file;
        ASSERT_TRUE(render_png(picture, [&file](std::span<const std::uint8_t> bytes) {
            file.insert(file.end(), bytes.begin(), bytes.end());
            return true;
        }));
        const Decoded decoded = decode_with_libpng(file);
        ASSERT_TRUE(decoded.ok);
        // 8-bit colour, no alpha, no palette.
        EXPECT_EQ(decoded.format, PNG_FORMAT_RGB);
        EXPECT_EQ(decoded.width, static_cast<png_uint_32>(size.width));
        EXPECT_EQ(decoded.height, static_cast<png_uint_32>(size.height));
        EXPECT_EQ(decoded.pixels,
                  Bytes(picture.pixels.view().begin(), picture.pixels.view().end()));
    }
}

TEST(PngWriter, FailsWhenTheSinkFailsAtAnyWrite) {
    const RgbPicture picture = random_picture(600, 600, 4);
    std::size_t writes = 0;
    ASSERT_TRUE(render_png(picture, [&writes](std::span<const std::uint8_t>) {
        ++writes;
        return true;
    }));
    ASSERT_GT(writes, 3U);
    for (const std::size_t failing : {std::size_t{0}, std::size_t{1}, writes / 2, writes - 1}) {
        std::size_t calls = 0;
        bool called_after_failure = false;
        EXPECT_FALSE(render_png(picture,
                                [&](std::span<const std::uint8_t>) {
                                    if (calls > failing) called_after_failure = true;
                                    return calls++ != failing;
                                }))
            << "failing write " << failing;
        EXPECT_FALSE(called_after_failure);
    }
}

TEST(PngWriter, RefusesAPictureWithoutPixels) {
    const auto sink = [](std::span<const std::uint8_t>) { return true; };
    EXPECT_FALSE(render_png(RgbPicture{0, 8, {}}, sink));
    EXPECT_FALSE(render_png(RgbPicture{8, 0, {}}, sink));
}

}  // namespace
}  // namespace tessor
