// The scene stage called as the command line calls it, with pictures drawn
// in memory: what the console shows from the product's tiles, maps and
// colour memory, the registers, and the faults that name a picture.
#include "scene/scene_stage.hpp"

#include "scene/scene_file.hpp"
#include "tiles/reference_codec.hpp"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tessor {
namespace {

using Draw = std::function<Color(std::int32_t x, std::int32_t y)>;

ColorPicture picture_of(std::int32_t width, std::int32_t height, const Draw& draw) {
    ColorPicture picture{width, height,
                         allocate_bytes(static_cast<std::size_t>(4 * width * height))};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const Color c = draw(x, y);
            std::uint8_t* pixel = picture.row(y) + std::ptrdiff_t{4} * x;
            pixel[0] = c.red;
            pixel[1] = c.green;
            pixel[2] = c.blue;
            pixel[3] = ColorPicture::opaque;
        }
    }
    return picture;
}

constexpr Color black{0, 0, 0};
constexpr Color red{248, 0, 0};
constexpr Color magenta{248, 0, 248};

// A black outline (28 pixels) around red (36).
ColorPicture outlined() {
    return picture_of(8, 8, [](std::int32_t x, std::int32_t y) {
        return x == 0 || y == 0 || x == 7 || y == 7 ? black : red;
    });
}

Scene scene_of(const std::string& text) {
    SceneFileResult read = read_scene(text, "s.toml");
    EXPECT_TRUE(std::holds_alternative<Scene>(read)) << std::get<SceneFileError>(read).what;
    return std::get<Scene>(read);
}

SceneProduct product_of(const Scene& scene, std::span<const ColorPicture> pictures) {
    SceneResult result = convert_scene(scene, pictures);
    EXPECT_TRUE(std::holds_alternative<SceneProduct>(result));
    return std::move(std::get<SceneProduct>(result));
}

std::uint16_t cgram_word(const SceneProduct& product, std::size_t word) {
    return static_cast<std::uint16_t>(product.cgram[2 * word] | (product.cgram[2 * word + 1] << 8));
}

// How many pixels of a layer's first map cell show each colour word, as the
// console shows them (colour 0 counted as 0xFFFF: transparent).
std::map<std::uint16_t, int> layer_cell_colours(const SceneProduct& product, std::size_t layer) {
    const SceneLayerProduct& bg = product.layers[layer];
    const std::vector<std::uint8_t>& map = bg.maps.front().entries;
    const auto entry = static_cast<std::uint16_t>(map[0] | (map[1] << 8));
    const std::size_t colours =
        bg.tiles.size() / static_cast<std::size_t>(bg.tile_count) == 32 ? 16 : 4;
    const TileFormat format = tile_format_for(static_cast<std::int32_t>(colours), false);
    const auto tile = static_cast<std::size_t>(entry & 0x3FFU);
    const auto bytes = static_cast<std::size_t>(format.bytes_per_tile());
    const TilePixels pixels =
        decode_tile(std::span<const std::uint8_t>(bg.tiles).subspan(tile * bytes, bytes), format);
    const std::size_t row = (entry >> 10U) & 7U;
    // In mode 1, bg3's rows of 4 lie from word 0, bg1 and bg2's of 16 too.
    std::map<std::uint16_t, int> shown;
    for (const std::uint8_t value : pixels)
        ++shown[value == 0 ? std::uint16_t{0xFFFF} : cgram_word(product, row * colours + value)];
    return shown;
}

// The same for frame 0 of sheet 0, one 8x8 sprite.
std::map<std::uint16_t, int> sprite_colours(const SceneProduct& product) {
    const std::vector<std::uint8_t>& frame = product.sprites->sheets[0].tables.frames[0];
    EXPECT_EQ(frame[0], 1);
    const std::size_t tile = frame[3] | ((frame[4] & 1U) << 8U);
    const std::size_t row = (frame[4] >> 1U) & 7U;
    const TileFormat format = tile_format_for(16, false);
    const TilePixels pixels = decode_tile(
        std::span<const std::uint8_t>(product.sprites->tiles).subspan(tile * 32, 32), format);
    std::map<std::uint16_t, int> shown;
    for (const std::uint8_t value : pixels)
        ++shown[value == 0 ? std::uint16_t{0xFFFF} : cgram_word(product, 128 + row * 16 + value)];
    return shown;
}

