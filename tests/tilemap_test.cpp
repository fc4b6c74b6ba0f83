/*
 * Tests the step from encoded tiles to a tile map by building each random picture's map twice:
 * plain_map works slowly on pixel blocks, real_map runs encode_tiles, the palette rows and
 * add_picture on a TileSet. Errors, tiles, entries and row counts must agree, and decoding the
 * tiles through the entries must give the pixels back. The remaining tests use small pictures with
 * known results for error positions, palette slots, shared tile sets, entry bits and screen
 * layout.
 */
#include "tilemap/tilemap.hpp"

#include "bmp_builder.hpp"
#include "palette/cell_rows.hpp"
#include "palette/kept_palette.hpp"
#include "tilemap/map_layout.hpp"
#include "tilemap/tile_mirror.hpp"
#include "tiles/reference_codec.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tessor {
namespace {

using testing::BmpRecipe;
using testing::picture_of;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The plain version: flips done on pixel blocks, the written tiles searched
// one by one, the screens laid out cell by cell.

TilePixels mirrored(const TilePixels& pixels, unsigned flip) {
    // Bit 0 of `flip` mirrors the columns, bit 1 the rows. With flip 1, column 2 is read from
    // column 5. The same flip applied twice gives the block back, which both the tile search and
    // the round trip rely on.
    TilePixels out{};
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            const std::size_t from_r = (flip & 2) != 0 ? 7 - r : r;
            const std::size_t from_c = (flip & 1) != 0 ? 7 - c : c;
            out[8 * r + c] = pixels[8 * from_r + from_c];
        }
    }
    return out;
}

Bytes encoded(const TilePixels& pixels, const TileFormat& format) {
    Bytes bytes(static_cast<std::size_t>(format.bytes_per_tile()));
    encode_tile(pixels, format, bytes);
    return bytes;
}

// 256-colour tiles keep the whole sum, the others the low bits of (p + shift) mod 16 or 256.
TilePixels shifted_values(const IndexedPicture& picture, const TileFormat& format, std::int32_t tx,
                          std::int32_t ty, std::uint8_t shift) {
    TilePixels values = tile_pixels(picture, tx, ty, shift);
    // A 4-bit picture wraps at 16 here: 15 + 2 is 17, kept as 1. Without the mask a 4-colour tile
    // would see 17 >> 2 = row 4 instead of row 0.
    if (picture.bits_per_pixel == 4 && format.planes < 8) {
        for (auto& value : values)
            value &= 0x0F;
    }
    return values;
}

// The plain result. When `error` is set the other fields are incomplete and are not to be
// compared.
struct PlainMap {
    std::vector<Bytes> tiles;
    std::vector<std::uint16_t> entries;
    std::int32_t palette_rows = 1;
    std::optional<MapError> error;
};

