/*
 * Checks the way back from encoded tiles, palette and map entries to an indexed picture, and from
 * that picture to a PNG and back. The helpers build the input bytes, with pixels drawn from a
 * fixed seed so that a test can produce the expected values again. A DecodeJob gathers the inputs,
 * and decode answers with an error or with a picture and notes on what would not convert back
 * alike. The map is handed over as a view, so the vector behind it must live until decode returns.
 * The map shape is also tested by itself, by turning cell positions into entries and back.
 */
#include "decode/decode.hpp"

#include "app/read_picture.hpp"
#include "decode/map_shape.hpp"
#include "output/indexed_png_writer.hpp"
#include "tiles/reference_codec.hpp"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace tessor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The low byte comes first: 0x4801 becomes 01 48.
Bytes little_endian(const std::vector<std::uint16_t>& words) {
    Bytes bytes;
    for (const std::uint16_t word : words) {
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

// The buffer gets its full size first because encode_tile fills the bytes it is given.
Bytes encoded(const TilePixels& pixels, const TileFormat& format) {
    Bytes tile(static_cast<std::size_t>(format.bytes_per_tile()));
    encode_tile(pixels, format, tile);
    return tile;
}

// The same seed gives the same tile on every platform, since the standard fixes the output of
// mt19937 and the values are reduced by a plain remainder, not a distribution. `colours` must be
// above 0; the values run from 0 to colours - 1.
TilePixels random_values(std::uint32_t seed, int colours) {
    std::mt19937 random(seed);
    TilePixels pixels{};
    for (auto& pixel : pixels)
        pixel = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours));
    return pixels;
}

std::uint8_t pixel(const IndexedPicture& picture, std::int32_t x, std::int32_t y) {
    return picture.row(y)[x];
}

TEST(Decode, EachCellShowsItsTileMirroredInItsPaletteRow) {
    const TileFormat format = tile_format_for(4, false);
    const TilePixels first = random_values(1, 4);
    const TilePixels second = random_values(2, 4);
    Bytes tiles = encoded(first, format);
    const Bytes more = encoded(second, format);
    tiles.insert(tiles.end(), more.begin(), more.end());
    // Twelve words make three palette rows of four colours. Each word has its top five colour bits
    // set and its index in the lowest five, so entry 5 is 0x7C05: 5 in the first channel and 31,
    // widened to 255, in the last.
    std::vector<std::uint16_t> words(12);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(0x7C00 | i);
    const Bytes palette = little_endian(words);
    // Tile 1 mirrored left to right in row 2, then tile 0 as it is in row 1.
    const Bytes map = little_endian({0x4000 | 0x0800 | 1, 0x0400});
    // Two entries at a map width of 2 make one row of cells, hence a picture of 16x8. In the first
    // entry 0x4000 is the mirror flag, 0x0800 is row 2 shifted left by 10, and 1 is the tile,
    // together 0x4801.
    DecodeJob job;
    job.tiles = tiles;
    job.palette = palette;
    job.map = std::span<const std::uint8_t>(map);
    job.format = format;
    job.map_width = 2;

    const DecodeResult decoded = decode(job);
    ASSERT_FALSE(decoded.error);
    const IndexedPicture& picture = decoded.picture;
    ASSERT_EQ(picture.width, 16);
    ASSERT_EQ(picture.height, 8);
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            const auto at = static_cast<std::size_t>(8 * y + x);
            const auto mirrored = static_cast<std::size_t>(8 * y + 7 - x);
            // A decoded index is the palette row times four plus the tile's own value: row 2 adds
            // 8 and row 1 adds 4. With the mirror, x = 0 shows column 7 of the tile.
            EXPECT_EQ(pixel(picture, x, y), 8 + second[mirrored]) << x << "," << y;
            EXPECT_EQ(pixel(picture, 8 + x, y), 4 + first[at]) << x << "," << y;
        }
    }
    ASSERT_EQ(picture.colors.size(), 12U);
    EXPECT_EQ(picture.colors[5], (Color{41, 0, 255}));  // 5-bit 5 widened: (5 << 3) | (5 >> 2)
    // Tile 1 first shows mirrored: converted back, it would be the mirror image.
    ASSERT_FALSE(decoded.notes.empty());
    EXPECT_EQ(decoded.notes[0].kind, RoundTripNote::Kind::tiles_differ);
}