TEST(SceneStage, TheBackdropOnlyFillsColourZero) {
    // Black outlines against a black backdrop stay black, on the layers and
    // on the sprites; the backdrop is CGRAM word 0.
    const Scene scene = scene_of(
        "backdrop = \"000000\"\n[bg1]\npictures = [\"a.png\"]\n[bg3]\npictures = [\"b.png\"]\n"
        "[sprites]\nsheets = [{ picture = \"c.png\", frame = \"8x8\" }]\n");
    std::vector<ColorPicture> pictures;
    for (int i = 0; i < 3; ++i)
        pictures.push_back(outlined());
    const SceneProduct product = product_of(scene, pictures);
    const std::map<std::uint16_t, int> expected = {{snes_color(black), 28}, {snes_color(red), 36}};
    EXPECT_EQ(layer_cell_colours(product, 0), expected);
    EXPECT_EQ(layer_cell_colours(product, 1), expected);
    EXPECT_EQ(sprite_colours(product), expected);
    EXPECT_EQ(cgram_word(product, 0), 0x0000);

    // Another backdrop: word 0 is its word, and the pictures show the same.
    const Scene blue = scene_of("backdrop = \"0000f8\"\n[bg1]\npictures = [\"a.png\"]\n");
    std::vector<ColorPicture> one;
    one.push_back(outlined());
    const SceneProduct shown = product_of(blue, one);
    EXPECT_EQ(cgram_word(shown, 0), snes_color(Color{0, 0, 248}));
    EXPECT_EQ(layer_cell_colours(shown, 0), expected);
}

TEST(SceneStage, EachLayerAndSheetHasItsOwnTransparentColour) {
    // bg1 and bg2 are packed together, but only bg1's magenta is colour 0;
    // the sheet's black is not drawn.
    const Scene scene = scene_of(
        "[bg1]\npictures = [\"a.png\"]\ntransparent = \"F800F8\"\n[bg2]\npictures = [\"b.png\"]\n"
        "[sprites]\nsheets = [{ picture = \"c.png\", frame = \"8x8\", transparent = \"000000\" "
        "}]\n");
    const Draw half = [](std::int32_t x, std::int32_t) { return x < 4 ? magenta : red; };
    std::vector<ColorPicture> pictures;
    pictures.push_back(picture_of(8, 8, half));
    pictures.push_back(picture_of(8, 8, half));
    pictures.push_back(outlined());
    const SceneProduct product = product_of(scene, pictures);
    EXPECT_EQ(layer_cell_colours(product, 0),
              (std::map<std::uint16_t, int>{{0xFFFF, 32}, {snes_color(red), 32}}));
    EXPECT_EQ(layer_cell_colours(product, 1),
              (std::map<std::uint16_t, int>{{snes_color(magenta), 32}, {snes_color(red), 32}}));
    EXPECT_EQ(sprite_colours(product),
              (std::map<std::uint16_t, int>{{0xFFFF, 28}, {snes_color(red), 36}}));
}

struct PriorityCase {
    std::string text;
    std::uint8_t bgmode;
};

TEST(SceneStage, Bg3OfPriorityTilesInModeOneComesToTheFront) {
    const PriorityCase cases[] = {
        {"[bg1]\npictures = [\"a.png\"]\n[bg3]\npictures = [\"b.png\"]\npriority = true\n", 0x09},
        {"[bg1]\npictures = [\"a.png\"]\n[bg3]\npictures = [\"b.png\"]\n", 0x01},
        {"[bg1]\npictures = [\"a.png\"]\npriority = true\n[bg3]\npictures = [\"b.png\"]\n", 0x01},
        // Mode 0 has no such bit: bg3's priority tiles stay in their place.
        {"mode = 0\n[bg1]\npictures = [\"a.png\"]\n[bg3]\npictures = [\"b.png\"]\n"
         "priority = true\n",
         0x00},
    };
    for (const PriorityCase& row : cases) {
        std::vector<ColorPicture> pictures;
        pictures.push_back(outlined());
        pictures.push_back(outlined());
        const SceneProduct product = product_of(scene_of(row.text), pictures);
        EXPECT_EQ(product.registers.bgmode, row.bgmode) << row.text;
        // The registers written say the same.
        EXPECT_EQ(register_pairs(product.registers)[1], row.bgmode) << row.text;
    }
}