// Goes through the cells in reading order and stops at the first palette error. Within a cell,
// mixed rows are tested before a row that is too high. The tile count is tested only after the
// last cell, so a palette error anywhere comes before too_many_tiles.
PlainMap plain_map(const IndexedPicture& picture, const TileFormat& format,
                   const MapSettings& settings, std::uint8_t shift) {
    PlainMap map;
    const std::int32_t columns = picture.width / 8;
    const std::int32_t rows = columns == 0 ? 0 : picture.height / 8;
    // Entries in reading order; they are put into the order of the finished map at the end.
    std::vector<std::uint16_t> by_cell;
    std::int32_t highest = 0;
    for (std::int32_t ty = 0; ty < rows; ++ty) {
        for (std::int32_t tx = 0; tx < columns; ++tx) {
            const TilePixels values = shifted_values(picture, format, tx, ty, shift);
            std::vector<int> used;
            if (format.planes < 8) {
                for (const int value : values) {
                    // Pixels of colour 0 are left out because they fit any row. With 4 planes 0x21
                    // is row 2, colour 1, while 0x20 is transparent and names no row.
                    if (value % format.colors() != 0) used.push_back(value >> format.planes);
                }
            }
            std::sort(used.begin(), used.end());
            used.erase(std::unique(used.begin(), used.end()), used.end());
            if (used.size() > 1) {
                map.error = MapError{MapError::Kind::mixed_palette_rows, tx, ty};
                return map;
            }
            // A cell without visible pixels takes row 0, as does any cell of an 8-plane format,
            // where `used` stays empty.
            const int row = used.empty() ? 0 : used[0];
            // An entry has three bits for the row, so 7 is the last one. The error carries the
            // sum: row 6 with base 2 is reported as 8.
            if (row + settings.palette_base > 7) {
                map.error = MapError{MapError::Kind::palette_row_too_high, tx, ty,
                                     row + settings.palette_base};
                return map;
            }
            highest = std::max(highest, row);
            const Bytes tile = encoded(values, format);
            // The number the tile gets if no earlier one matches; it is then appended at just this
            // position.
            std::size_t index = map.tiles.size();
            unsigned flip = 0;
            bool found = false;
            // Mode 7 tiles are never mirrored: the hardware has no flip bits.
            const bool flips = settings.flips && !format.linear;
            if (settings.dedup) {
                // The flip is the outer loop, so an unflipped match with a late tile wins over a
                // flipped match with an early one. The real map has to choose alike, since entries
                // are compared bit for bit; symmetric tiles would show a difference.
                for (unsigned f = 0; f < (flips ? 4U : 1U) && !found; ++f) {
                    // The cell is mirrored, not the stored tile. If the mirrored cell equals a
                    // stored tile, showing that tile with the same flip gives the cell.
                    const Bytes image = encoded(mirrored(values, f), format);
                    for (std::size_t t = 0; t < map.tiles.size() && !found; ++t) {
                        if (map.tiles[t] == image) {
                            found = true;
                            index = t;
                            flip = f;
                        }
                    }
                }
            }
            if (!found) map.tiles.push_back(tile);
            if (format.linear) {
                // A Mode 7 entry is the tile number alone, one byte, with no row, priority or
                // flip.
                by_cell.push_back(static_cast<std::uint16_t>(
                    (static_cast<std::size_t>(settings.tile_base) + index) & 255));
                continue;
            }
            // The tile number takes bits 0 to 9, the row bits 10 to 12, priority bit 13, the
            // column flip bit 14 and the row flip bit 15. Tile 5 in row 2 with its columns flipped
            // is 0x4805. A number past 1023 wraps here, but the check after the loop then turns
            // the map into an error.
            by_cell.push_back(static_cast<std::uint16_t>(
                ((static_cast<std::size_t>(settings.tile_base) + index) & 1023) |
                static_cast<unsigned>(row + settings.palette_base) << 10 |
                (settings.priority ? 1U << 13 : 0U) | (flip & 1) << 14 | (flip >> 1) << 15));
        }
    }
    const auto tile_count = static_cast<std::int64_t>(map.tiles.size());
    const std::int32_t highest_number = format.linear ? 255 : 1023;
    // Compares the last number used. With base 1022, two tiles end at 1023 and pass, while three
    // end at 1024 and fail.
    if (settings.tile_base + tile_count - 1 > highest_number) {
        map.error = MapError{MapError::Kind::too_many_tiles,
                             0,
                             0,
                             0,
                             tile_count,
                             settings.tile_base,
                             highest_number};
        return map;
    }
    if (format.linear) {
        // The Mode 7 plane's rows of 128 entries.
        for (std::int32_t y = 0; y < rows; ++y) {
            // Cells to the right of the picture are entry 0. Rows are not padded, and a picture
            // wider than 128 tiles would be cut off.
            for (std::int32_t x = 0; x < 128; ++x)
                map.entries.push_back(
                    x < columns ? by_cell[static_cast<std::size_t>(y * columns + x)] : 0);
        }
    } else if (columns <= 32) {
        // Up to 32 columns the entries stay in reading order without padding.
        map.entries = by_cell;
    } else {
        // Wider maps are written screen by screen, each a full 32 by 32 entries. A map of 33 by 33
        // cells needs 2 by 2 screens, 4096 entries, and those outside the picture are 0.
        for (std::int32_t sy = 0; sy < (rows + 31) / 32; ++sy) {
            for (std::int32_t sx = 0; sx < (columns + 31) / 32; ++sx) {
                for (std::int32_t y = 32 * sy; y < 32 * sy + 32; ++y) {
                    for (std::int32_t x = 32 * sx; x < 32 * sx + 32; ++x) {
                        map.entries.push_back(
                            x < columns && y < rows
                                ? by_cell[static_cast<std::size_t>(y * columns + x)]
                                : 0);
                    }
                }
            }
        }
    }
    // Rows count from 0, so this is at least 1 even for an empty picture.
    map.palette_rows = highest + 1;
    return map;
}

// The map stage as a conversion runs it: rows from the palette stage, the
// cells into a tile set of their own.
struct RealMap {
    EncodedTiles tiles;
    TileMap map;
    std::int32_t palette_rows = 1;
    std::optional<MapError> error;
};

// Formats with 8 planes have no palette rows, so they pass an empty buffer on.
ByteBuffer rows_of(const IndexedPicture& picture, const TileFormat& format, std::uint8_t shift) {
    return format.planes < 8 ? cell_palette_rows(picture, format.colour_bits(), shift)
                             : ByteBuffer{};
}