TEST(Decode, TilesFillRowsOfSixteenAndSheetsWholeBands) {
    const TileFormat format = tile_format_for(16, false);
    Bytes tiles;
    // Seventeen tiles are one more than a row of sixteen holds, so a second row has to start.
    for (std::uint32_t t = 0; t < 17; ++t) {
        const Bytes tile = encoded(random_values(t, 16), format);
        tiles.insert(tiles.end(), tile.begin(), tile.end());
    }
    const Bytes palette = little_endian(std::vector<std::uint16_t>(16, 0x1234));
    DecodeJob job;
    job.tiles = tiles;
    job.palette = palette;
    job.format = format;
    struct Case {
        std::int32_t sprite_size;
        std::int32_t height;
    };
    // Without a sprite size the height is two tile rows, 16 pixels. With one it grows to the next
    // whole band: 32 for sprites of 32, 64 for sprites of 64.
    for (const Case& c : {Case{0, 16}, Case{32, 32}, Case{64, 64}}) {
        job.sprite_size = c.sprite_size;
        const DecodeResult decoded = decode(job);
        ASSERT_FALSE(decoded.error);
        EXPECT_EQ(decoded.picture.width, 128);
        EXPECT_EQ(decoded.picture.height, c.height) << c.sprite_size;
        EXPECT_TRUE(decoded.notes.empty());
        // Tile 16 starts the second row; the rest of it is blank.
        const TilePixels last = random_values(16, 16);
        EXPECT_EQ(pixel(decoded.picture, 3, 9), last[8 + 3]);
        for (std::int32_t x = 8; x < 128; ++x)
            ASSERT_EQ(pixel(decoded.picture, x, 12), 0) << x;
    }
}

TEST(Decode, RefusesFilesThatAreNotWholeOrEntriesPastThem) {
    const TileFormat format = tile_format_for(16, false);
    // A 16-colour tile takes 32 bytes, so this is tiles 0 and 1, and the 33 bytes used below are
    // one tile and a stray byte.
    const Bytes two_tiles(64, 0x11);
    const Bytes one_row = little_endian(std::vector<std::uint16_t>(16, 0));
    struct Case {
        const char* what;
        Bytes tiles;
        Bytes palette;
        std::optional<Bytes> map;
        std::int32_t tile_base;
        DecodeError::Kind kind;
        // For a map error, `entry` is the index of the offending entry, `named` the tile or row it
        // asks for, and `first` to `last` the range that exists. With two tiles and a base of 2
        // the range is 2 to 3, so in the map {3, 0} entry 1 fails by naming tile 0. Errors about a
        // file's size leave all four at 0.
        std::int64_t entry;
        std::int32_t named;
        std::int32_t first;
        std::int32_t last;
    };
    const std::vector<Case> cases = {
        {"no tiles", {}, one_row, std::nullopt, 0, DecodeError::Kind::tile_bytes, 0, 0, 0, 0},
        {"a cut tile", Bytes(33), one_row, std::nullopt, 0, DecodeError::Kind::tile_bytes, 0, 0, 0,
         0},
        {"an odd palette", two_tiles, Bytes(3), std::nullopt, 0, DecodeError::Kind::palette_bytes,
         0, 0, 0, 0},
        {"257 colours", two_tiles, Bytes(514), std::nullopt, 0, DecodeError::Kind::palette_bytes, 0,
         0, 0, 0},
        {"a cut entry", two_tiles, one_row, Bytes(3), 0, DecodeError::Kind::map_bytes, 0, 0, 0, 0},
        {"a tile past the file", two_tiles, one_row, little_endian({1, 2}), 0,
         DecodeError::Kind::tile_outside, 1, 2, 0, 1},
        {"a tile below the base", two_tiles, one_row, little_endian({3, 0}), 2,
         DecodeError::Kind::tile_outside, 1, 0, 2, 3},
        {"a row past the palette", two_tiles, one_row, little_endian({0x0400, 0}), 0,
         DecodeError::Kind::row_outside, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        DecodeJob job;
        job.tiles = c.tiles;
        job.palette = c.palette;
        // The view is taken on the case's own bytes, which outlive the call; without a map the
        // job's field stays unset.
        if (c.map) job.map = std::span<const std::uint8_t>(*c.map);
        job.format = format;
        job.map_width = 2;
        job.map_settings.tile_base = c.tile_base;
        const DecodeResult decoded = decode(job);
        ASSERT_TRUE(decoded.error) << c.what;
        EXPECT_EQ(decoded.error->kind, c.kind) << c.what;
        EXPECT_EQ(decoded.error->entry, c.entry) << c.what;
        EXPECT_EQ(decoded.error->named, c.named) << c.what;
        EXPECT_EQ(decoded.error->first, c.first) << c.what;
        EXPECT_EQ(decoded.error->last, c.last) << c.what;
    }
}

TEST(MapShape, EntriesStandWhereTheMapStageWritesThem) {
    const TileFormat background = tile_format_for(16, false);
    // 40 cells across: two screens a row, the second one 8 cells of picture.
    const MapShapeResult screens = map_shape(2 * 2 * 1024, background, 40);
    ASSERT_TRUE(screens.shape);
    const MapShape& shape = *screens.shape;
    EXPECT_EQ(shape.layout.rows, 32);
    for (std::int32_t row : {0, 5, 31}) {
        // These columns sit at the seams: the last of the first screen, the first of the second,
        // and the last of the picture. Going from cell to position and back must return the same
        // cell.
        for (std::int32_t column : {0, 31, 32, 39}) {
            const auto cell = shape.cell_of(shape.layout.position(column, row));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->column, column);
            EXPECT_EQ(cell->row, row);
        }
    }
    // Positions count entries, not bytes: the first screen takes 1024, so 1024 + 8 is eight cells
    // into the second one.
    EXPECT_FALSE(shape.cell_of(1024 + 8));                    // column 40: past the picture
    EXPECT_FALSE(map_shape(2 * 1024, background, 40).shape);  // half a row of screens
    // A refused size still reports how many bytes one whole row of screens takes: two screens of
    // 1024 entries at two bytes each, 4096.
    EXPECT_EQ(map_shape(2 * 1024, background, 40).row_bytes, 2 * 2 * 1024);

    // Here an entry is one byte and a map row is 128 entries whatever the picture's width, so 3 *
    // 128 bytes are three rows. Position 128 + 4 is row 1, column 4, the last column of a picture
    // five cells wide.
    const MapShapeResult mode7 = map_shape(3 * 128, tile_format_for(256, true), 5);
    ASSERT_TRUE(mode7.shape);
    EXPECT_EQ(mode7.shape->layout.rows, 3);
    EXPECT_EQ(mode7.shape->cell_of(128 + 4)->column, 4);
    EXPECT_EQ(mode7.shape->cell_of(128 + 4)->row, 1);
    EXPECT_FALSE(mode7.shape->cell_of(128 + 5));
}