// Everything the plan places holds its bytes in video memory, and the
// registers point at it.
TEST(SceneStage, VideoMemoryHoldsWhatThePlanPlaces) {
    const Scene scene = scene_of(
        "[bg1]\npictures = [\"a.png\", \"b.png\"]\n[bg2]\npictures = [\"c.png\"]\n"
        "[sprites]\nsheets = [{ picture = \"d.png\", frame = \"16x16\" }]\n");
    std::vector<ColorPicture> pictures;
    pictures.push_back(picture_of(264, 16, [](std::int32_t x, std::int32_t y) {
        return x % 8 == 0 || y % 8 == 0 ? black : red;
    }));
    pictures.push_back(outlined());
    pictures.push_back(outlined());
    pictures.push_back(
        picture_of(16, 16, [](std::int32_t x, std::int32_t) { return x < 8 ? red : black; }));
    const SceneProduct product = product_of(scene, pictures);
    ASSERT_EQ(product.vram.size(), 65536U);
    ASSERT_EQ(product.cgram.size(), 512U);
    ASSERT_EQ(product.layers.size(), 2U);
    for (const SceneLayerProduct& layer : product.layers) {
        const auto at = static_cast<std::ptrdiff_t>(layer.tiles_at);
        EXPECT_TRUE(std::equal(layer.tiles.begin(), layer.tiles.end(), product.vram.begin() + at));
        const std::vector<std::uint8_t>& map = layer.maps.front().entries;
        EXPECT_TRUE(std::equal(map.begin(), map.end(),
                               product.vram.begin() + static_cast<std::ptrdiff_t>(layer.map_at)));
        EXPECT_EQ(tile_base_bytes(product.registers, layer.layer), layer.tiles_at);
        EXPECT_EQ(map_base_bytes(product.registers.bgsc[static_cast<std::size_t>(layer.layer - 1)]),
                  layer.map_at);
    }
    // 264 pixels wide: two screens side by side, each picture's map as the slot reads it.
    EXPECT_EQ(product.layers[0].map_slot_bytes, 4096);
    EXPECT_EQ(product.layers[0].maps[0].entries.size(), 4096U);
    EXPECT_EQ(product.layers[0].maps[1].stem, "b");
    EXPECT_EQ(product.layers[0].maps[1].entries.size(), 64U);
    ASSERT_TRUE(product.sprites);
    EXPECT_EQ(sprite_base_bytes(product.registers.obsel), product.sprites->tiles_at);
    EXPECT_TRUE(
        std::equal(product.sprites->tiles.begin(), product.sprites->tiles.end(),
                   product.vram.begin() + static_cast<std::ptrdiff_t>(product.sprites->tiles_at)));
    EXPECT_EQ(product.registers.tm, 0x13);
}

struct FaultCase {
    std::string text;
    SceneFault::Kind kind;
    std::size_t picture;  // among all of the scene's pictures, for a picture's own fault
};