RealMap real_map(const IndexedPicture& picture, const TileFormat& format,
                 const MapSettings& settings, std::uint8_t shift) {
    // The tiles are moved into add_picture below, so `cells` must not be read after that call.
    EncodeResult cells = encode_tiles(picture, format, shift);
    EXPECT_FALSE(cells.error);
    TileSet set(format,
                {settings.flips, settings.dedup, settings.tile_base, map_tile_limit(format)});
    // Kept in a variable because add_picture gets only a view of it.
    const ByteBuffer rows = rows_of(picture, format, shift);
    MapResult mapped = add_picture(set, std::move(cells.tiles), tile_grid(picture), rows.view(),
                                   {settings.palette_base, settings.priority});
    // The set is emptied last, after the picture has been added. Callers look at `error` before
    // they use the tiles or the map.
    return {set.take_tiles(), std::move(mapped.map), mapped.palette_rows, mapped.error};
}

Palette map_palette(const IndexedPicture& picture, const TileFormat& format, std::int32_t shift,
                    std::int32_t rows) {
    return kept_palette(picture, {format.colors(), shift, rows});
}

// Compares field by field with EXPECT, so one failure shows all the fields that differ.
void expect_same_error(const MapError& real, const MapError& plain) {
    EXPECT_EQ(real.kind, plain.kind);
    EXPECT_EQ(real.column, plain.column);
    EXPECT_EQ(real.row, plain.row);
    EXPECT_EQ(real.palette_row, plain.palette_row);
    EXPECT_EQ(real.tile_count, plain.tile_count);
    EXPECT_EQ(real.tile_base, plain.tile_base);
    EXPECT_EQ(real.highest_tile_number, plain.highest_tile_number);
}

// `below` must be positive, since 0 would divide by zero.
int pick(std::mt19937& random, int below) {
    return static_cast<int>(random() % static_cast<unsigned>(below));
}

// Both sides are widened before they are multiplied, so the product is not computed in 32 bits.
std::size_t pixel_count(const BmpRecipe& recipe) {
    return static_cast<std::size_t>(recipe.width) * static_cast<std::size_t>(recipe.height);
}

// ---------------------------------------------------------------------------
// Random pictures made of a few tiles, each placed mirrored and in a palette
// row at random; transparent pixels get random row bits, since they fit any row.

struct PictureShape {
    // Size in tiles, not pixels; both sides may be 0.
    std::int32_t columns;
    std::int32_t rows;
    std::uint16_t bits;
    bool top_down;
};

// Draws `distinct` source tiles, which must be at least 1, and places one in each cell with a
// random flip and row. Repeats and mirrored repeats are therefore common, which is what the tile
// search needs to be tried on.
IndexedPicture random_picture(const PictureShape& shape, const TileFormat& format,
                              std::uint8_t shift, std::mt19937& random, int distinct, bool spoil) {
    const int values = shape.bits == 8 ? 256 : 16;
    const int colours = format.planes >= 8 ? values : format.colors();
    // An 8-bit picture with 16 colours has 16 rows to choose from but is held to the 8 a map can
    // name. A 4-bit one has 4 rows of 4 colours, or a single row of 16.
    const int row_count = std::min(8, values / colours);
    std::vector<TilePixels> sources(static_cast<std::size_t>(distinct));
    for (auto& source : sources) {
        for (auto& pixel : source) {
            // Many transparent pixels, and a few symmetric tiles.
            pixel = random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(pick(random, colours));
        }
        if (random() % 4 == 0) source = mirrored(source, 0);
        // Copies the left half mirrored onto the right, so that column 4 equals column 3. Such a
        // tile matches itself both plain and flipped, which shows whether the real map prefers
        // flips in the same order as the plain one.
        if (random() % 5 == 0) {
            for (std::size_t r = 0; r < 8; ++r)
                for (std::size_t c = 4; c < 8; ++c)
                    source[8 * r + c] = source[8 * r + 7 - c];
        }
    }
    BmpRecipe recipe;
    recipe.width = 8 * shape.columns;
    recipe.height = 8 * shape.rows;
    recipe.bits_per_pixel = shape.bits;
    recipe.top_down = shape.top_down;
    recipe.pixels.assign(pixel_count(recipe), 0);
    for (std::int32_t ty = 0; ty < shape.rows; ++ty) {
        for (std::int32_t tx = 0; tx < shape.columns; ++tx) {
            const TilePixels tile =
                mirrored(sources[random() % sources.size()], static_cast<unsigned>(random() % 4));
            const int row = static_cast<int>(random() % static_cast<unsigned>(row_count));
            for (std::size_t i = 0; i < 64; ++i) {
                int value = tile[i] + row * colours;
                // Any multiple of `colours` is transparent: with 8 bits and 16 colours, one of
                // 0x00, 0x10 and so on up to 0xF0. This must not count as a second row.
                if (tile[i] == 0) value = pick(random, values / colours) * colours;
                const std::size_t x = 8 * static_cast<std::size_t>(tx) + i % 8;
                const std::size_t y = 8 * static_cast<std::size_t>(ty) + i / 8;
                // Takes the shift off in advance so that encoding brings the value back. Value 3
                // with shift 10 is stored as 249 in an 8-bit picture and as 9 in a 4-bit one; 249
                // + 10 wraps to 3, and 9 + 10 = 19 has 3 in its low four bits. Adding 256 keeps
                // the sum positive before the remainder is taken.
                recipe.pixels[y * static_cast<std::size_t>(recipe.width) + x] =
                    static_cast<std::uint8_t>((value - shift + 256) % values);
            }
        }
    }
    // An empty picture has no pixel to spoil, and the index would be taken modulo 0.
    if (spoil && !recipe.pixels.empty()) {
        // One pixel anywhere takes any value: often a second palette row.
        recipe.pixels[random() % recipe.pixels.size()] =
            static_cast<std::uint8_t>(random() % static_cast<unsigned>(values));
    }
    return picture_of(recipe);
}

