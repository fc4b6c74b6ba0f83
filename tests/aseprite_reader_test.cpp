// The Aseprite reader's record: every frame drawn, the frames' durations and
// the tags, from files this test writes field by field.
#include "aseprite/aseprite_reader.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    out.push_back(static_cast<std::uint8_t>((value >> 8U) & 0xFFU));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFFU);
    put16(out, value >> 16U);
}

void put_text(Bytes& out, const std::string& text) {
    put16(out, static_cast<unsigned>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

Bytes chunk(unsigned type, const Bytes& data) {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(6 + data.size()));
    put16(out, type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes layer(const std::string& name, unsigned opacity = 255) {
    Bytes data;
    put16(data, 1);  // visible
    put16(data, 0);  // image layer
    put16(data, 0);  // child level
    put32(data, 0);  // default size
    put16(data, 0);  // normal blend
    data.push_back(static_cast<std::uint8_t>(opacity));
    data.insert(data.end(), 3, 0);
    put_text(data, name);
    return chunk(0x2004, data);
}

Bytes cel_head(unsigned layer_index, int x, int y, unsigned opacity, unsigned type) {
    Bytes data;
    put16(data, layer_index);
    put16(data, static_cast<unsigned>(x) & 0xFFFFU);
    put16(data, static_cast<unsigned>(y) & 0xFFFFU);
    data.push_back(static_cast<std::uint8_t>(opacity));
    put16(data, type);
    data.insert(data.end(), 7, 0);  // z-index 0, reserved
    return data;
}

// A compressed cel of one RGBA colour.
Bytes solid_cel(unsigned layer_index, int x, int y, unsigned width, unsigned height,
                std::array<std::uint8_t, 4> colour, unsigned opacity = 255) {
    Bytes data = cel_head(layer_index, x, y, opacity, 2);
    put16(data, width);
    put16(data, height);
    Bytes pixels;
    for (unsigned i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    Bytes packed(size);
    EXPECT_EQ(compress(packed.data(), &size, pixels.data(), static_cast<uLong>(pixels.size())),
              Z_OK);
    data.insert(data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return chunk(0x2005, data);
}

Bytes linked_cel(unsigned layer_index, unsigned frame) {
    Bytes data = cel_head(layer_index, 0, 0, 255, 1);
    put16(data, frame);
    return chunk(0x2005, data);
}

Bytes tags(const std::vector<std::tuple<std::string, unsigned, unsigned>>& ranges) {
    Bytes data;
    put16(data, static_cast<unsigned>(ranges.size()));
    data.insert(data.end(), 8, 0);
    for (const auto& [name, from, to] : ranges) {
        put16(data, from);
        put16(data, to);
        data.insert(data.end(), 1 + 2 + 6 + 3 + 1, 0);
        put_text(data, name);
    }
    return chunk(0x2018, data);
}

Bytes frame(const std::vector<Bytes>& chunks, unsigned duration) {
    Bytes body;
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    put32(out, static_cast<std::uint32_t>(16 + body.size()));
    put16(out, 0xF1FA);
    put16(out, static_cast<unsigned>(chunks.size()));
    put16(out, duration);
    put16(out, 0);
    put32(out, static_cast<std::uint32_t>(chunks.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes sprite(unsigned width, unsigned height, const std::vector<Bytes>& frames, unsigned speed) {
    Bytes body;
    for (const Bytes& f : frames)
        body.insert(body.end(), f.begin(), f.end());
    Bytes out;
    put32(out, static_cast<std::uint32_t>(128 + body.size()));
    put16(out, 0xA5E0);
    put16(out, static_cast<unsigned>(frames.size()));
    put16(out, width);
    put16(out, height);
    put16(out, 32);
    put32(out, 1);  // layer opacity is valid
    put16(out, speed);
    out.resize(128, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::array<std::uint8_t, 4> pixel(const std::optional<Picture>& picture, std::int64_t x,
                                  std::int64_t y) {
    const auto& colours = std::get<ColorPicture>(picture.value());
    const std::uint8_t* p = colours.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Three frames: the first blends a cel over another, the second links to the
// first's upper cel alone, the third draws a cel of its own.
Bytes walk_file() {
    return sprite(
        8, 8,
        {frame({layer("back"), layer("top", 255), tags({{"walk", 0, 1}, {"jump", 2, 2}}),
                solid_cel(0, 0, 0, 8, 8, {96, 190, 49, 200}),
                solid_cel(1, 2, 3, 20, 20, {110, 159, 67, 200}, 77)},
               100),
         frame({linked_cel(1, 0)}, 0), frame({solid_cel(0, -4, -4, 8, 8, {1, 2, 3, 255})}, 250)},
        40);
}

TEST(AsepriteReader, EveryFrameIsDrawnWithItsDurationAndTheTagsAreKept) {
    const Bytes file = walk_file();
    const AsepriteResult read = read_aseprite(file, 1000, true);
    ASSERT_FALSE(read.error);
    const auto& frames = read.sprite.frames;
    ASSERT_EQ(frames.size(), 3U);
    // A frame that gives no duration takes the header's speed, as old files do.
    EXPECT_EQ(frames[0].duration_ms, 100);
    EXPECT_EQ(frames[1].duration_ms, 40);
    EXPECT_EQ(frames[2].duration_ms, 250);

    using Pixel = std::array<std::uint8_t, 4>;
    // Where the cels overlap: Sa = 200 * 77 / 255 = 60 and Ra = 60 + 200 - 47 = 213,
    // red 96 + 14 * 60 / 213 = 99 (truncated), green 190 - 31 * 60 / 213 = 182, blue 54.
    EXPECT_EQ(pixel(frames[0].picture, 2, 3), (Pixel{99, 182, 54, 255}));
    EXPECT_EQ(pixel(frames[0].picture, 1, 3), (Pixel{96, 190, 49, 255}));
    // The linked cel shows the first frame's upper cel over nothing: alpha 60 is clear.
    EXPECT_EQ(pixel(frames[1].picture, 2, 3), (Pixel{110, 159, 67, 0}));
    EXPECT_EQ(pixel(frames[1].picture, 1, 2)[3], 0);
    EXPECT_EQ(pixel(frames[2].picture, 3, 3), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(pixel(frames[2].picture, 4, 3)[3], 0);

    ASSERT_EQ(read.sprite.tags.size(), 2U);
    EXPECT_EQ(read.sprite.tags[0].name, "walk");
    EXPECT_EQ(read.sprite.tags[0].from, 0);
    EXPECT_EQ(read.sprite.tags[0].to, 1);
    EXPECT_EQ(read.sprite.tags[1].name, "jump");
    EXPECT_EQ(read.sprite.tags[1].from, 2);
    EXPECT_EQ(read.sprite.tags[1].to, 2);
}

TEST(AsepriteReader, ThePictureAloneDrawsTheFirstFrameAndBoundsEveryFrameTogether) {
    const Bytes file = walk_file();
    const AsepriteResult first = read_aseprite(file, 1, false);
    ASSERT_FALSE(first.error);
    ASSERT_EQ(first.sprite.frames.size(), 3U);
    ASSERT_TRUE(first.sprite.frames[0].picture);
    EXPECT_EQ(std::get<ColorPicture>(*first.sprite.frames[0].picture).width, 8);
    EXPECT_FALSE(first.sprite.frames[1].picture);
    EXPECT_FALSE(first.sprite.frames[2].picture);
    EXPECT_EQ(first.sprite.frames[2].duration_ms, 250);
    // Three frames of one tile each are more than two tiles.
    EXPECT_EQ(read_aseprite(file, 2, true).error, PictureError::bad_size);
}

TEST(AsepriteReader, ACelOfTheLargestSizeIsInflatedARowAtATime) {
    // 65535 x 65535 pixels claimed by a stream of a few bytes: refused as
    // short, with memory for one row, never for what the cel declares.
    Bytes data = cel_head(0, 0, 0, 255, 2);
    put16(data, 0xFFFF);
    put16(data, 0xFFFF);
    const Bytes pixels(64, 7);
    uLongf size = compressBound(64);
    Bytes packed(size);
    ASSERT_EQ(compress(packed.data(), &size, pixels.data(), 64), Z_OK);
    data.insert(data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    const Bytes file = sprite(8, 8, {frame({layer("a"), chunk(0x2005, data)}, 100)}, 100);
    const AsepriteResult read = read_aseprite(file, 1000, false);
    EXPECT_EQ(read.error, PictureError::editor_file);
    EXPECT_EQ(read.problem.kind, FileProblem::Kind::zlib_short);
    EXPECT_EQ(read.problem.value, 65535);
}

}  // namespace
}  // namespace tessor