TEST(SceneStage, FaultsNameThePictureInTheScenesOrder) {
    // 24 colours in one tile: too many for a row of either layer (a sheet's
    // busy picture is cut into frames it cannot hold instead).
    const Draw busy = [](std::int32_t x, std::int32_t y) {
        return Color{static_cast<std::uint8_t>(8 * (x + 8 * (y % 3))), 0, 0};
    };
    const FaultCase cases[] = {
        {"[bg1]\npictures = [\"a.png\", \"b.png\"]\n[bg2]\npictures = [\"busy.png\"]\n",
         SceneFault::Kind::picture, 2},
        {"[bg1]\npictures = [\"a.png\", \"b.png\"]\n[bg2]\npictures = [\"c.png\"]\n"
         "[sprites]\nsheets = [{ picture = \"a.png\", frame = \"8x8\" },\n"
         "          { picture = \"busy.png\", frame = \"16x8\" }]\n",
         SceneFault::Kind::picture, 4},
        {"[bg3]\npictures = [\"a.png\", \"b.png\", \"busy.png\"]\n", SceneFault::Kind::picture, 2},
    };
    for (const FaultCase& row : cases) {
        const Scene scene = scene_of(row.text);
        std::vector<ColorPicture> pictures;
        for (const ScenePicture* picture : scene_pictures(scene))
            pictures.push_back(picture->stem == "busy" ? picture_of(8, 8, busy) : outlined());
        const SceneResult result = convert_scene(scene, pictures);
        ASSERT_TRUE(std::holds_alternative<SceneFault>(result)) << row.text;
        const SceneFault& fault = std::get<SceneFault>(result);
        EXPECT_EQ(fault.kind, row.kind) << row.text;
        EXPECT_EQ(fault.picture, row.picture) << row.text;
        // One picture short: the stage reads no picture it was not given.
        const SceneResult short_one = convert_scene(
            scene, std::span<const ColorPicture>(pictures).first(pictures.size() - 1));
        ASSERT_TRUE(std::holds_alternative<SceneFault>(short_one));
        EXPECT_EQ(std::get<SceneFault>(short_one).kind, SceneFault::Kind::picture_count);
    }
}

}  // namespace
}  // namespace tessor

namespace tessor {
namespace {

TEST(SceneStage, TransfersPastSixteenBitOffsetsAreRefused) {
    // 896 cells, each its own block tile; at every frame every other block
    // tile changes (the cells of one parity step a counter pixel), so each
    // record holds 255 transfers: 40 frames of 1787 bytes are past 65535.
    constexpr int frames = 40;
    const std::array<Color, 4> counter = {Color{0, 248, 0}, Color{0, 0, 248}, Color{248, 248, 0},
                                          Color{0, 248, 248}};
    const auto frame_of = [&counter](int f) {
        return picture_of(256, 224, [f, &counter](std::int32_t x, std::int32_t y) {
            const std::int32_t cell = (y / 8) * 32 + x / 8;
            const std::int32_t at = (y % 8) * 8 + x % 8;
            if (at == 63) return counter[static_cast<std::size_t>((f + cell % 2) / 2 % 4)];
            return at < 10 && ((cell >> at) & 1) != 0 ? red : black;
        });
    };
    std::string names;
    std::vector<ColorPicture> pictures;
    pictures.push_back(frame_of(0));
    for (int f = 0; f < frames; ++f) {
        names += (f == 0 ? "\"f" : ", \"f") + std::to_string(f) + ".png\"";
        pictures.push_back(frame_of(f));
    }
    const Scene scene = scene_of("[bg1]\npictures = [\"f0.png\"]\nframes = [" + names + "]\n");
    const SceneResult result = convert_scene(scene, pictures);
    ASSERT_TRUE(std::holds_alternative<SceneFault>(result));
    const SceneFault& fault = std::get<SceneFault>(result);
    EXPECT_EQ(fault.kind, SceneFault::Kind::dma_table);
    EXPECT_EQ(fault.tiles, 2 + 2 * frames + frames * (1 + 255 * 7 + 1));

    // Half the frames fit, and each record is joined down to 255 transfers.
    pictures.resize(1 + frames / 2);
    std::string half;
    for (int f = 0; f < frames / 2; ++f)
        half += (f == 0 ? "\"f" : ", \"f") + std::to_string(f) + ".png\"";
    const SceneProduct product =
        product_of(scene_of("[bg1]\npictures = [\"f0.png\"]\nframes = [" + half + "]\n"), pictures);
    ASSERT_TRUE(product.layers[0].animation.has_value());
    EXPECT_EQ(product.layers[0].animation->block_tiles, 896);
    const auto& records = product.layers[0].animation->transfers;
    // Back from frame 19 to frame 0 every tile differs: one transfer of the whole block.
    ASSERT_EQ(records.front().size(), 1U);
    EXPECT_EQ(records.front().front().length, 896 * 32);
    for (std::size_t f = 1; f < records.size(); ++f)
        EXPECT_EQ(records[f].size(), 255U) << "frame " << f;
}

}  // namespace
}  // namespace tessor