// Decoding the written tiles through the entries gives back each pixel's
// palette slot: the shifted value of every visible pixel, 0 for transparent ones.
void expect_round_trip(const IndexedPicture& picture, const RealMap& result,
                       const MapSettings& settings, std::uint8_t shift, std::int32_t words) {
    const TileFormat& format = result.tiles.format;
    const MapLayout layout = map_layout(tile_grid(picture), format);
    for (std::int32_t ty = 0; ty < picture.height / 8; ++ty) {
        for (std::int32_t tx = 0; tx < picture.width / 8; ++tx) {
            // The layout says where a cell's entry is stored, which is not reading order once a
            // map has more than one screen.
            const std::uint16_t entry = result.map.entry(layout.position(tx, ty));
            // Entries hold numbers that include the base, while the tile set counts from 0. The
            // two assertions keep the index inside the tiles before one is decoded.
            const int index = (entry & 1023) - settings.tile_base;
            ASSERT_GE(index, 0);
            ASSERT_LT(index, result.tiles.count);
            EXPECT_EQ((entry >> 13) & 1, settings.priority ? 1 : 0);
            // Moves bit 14 to bit 0 and bit 15 to bit 1, the order `mirrored` takes.
            const unsigned flip = static_cast<unsigned>(((entry >> 14) & 1) | ((entry >> 15) << 1));
            const TilePixels shown = mirrored(decode_tile(result.tiles.tile(index), format), flip);
            const int row = ((entry >> 10) & 7) - settings.palette_base;
            const TilePixels values = shifted_values(picture, format, tx, ty, shift);
            for (std::size_t i = 0; i < 64; ++i) {
                const int colour_mask = format.colors() - 1;
                const int expected =
                    (values[i] & colour_mask) == 0 && format.planes < 8 ? 0 : values[i];
                // Colour 5 in row 2 of a 16-colour format is slot 2 * 16 + 5 = 37. Colour 0 is
                // slot 0 whatever the row, and with 8 planes the pixel is the slot itself.
                const int slot = shown[i] == 0 || format.planes >= 8
                                     ? shown[i]
                                     : row * format.colors() + shown[i];
                ASSERT_EQ(slot, expected) << "cell " << tx << "," << ty << " pixel " << i;
                // The palette holds only the rows the map reported, so this also catches a row
                // count that is too small.
                ASSERT_LT(slot, words);
            }
        }
    }
}