TEST(IndexedPng, ReadsBackAsTheSameIndicesAndColours) {
    IndexedPicture picture;
    picture.width = 24;
    picture.height = 16;
    picture.bits_per_pixel = 8;
    picture.storage = allocate_bytes(24 * 16);
    std::mt19937 random(7);
    // Indices stay below 200 because the colour table filled in below has 200 entries.
    for (std::size_t i = 0; i < picture.storage.size; ++i)
        picture.storage.data[i] = static_cast<std::uint8_t>(random() % 200);
    // The picture is assembled by hand, so its row access must be set up too: top row first, with
    // 24 bytes from one row to the next and no padding.
    picture.top_row = picture.storage.data.get();
    picture.row_step = 24;
    for (int i = 0; i < 200; ++i) {
        picture.colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                  static_cast<std::uint8_t>(i * 7)});
    }
    Bytes file;
    // The sink collects the file piece by piece and returns true to report each piece as written.
    ASSERT_TRUE(render_indexed_png(picture, [&file](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
        return true;
    }));
    ByteBuffer bytes = allocate_bytes(file.size());
    std::copy(file.begin(), file.end(), bytes.data.get());
    const PictureResult read = read_picture(std::move(bytes), 1 << 20);
    ASSERT_FALSE(read.error);
    // Null if the reader produced another kind of picture. The pointer looks into `read`, which
    // must stay in place while it is used.
    const auto* back = std::get_if<IndexedPicture>(&read.picture);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->width, 24);
    ASSERT_EQ(back->height, 16);
    ASSERT_EQ(back->bits_per_pixel, 8U);
    EXPECT_EQ(back->colors, picture.colors);
    // Compared through row(), since the picture read back may lay out its rows in memory
    // differently.
    for (std::int32_t y = 0; y < 16; ++y) {
        for (std::int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(back->row(y)[x], picture.row(y)[x]) << x << "," << y;
    }
    // A table of no colours, or of more than 256, makes no palette PNG.
    picture.colors.resize(257);
    // This sink accepts everything, so the refusal can only come from the writer itself.
    EXPECT_FALSE(render_indexed_png(picture, [](std::span<const std::uint8_t>) { return true; }));
}

}  // namespace
}  // namespace tessor