TEST(Tilemap, EqualsThePlainMapOnRandomPictures) {
    std::mt19937 random(1234);
    // Sizes on both sides of the 32 and 64 cell borders, where another screen begins, together
    // with a single tile and an empty picture.
    const PictureShape shapes[] = {
        {1, 1, 4, false},   {5, 3, 8, true},   {31, 2, 4, true},
        {32, 33, 8, false}, {33, 2, 8, false}, {63, 1, 4, false},
        {64, 31, 4, true},  {65, 33, 8, true}, {0, 0, 8, false},
    };
    // The loops make 9 * 4 * 6 = 216 cases. Counting the outcomes keeps the test from passing with
    // almost nothing but errors, or with hardly any.
    int maps = 0;
    int errors = 0;
    for (const PictureShape& shape : shapes) {
        for (const TileFormat format :
             {TileFormat{2}, TileFormat{4}, TileFormat{8}, TileFormat{8, true}}) {
            const int planes = format.planes;
            for (int round = 0; round < 6; ++round) {
                const auto shift = static_cast<std::uint8_t>(round == 0 ? 0 : random() % 256);
                MapSettings settings;
                settings.flips = round % 3 != 1;
                // Without dedup every cell is a tile, so the 32 by 33 shape needs 1056 of them and
                // runs past the last tile number.
                settings.dedup = round != 4;
                settings.priority = round % 2 == 1 && !format.linear;
                // Leaves 16 numbers for Mode 7 and 24 for the other formats, so that the tile
                // limit can be reached with few tiles.
                const std::int32_t high_base = format.linear ? 240 : 1000;
                settings.tile_base =
                    round == 5 ? high_base : static_cast<std::int32_t>(random() % 40);
                // A base of up to 2 lifts rows 6 and 7 past the last row an entry can name. With 8
                // planes there are no rows to move.
                settings.palette_base = planes == 8 ? 0 : static_cast<std::int32_t>(random() % 3);
                const IndexedPicture picture = random_picture(
                    shape, format, shift, random, static_cast<int>(1 + random() % 12), round == 3);
                SCOPED_TRACE(::testing::Message()
                             << shape.columns << "x" << shape.rows << " tiles, " << shape.bits
                             << "-bit, " << planes << (format.linear ? " linear" : " planes")
                             << ", shift " << int{shift} << ", round " << round);
                const PlainMap plain = plain_map(picture, format, settings, shift);
                const RealMap real = real_map(picture, format, settings, shift);
                // Both versions must agree on whether there is an error before either optional is
                // read.
                ASSERT_EQ(real.error.has_value(), plain.error.has_value());
                if (plain.error) {
                    expect_same_error(*real.error, *plain.error);
                    ++errors;
                    // A failed map has no tiles or entries to compare.
                    continue;
                }
                ++maps;
                ASSERT_EQ(real.tiles.count, std::ssize(plain.tiles));
                ASSERT_EQ(real.tiles.bytes.size,
                          plain.tiles.size() * static_cast<std::size_t>(format.bytes_per_tile()));
                for (std::size_t t = 0; t < plain.tiles.size(); ++t) {
                    const auto tile = real.tiles.tile(static_cast<std::int64_t>(t));
                    ASSERT_EQ(Bytes(tile.begin(), tile.end()), plain.tiles[t]) << "tile " << t;
                }
                // Counts the padding entries too, so a missing or extra screen shows up here
                // before the entries are indexed.
                ASSERT_EQ(real.map.count, std::ssize(plain.entries));
                for (std::size_t i = 0; i < plain.entries.size(); ++i)
                    ASSERT_EQ(real.map.entry(static_cast<std::int64_t>(i)), plain.entries[i])
                        << "entry " << i;
                EXPECT_EQ(real.palette_rows, plain.palette_rows);
                const Palette palette = map_palette(picture, format, shift, real.palette_rows);
                expect_round_trip(picture, real, settings, shift, palette.words);
            }
        }
    }
    // Both outcomes were reached often enough to mean something.
    EXPECT_GT(maps, 100);
    EXPECT_GT(errors, 10);
}

// ---------------------------------------------------------------------------

TEST(TileMirror, EqualsMirroringThePixelBlock) {
    // mirror_tile works on encoded bytes. The expected bytes come from the other way round: the
    // pixels are flipped first and then encoded.
    std::mt19937 random(99);
    for (const int planes : {2, 4, 8}) {
        const TileFormat format{planes};
        for (int round = 0; round < 50; ++round) {
            TilePixels pixels{};
            for (auto& pixel : pixels)
                pixel =
                    static_cast<std::uint8_t>(random() % static_cast<unsigned>(format.colors()));
            const Bytes tile = encoded(pixels, format);
            for (unsigned flip = 0; flip < 4; ++flip) {
                // A buffer of its own, so `tile` stays as it was for the next flip.
                Bytes out(tile.size());
                mirror_tile(tile, format, flip, out);
                EXPECT_EQ(out, encoded(mirrored(pixels, flip), format))
                    << planes << " planes, flip " << flip;
            }
        }
    }
}

// A picture of 8x8 cells given by one value each (the whole cell), with single
// pixels set afterwards, for the error positions.
struct CellPicture {
    std::int32_t columns = 1;
    std::int32_t rows = 1;
    std::uint16_t bits = 8;
    // In reading order; cells past the end of the list are filled with 0.
    std::vector<std::uint8_t> cells;  // a value for every pixel of the cell
    // Applied after the cells and therefore on top of them. Coordinates are in pixels of the whole
    // picture and must lie inside it.
    std::vector<std::tuple<int, int, std::uint8_t>> pixels = {};  // x, y, value
};

IndexedPicture cell_picture(const CellPicture& shape) {
    BmpRecipe recipe;
    recipe.width = 8 * shape.columns;
    recipe.height = 8 * shape.rows;
    recipe.bits_per_pixel = shape.bits;
    recipe.pixels.assign(pixel_count(recipe), 0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(recipe.height); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(recipe.width); ++x) {
            // Pixel (13, 10) of a picture 3 cells wide lies in cell 1 * 3 + 1 = 4.
            const std::size_t cell = y / 8 * static_cast<std::size_t>(shape.columns) + x / 8;
            recipe.pixels[y * static_cast<std::size_t>(recipe.width) + x] =
                cell < shape.cells.size() ? shape.cells[cell] : 0;
        }
    }
    for (const auto& [x, y, value] : shape.pixels)
        recipe.pixels[static_cast<std::size_t>(y * recipe.width + x)] = value;
    return picture_of(recipe);
}

// One row of the error table; the last field is the result expected from real_map.
struct ErrorCase {
    std::string label;
    CellPicture picture;
    int planes;
    std::uint8_t shift;
    std::int32_t palette_base;
    std::int32_t tile_base;
    std::optional<MapError> error;  // nullopt: the map builds
};

// Errors give the cell, not the pixel: pixel (13, 10) with value 0x21 puts row 2 among the row 1
// pixels of cell (1, 1). Rows follow the shifted value and the number of planes. 0x21 with 2
// planes is 33 >> 2 = row 8, too high without any base, and 0x0E + 1 = 15 is row 3 while 0 + 1
// stays in row 0, so that cell is mixed.
TEST(Tilemap, ReportsTheFirstFailingCellInReadingOrder) {
    using Kind = MapError::Kind;
    // 16-colour tiles unless said otherwise: value 0x12 is row 1 colour 2, 0x20 is transparent.
    const ErrorCase cases[] = {
        {"transparent pixels fit any row",
         {2, 1, 8, {0x12, 0x20}, {{1, 1, 0x70}}},
         4,
         0,
         0,
         0,
         std::nullopt},
        {"mixed rows",
         {3, 2, 8, {0x11, 0x11, 0x11, 0x11, 0x11}, {{13, 10, 0x21}}},
         4,
         0,
         0,
         0,
         MapError{Kind::mixed_palette_rows, 1, 1}},
        // The later cell in reading order is further left but one row down.
        {"first in reading order",
         {3,
          2,
          8,
          {0x11, 0x11, 0x11, 0x11, 0x11, 0x11},
          {{17, 0, 0x31}, {0, 8, 0x21}, {7, 15, 0x51}}},
         4,
         0,
         0,
         0,
         MapError{Kind::mixed_palette_rows, 2, 0}},
        {"row past 7 with the base",
         {2, 2, 8, {0x11, 0x11, 0x61}},
         4,
         0,
         2,
         0,
         MapError{Kind::palette_row_too_high, 0, 1, 8}},
        {"mixed before too high in one cell",
         {2, 1, 8, {0x01, 0x71}, {{9, 3, 0x11}}},
         4,
         0,
         1,
         0,
         MapError{Kind::mixed_palette_rows, 1, 0}},
        {"a too high cell before a mixed one",
         {2, 1, 8, {0x71, 0x01}, {{9, 3, 0x11}}},
         4,
         0,
         1,
         0,
         MapError{Kind::palette_row_too_high, 0, 0, 8}},
        // The shift moves 0x0F + 2 into row 1: mixed with the 0x01 + 2 pixels.
        {"rows of the shifted values",
         {1, 1, 8, {0x01}, {{4, 4, 0x0F}}},
         4,
         2,
         0,
         0,
         MapError{Kind::mixed_palette_rows, 0, 0}},
        {"4-colour rows",
         {2, 1, 8, {0x05, 0x06}, {{12, 2, 0x09}}},
         2,
         0,
         0,
         0,
         MapError{Kind::mixed_palette_rows, 1, 0}},
        {"4-colour row 8",
         {1, 1, 8, {0x21}},
         2,
         0,
         0,
         0,
         MapError{Kind::palette_row_too_high, 0, 0, 8}},
        // 15 + 2 is 1 modulo 16, in row 0 with the 0 + 2 pixels (modulo 256 it would be row 4).
        {"4-bit input: 4-colour rows modulo 16",
         {1, 1, 4, {0x0F}, {{0, 0, 0x00}}},
         2,
         2,
         0,
         0,
         std::nullopt},
        {"4-bit input: 4-colour rows",
         {1, 1, 4, {0x0E}, {{0, 0, 0x00}}},
         2,
         1,
         0,
         0,
         MapError{Kind::mixed_palette_rows, 0, 0}},
        {"256 colours have no rows", {1, 1, 8, {0x12}, {{0, 0, 0x75}}}, 8, 0, 0, 0, std::nullopt},
        {"tiles past 1023",
         {3, 1, 8, {0x01, 0x02, 0x03}},
         4,
         0,
         0,
         1022,
         MapError{Kind::too_many_tiles, 0, 0, 0, 3, 1022}},
        {"1023 is the last tile number", {2, 1, 8, {0x01, 0x02}}, 4, 0, 0, 1022, std::nullopt},
    };
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(row.label);
        MapSettings settings;
        settings.palette_base = row.palette_base;
        settings.tile_base = row.tile_base;
        const IndexedPicture picture = cell_picture(row.picture);
        const RealMap result = real_map(picture, TileFormat{row.planes}, settings, row.shift);
        // Stops this test if only one side has an error, since both optionals are read next.
        ASSERT_EQ(result.error.has_value(), row.error.has_value());
        if (row.error) expect_same_error(*result.error, *row.error);
    }
}

// Every palette error comes before the tile count, and the count is every
// tile the whole picture needs, not the ones up to the limit.
TEST(Tilemap, CountsEveryTileThePictureNeedsAfterThePaletteChecks) {
    BmpRecipe recipe;
    recipe.width = 8 * 40;
    recipe.height = 8 * 30;  // 1200 cells, each a tile of its own
    recipe.bits_per_pixel = 8;
    recipe.pixels.assign(pixel_count(recipe), 0);
    // Numbers up to 1199 need 11 bits.
    for (std::size_t cell = 0; cell < 1200; ++cell) {
        const std::size_t x = cell % 40 * 8;
        const std::size_t y = cell / 40 * 8;
        // Cell n: its number in binary, one pixel a bit, colour 1.
        for (std::size_t bit = 0; bit < 11; ++bit) {
            // Bits 0 to 6 go into the cell's top row and bits 7 to 10 into the row below, leaving
            // column 7 free. Cell 129 sets bits 0 and 7, so its first pixel is set in both rows.
            if ((cell >> bit & 1) != 0) recipe.pixels[(y + bit / 7) * 320 + x + bit % 7] = 1;
        }
        // The mark sits in the bottom right corner. A flip would move it to another corner, where
        // cells hold only 0 or 1, so no mirrored match is possible and 1200 tiles remain.
        recipe.pixels[(y + 7) * 320 + x + 7] = 2;  // no two cells mirror each other
    }
    MapSettings settings;
    settings.tile_base = 5;
    RealMap result = real_map(picture_of(recipe), TileFormat{4}, settings, 0);
    ASSERT_TRUE(result.error);
    // The count is all 1200 tiles, although numbers from base 5 run out after 1019 of them.
    expect_same_error(*result.error, {MapError::Kind::too_many_tiles, 0, 0, 0, 1200, 5});

    // Replaces the corner mark of the last cell. The rest of that cell stays in row 0, and the
    // tile count is still too high, so the result shows which error is reported first.
    recipe.pixels.back() = 0x31;  // the last cell now uses rows 0 and 3
    result = real_map(picture_of(recipe), TileFormat{4}, settings, 0);
    ASSERT_TRUE(result.error);
    expect_same_error(*result.error, {MapError::Kind::mixed_palette_rows, 39, 29});
}

TEST(MapPalette, HoldsTheRowsTheTilesUse) {
    BmpRecipe recipe;
    recipe.bits_per_pixel = 8;
    // The entry number is the red value, which lets a palette word be traced to its entry.
    for (int i = 0; i < 256; ++i)
        recipe.colors.push_back({static_cast<std::uint8_t>(i), 0, 0});
    const IndexedPicture eight = picture_of(recipe);
    recipe.bits_per_pixel = 4;
    recipe.colors.resize(16);
    const IndexedPicture four = picture_of(recipe);
    struct Case {
        // Points to `eight` or `four`, which outlive the table.
        const IndexedPicture* picture;
        int planes;
        std::int32_t shift;
        std::int32_t rows;
        // Rows times colours a row: 3 rows of 16 give 48 words, 5 rows of 4 give 20.
        std::int32_t words;
        std::vector<std::pair<std::size_t, int>> slots;  // slot, the entry whose colour is there
    };
    // The slot is the entry plus the shift, wrapped by the picture's depth. In the 8-plane case
    // entry 255 + 7 = 262 lands in slot 6; in the 4-bit case with shift 14, entry 15 gives 29,
    // which is slot 13.
    const Case cases[] = {
        {&eight, 4, 0, 3, 48, {{0, 0}, {47, 47}}},
        // 8-bit pictures wrap at 256: entry 250 + 10 lands in slot 4.
        {&eight, 4, 10, 2, 32, {{4, 250}, {10, 0}, {31, 21}}},
        {&eight, 2, 0, 5, 20, {{19, 19}}},
        {&four, 4, 3, 1, 16, {{3, 0}, {2, 15}}},
        // 4-bit pictures wrap at 16, whatever the tiles.
        {&four, 2, 14, 4, 16, {{14, 0}, {0, 2}, {13, 15}}},
        {&eight, 8, 7, 1, 256, {{7, 0}, {6, 255}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << row.planes << " planes, shift " << row.shift);
        const Palette palette =
            map_palette(*row.picture, TileFormat{row.planes}, row.shift, row.rows);
        EXPECT_EQ(palette.words, row.words);
        for (const auto& [slot, entry] : row.slots)
            EXPECT_EQ(palette.table.words[slot], snes_color(static_cast<std::uint8_t>(entry), 0, 0))
                << "slot " << slot;
    }
}

// Screens of a level: a second picture added to the same set reuses the
// tiles of the first, numbered as they were, and adds only its new ones.
TEST(TileSet, OutlivesOnePictureAndSharesItsTiles) {
    const TileFormat format{4};
    // Numbering starts at 100, so the base can be told apart from the position in the set.
    TileSet set(format, {true, true, 100, map_tile_limit(format)});
    // Adds to the one set captured by reference, so the order of the calls decides the numbers. It
    // returns a value, and fatal assertions need a void function, so the check inside is an
    // EXPECT.
    const auto add = [&set, &format](const CellPicture& cells) {
        const IndexedPicture picture = cell_picture(cells);
        EncodeResult encoded = encode_tiles(picture, format, 0);
        EXPECT_FALSE(encoded.error);
        const ByteBuffer rows = rows_of(picture, format, 0);
        return add_picture(set, std::move(encoded.tiles), tile_grid(picture), rows.view(), {});
    };
    // Cells of one colour each: 1, 2, 1.
    const MapResult first = add({3, 1, 8, {0x01, 0x02, 0x01}});
    ASSERT_FALSE(first.error);
    // Three cells but two tiles, as the third cell repeats the first.
    EXPECT_EQ(set.count(), 2);
    // 2 and 1 again, then a new 3.
    const MapResult second = add({3, 1, 8, {0x02, 0x01, 0x03}});
    ASSERT_FALSE(second.error);
    EXPECT_EQ(set.count(), 3);
    // Value 2 was the second tile of the first picture, so it keeps number 100 + 1.
    EXPECT_EQ(second.map.decoded(0).tile, 101U);
    EXPECT_EQ(second.map.decoded(1).tile, 100U);
    EXPECT_EQ(second.map.decoded(2).tile, 102U);
    // Taken only after the last picture has been added.
    const EncodedTiles tiles = set.take_tiles();
    EXPECT_EQ(tiles.count, 3);
    // Position 2 in the set is the tile that entries call 102: the base is part of the entries,
    // not of the storage.
    EXPECT_EQ(decode_tile(tiles.tile(2), format)[0], 3);
}

TEST(MapEntry, EncodesAndDecodesEveryField) {
    // The last case mixes the fields: 0x155 for the tile, 5 << 10 = 0x1400 for the row, 0x2000 for
    // priority and 0x8000 for the second flip add up to 0xB555.
    const std::pair<MapEntry, std::uint16_t> cases[] = {
        {{0, 0, false, false, false}, 0x0000},   {{1023, 0, false, false, false}, 0x03FF},
        {{0, 7, false, false, false}, 0x1C00},   {{0, 0, true, false, false}, 0x2000},
        {{0, 0, false, true, false}, 0x4000},    {{0, 0, false, false, true}, 0x8000},
        {{0x155, 5, true, false, true}, 0xB555},
    };
    for (const auto& [entry, bits] : cases) {
        EXPECT_EQ(entry.encode(), bits);
        EXPECT_EQ(MapEntry::decode(bits), entry);
    }
    // Decoding and encoding again must lose no bit. The step is odd, so the samples vary in the
    // low bits as well as the high ones, and the counter is wider than 16 bits so that it can
    // reach the end value.
    for (unsigned bits = 0; bits < 0x10000; bits += 7)
        EXPECT_EQ(MapEntry::decode(static_cast<std::uint16_t>(bits)).encode(), bits);
}

TEST(MapLayout, CutsWideMapsIntoCompleteScreens) {
    // At 32 columns nothing is padded: 3 rows give 96 entries, and the last cell is 2 * 32 + 31 =
    // 95.
    const MapLayout narrow{32, 3};
    EXPECT_EQ(narrow.entry_count(), 96);
    EXPECT_EQ(narrow.position(31, 2), 95);
    // Two screens side by side. The 28 rows are filled up to 32, which gives 2 * 1024 entries.
    const MapLayout background{64, 28};  // 512x224
    EXPECT_EQ(background.entry_count(), 2048);
    EXPECT_EQ(background.position(31, 0), 31);
    // Column 32 opens the second screen, so neighbouring cells 31 and 32 are far apart in the map.
    EXPECT_EQ(background.position(32, 0), 1024);
    EXPECT_EQ(background.position(0, 1), 32);
    EXPECT_EQ(background.position(63, 27), 1024 + 27 * 32 + 31);
    // One cell too many in both directions gives 2 by 2 screens. They are stored left to right and
    // then down, so cell (0, 32) begins the third and cell (32, 32) the fourth.
    const MapLayout tall{33, 33};
    EXPECT_EQ(tall.entry_count(), 4 * 1024);
    EXPECT_EQ(tall.position(0, 32), 2 * 1024);
    EXPECT_EQ(tall.position(32, 32), 3 * 1024);
}

}  // namespace
}  // namespace tessor
