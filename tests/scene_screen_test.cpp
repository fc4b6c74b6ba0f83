/*
 * Builds small scenes by hand in 64 KB of video memory and checks single pixels of the picture
 * render_screen returns. A test writes tiles, map entries, sprites and registers into a Machine,
 * rendered() turns that into a 256x224 picture, and shown() maps a pixel back to the colour memory
 * index it came from. Because each index starts with a colour of its own, an expected value is
 * simply the start of a palette row plus the tile's colour number. The case tables take a fresh
 * Machine for each case, since tiles drawn into one add up. The planned scene takes its memory and
 * registers from plan_vram and video_memory instead, to check that those agree with the renderer.
 */
#include "core/picture.hpp"
#include "scene/ppu_registers.hpp"
#include "scene/ppu_screen.hpp"
#include "scene/video_memory.hpp"
#include "scene/vram_plan.hpp"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessor {
namespace {

// Every colour memory word differs, so a screen pixel tells which word it shows.
std::uint16_t word_of_index(std::int32_t index) {
    // The largest word is 255 * 37 + 5 = 9440, so all 256 fit in the 15 bits that widened() reads
    // and no two indexes share a colour.
    return static_cast<std::uint16_t>(index * 37 + 5);
}

// Video memory, colour memory and registers filled by hand.
struct Machine {
    // Zeroed memory matters to the tests: a map cell nobody wrote names tile 0, and a tile nobody
    // drew is colour 0 throughout, so both let the backdrop through.
    std::vector<std::uint8_t> vram = std::vector<std::uint8_t>(65536);
    std::vector<std::uint8_t> cgram = std::vector<std::uint8_t>(512);
    ScreenRegisters regs;
    std::vector<OamEntry> oam;
    std::array<LayerScroll, 4> scroll{};

    // Gives each index its own word up front, which shown() relies on to turn a colour back into
    // an index.
    Machine() {
        for (std::int32_t index = 0; index < 256; ++index)
            set_color(index, word_of_index(index));
    }

    // Stores the word low byte first, two bytes to an index. shown() compares with word_of_index
    // and not with this memory, so an index changed here can no longer be looked up by it.
    void set_color(std::int32_t index, std::uint16_t word) {
        cgram[static_cast<std::size_t>(2 * index)] = static_cast<std::uint8_t>(word & 0xFF);
        cgram[static_cast<std::size_t>(2 * index + 1)] = static_cast<std::uint8_t>(word >> 8);
    }

    // A planar tile: rows of plane pairs, the pairs 16 bytes apart.
    void put_tile(std::int64_t byte_address, std::int32_t bits,
                  const std::function<std::int32_t(std::int32_t, std::int32_t)>& pixel) {
        for (std::int32_t py = 0; py < 8; ++py) {
            for (std::int32_t px = 0; px < 8; ++px) {
                const std::int32_t color = pixel(px, py);
                for (std::int32_t plane = 0; plane < bits; ++plane) {
                    const auto at = static_cast<std::size_t>(byte_address + 16 * (plane / 2) +
                                                             2 * py + plane % 2);
                    // Bits are only set, not cleared, so drawing over an earlier tile merges the
                    // two. The leftmost pixel is the top bit of its byte.
                    if (((color >> plane) & 1) != 0) {
                        vram[at] = static_cast<std::uint8_t>(vram[at] | (0x80U >> px));
                    }
                }
            }
        }
    }

    // A map is made of 32x32 screens of 2048 bytes each, stored one after the other, with 64 bytes
    // to a row and the entry's low byte first. Screen 1, row 1, column 2 is at 2048 + 64 + 4 =
    // 2116 from the map's start.
    void put_entry(std::int64_t map_byte, std::int32_t screen, std::int32_t column,
                   std::int32_t row, std::uint16_t entry) {
        const auto at = static_cast<std::size_t>(map_byte + 2048 * screen + 64 * row + 2 * column);
        vram[at] = static_cast<std::uint8_t>(entry & 0xFF);
        vram[at + 1] = static_cast<std::uint8_t>(entry >> 8);
    }

    [[nodiscard]] ScreenResult render() const {
        return render_screen({vram, cgram, regs, oam, scroll, {}});
    }
};

// Packs a map entry: tile in bits 0-9, palette row in bits 10-12, then priority, H flip and V
// flip. Nothing is masked, so a tile above 0x3FF or a row above 7 would spill into the next field.
// Tile 0x201 in row 7 gives 0x1E01.
std::uint16_t entry(std::int32_t tile, std::int32_t row, bool priority = false, bool h = false,
                    bool v = false) {
    return static_cast<std::uint16_t>(tile | (row << 10) | (priority ? 0x2000 : 0) |
                                      (h ? 0x4000 : 0) | (v ? 0x8000 : 0));
}

// Red is in the low five bits, then green, then blue. Repeating the top three bits at the bottom
// makes 31 reach 255 while 0 stays 0; 16 becomes 128 + 4 = 132.
Color widened(std::uint16_t word) {
    const auto widen = [](unsigned c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); };
    return {widen(word & 31U), widen((word >> 5) & 31U), widen((word >> 10) & 31U)};
}

// The colour memory index a screen pixel shows, or -1 for a colour no word gives.
std::int32_t shown(const RgbPicture& screen, std::int32_t x, std::int32_t y) {
    const std::uint8_t* pixel = screen.row(y) + 3 * x;
    const Color color{pixel[0], pixel[1], pixel[2]};
    // Searches the original words, so the result is exact as long as the colour shown was not
    // replaced with set_color.
    for (std::int32_t index = 0; index < 256; ++index) {
        if (widened(word_of_index(index)) == color) return index;
    }
    return -1;
}

// Renders and checks what holds for each drawable scene. It returns a value, so it cannot use
// ASSERT; a failed expectation is recorded and the test goes on with the picture it got.
RgbPicture rendered(const Machine& machine) {
    ScreenResult result = machine.render();
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.picture.width, 256);
    EXPECT_EQ(result.picture.height, 224);
    return std::move(result.picture);
}

// A tile whose every pixel differs from its mirror images, never colour 0.
std::int32_t pattern(std::int32_t tile, std::int32_t px, std::int32_t py, std::int32_t colours) {
    // The result lies between 1 and colours - 1, so a pixel of this tile cannot be mistaken for a
    // see-through one. Tile 1 at px 2, py 3 with 16 colours gives 1 + (5 + 2 + 9) % 15 = 2.
    return 1 + (tile * 5 + px + 3 * py) % (colours - 1);
}

// One layer in one mode, with the palette row its map entries ask for. first_index is worked out
// by hand so the test does not repeat the renderer's sum: in mode 0 each layer has 32 colours of
// its own, so bg2's row 3 starts at 32 + 3 * 4 = 44.
struct LayerCase {
    std::int32_t mode;
    std::int32_t layer;
    std::int32_t row;
    std::int32_t first_index;  // of that palette row
};

// Draws one tile four times, once for each pair of flips, on a single enabled layer, and checks
// all 64 pixels of each copy against the tile's own pattern.
TEST(Screen, LayerTilesRowsAndFlips) {
    const LayerCase cases[] = {
        {1, 1, 7, 112}, {1, 2, 2, 32}, {1, 3, 5, 20}, {0, 1, 1, 4},
        {0, 2, 3, 44},  {0, 3, 7, 92}, {0, 4, 0, 96},
    };
    constexpr std::int32_t tile = 0x201;  // all ten bits count
    for (const LayerCase& row : cases) {
        const std::string what =
            "mode " + std::to_string(row.mode) + " bg" + std::to_string(row.layer);
        // Mode 1 gives bg1 and bg2 four bits a pixel and bg3 two; in mode 0 all four layers have
        // two. The depth sets both the tile's size, 8 * bits bytes, and the length of a palette
        // row.
        const std::int32_t bits = row.mode == 1 && row.layer < 3 ? 4 : 2;
        const std::int32_t colours = 1 << bits;
        Machine machine;
        machine.regs.bgmode = static_cast<std::uint8_t>(row.mode);
        machine.regs.tm = static_cast<std::uint8_t>(1U << (row.layer - 1));
        machine.regs.bg12nba = 0x11;  // every layer's tiles at 0x2000,
        machine.regs.bg34nba = 0x11;
        machine.regs.bgsc = {0x3C, 0x3C, 0x3C, 0x3C};  // its map at 0x7800
        // At four bits the tile starts at 0x2000 + 0x201 * 32 = 0x6020, at two bits at 0x4010.
        // Both end below the map at 0x7800, and tile 0 at 0x2000 stays blank for the cells left
        // unwritten.
        machine.put_tile(
            0x2000 + std::int64_t{tile} * 8 * bits, bits,
            [&](std::int32_t px, std::int32_t py) { return pattern(tile, px, py, colours); });
        for (std::int32_t flip = 0; flip < 4; ++flip) {
            machine.put_entry(0x7800, 0, flip, 2,
                              entry(tile, row.row, false, (flip & 1) != 0, (flip & 2) != 0));
        }
        const RgbPicture screen = rendered(machine);
        for (std::int32_t flip = 0; flip < 4; ++flip) {
            for (std::int32_t py = 0; py < 8; ++py) {
                for (std::int32_t px = 0; px < 8; ++px) {
                    // A flipped tile shows at px what the plain one has at 7 - px, and the same
                    // goes for lines.
                    const std::int32_t from_x = (flip & 1) != 0 ? 7 - px : px;
                    const std::int32_t from_y = (flip & 2) != 0 ? 7 - py : py;
                    ASSERT_EQ(shown(screen, 8 * flip + px, 16 + py),
                              row.first_index + pattern(tile, from_x, from_y, colours))
                        << what << " flip " << flip << " at " << px << "," << py;
                }
            }
        }
        // Cells the map leaves 0 show tile 0, all colour 0 here: the backdrop.
        EXPECT_EQ(shown(screen, 40, 16), 0) << what;
        EXPECT_EQ(shown(screen, 0, 0), 0) << what;
    }
}

// Puts a checkerboard on bg1 over a solid tile on bg2. bg1 covers two cells and bg2 only the
// first, so bg1's holes show bg2 in the first cell and the backdrop in the second.
TEST(Screen, ColourZeroShowsWhatIsBehind) {
    Machine machine;
    machine.regs.bgmode = 1;
    machine.regs.bg12nba = 0x10;                   // bg1 tiles at 0x0000, bg2 at 0x2000
    machine.regs.bgsc = {0x20, 0x24, 0x00, 0x00};  // maps at 0x4000 and 0x4800
    machine.put_tile(0x0020, 4, [](std::int32_t px, std::int32_t py) { return (px + py) % 2; });
    machine.put_tile(0x2020, 4, [](std::int32_t, std::int32_t) { return 2; });
    machine.put_entry(0x4000, 0, 0, 0, entry(1, 3, true));  // in front of bg2
    machine.put_entry(0x4000, 0, 1, 0, entry(1, 3, true));
    machine.put_entry(0x4800, 0, 0, 0, entry(1, 1));
    // Index 0 no longer holds its own word, so shown() would give -1 for the backdrop; its colour
    // is compared directly below.
    machine.set_color(0, 0x7C1F);  // the backdrop: magenta

    machine.regs.tm = 0x03;
    RgbPicture screen = rendered(machine);
    EXPECT_EQ(shown(screen, 1, 0), 48 + 1);  // bg1
    EXPECT_EQ(shown(screen, 0, 0), 16 + 2);  // bg1's colour 0: bg2 behind it
    EXPECT_EQ(shown(screen, 9, 0), 48 + 1);
    // Pixel 8 is the left edge of the second cell, where the checkerboard is colour 0 and bg2's
    // map entry is still 0, naming its blank tile 0.
    const std::uint8_t* backdrop = screen.row(0) + 3 * 8;  // neither layer: the backdrop
    EXPECT_EQ((Color{backdrop[0], backdrop[1], backdrop[2]}), (Color{255, 0, 255}));

    machine.regs.tm = 0x02;  // bg1 off: only what TM enables is drawn
    screen = rendered(machine);
    EXPECT_EQ(shown(screen, 1, 0), 16 + 2);
}

// With no layer or sprite set up, the whole screen is the backdrop, so one pixel is enough to see
// how a word is widened. Its three parts take a different value each, so swapped channels would
// show.
TEST(Screen, ColourWordsWidenToEightBits) {
    Machine machine;
    machine.set_color(0, static_cast<std::uint16_t>(31 | (16 << 5) | (1 << 10)));
    const RgbPicture screen = rendered(machine);
    // Three bytes to a pixel: byte 300 is the red of pixel 100.
    EXPECT_EQ(screen.row(100)[300], 255);
    EXPECT_EQ(screen.row(100)[301], 132);
    EXPECT_EQ(screen.row(100)[302], 8);
}

// Sources at one pixel, each with a colour of its own: bgN row 1 (mode 1:
// bgN row N), sprites row 0.
struct Source {
    std::int32_t layer;  // 0: a sprite
    std::int32_t priority;
};

// Adds one source that covers pixel 3,3 with colour 1. BGMODE, the tile bases and the map bases
// must be set before the call, since the addresses are read back from those registers. It can be
// called again for another layer: TM bits are added to those already set.
void place(Machine& machine, const Source& source) {
    const std::int32_t mode = machine.regs.bgmode & 7;
    if (source.layer == 0) {
        machine.regs.obsel = 3;  // sprite tiles at 0xc000
        machine.put_tile(0xC000, 4, [](std::int32_t, std::int32_t) { return 1; });
        // The priority goes in bits 4 and 5 of the attributes. Bits 1-3 stay 0, which is palette
        // row 0 of the sprite colours.
        machine.oam.push_back({0, 0, 0, static_cast<std::uint8_t>(source.priority << 4), false});
        machine.regs.tm = static_cast<std::uint8_t>(machine.regs.tm | 0x10);
        return;
    }
    const std::int32_t bits = layer_bits_per_pixel(mode, source.layer);
    const std::int64_t tiles = tile_base_bytes(machine.regs, source.layer);
    const std::int64_t map =
        map_base_bytes(machine.regs.bgsc[static_cast<std::size_t>(source.layer - 1)]);
    // Draws tile 1 and not tile 0, because the untouched cells of the map all show tile 0 and
    // would otherwise fill the screen.
    machine.put_tile(tiles + 8 * bits, bits, [](std::int32_t, std::int32_t) { return 1; });
    machine.put_entry(map, 0, 0, 0, entry(1, mode == 1 ? source.layer : 1, source.priority == 1));
    machine.regs.tm = static_cast<std::uint8_t>(machine.regs.tm | (1U << (source.layer - 1)));
}

// Mirrors the rows place() chooses. Mode 1 gives 17, 33 and 13 for bg1 to bg3, mode 0 gives 5, 37,
// 69 and 101 for bg1 to bg4, and a sprite is 129, so no two sources in a mode can be confused.
std::int32_t index_of(std::int32_t mode, const Source& source) {
    if (source.layer == 0) return 128 + 1;
    if (mode == 0) return 32 * (source.layer - 1) + 4 + 1;
    return (source.layer == 3 ? 4 : 16) * source.layer + 1;
}

std::string name_of(const Source& source) {
    return (source.layer == 0 ? std::string("OBJ") : "BG" + std::to_string(source.layer) + "p") +
           std::to_string(source.priority);
}

struct OrderCase {
    std::uint8_t bgmode;
    std::vector<Source> front_to_back;
};

// Checks a whole order through its pairs: for any two sources from different layers, the one
// listed earlier must be the one seen. The ten sources of a mode 1 list make 45 pairs, of which 9
// share a layer, leaving 36 scenes.
TEST(Screen, LayersAndSpritesInTheModesOrder) {
    const OrderCase cases[] = {
        {1, {{0, 3}, {1, 1}, {2, 1}, {0, 2}, {1, 0}, {2, 0}, {0, 1}, {3, 1}, {0, 0}, {3, 0}}},
        {0,
         {{0, 3},
          {1, 1},
          {2, 1},
          {0, 2},
          {1, 0},
          {2, 0},
          {0, 1},
          {3, 1},
          {4, 1},
          {0, 0},
          {3, 0},
          {4, 0}}},
        // BG3's priority bit in BGMODE puts its priority-1 tiles in front.
        {0x09, {{3, 1}, {0, 3}, {1, 1}, {2, 1}, {0, 2}, {1, 0}, {2, 0}, {0, 1}, {0, 0}, {3, 0}}},
    };
    for (const OrderCase& row : cases) {
        const std::vector<Source>& order = row.front_to_back;
        for (std::size_t front = 0; front < order.size(); ++front) {
            for (std::size_t back = front + 1; back < order.size(); ++back) {
                // A layer has one map entry at a pixel, so its two priorities cannot meet there;
                // sprites among themselves go by index, not by priority.
                if (order[front].layer == order[back].layer) continue;  // one source, one pixel
                Machine machine;
                machine.regs.bgmode = row.bgmode;
                machine.regs.bg12nba = 0x10;  // bgN tiles at 0x2000 * (N - 1)
                machine.regs.bg34nba = 0x32;
                machine.regs.bgsc = {0x20, 0x24, 0x28, 0x2C};  // maps from 0x8000 up
                // The source behind is placed first, but that order has no bearing on the result:
                // a pair here has at most one sprite, and each layer has its own tiles and map.
                place(machine, order[back]);
                place(machine, order[front]);
                const RgbPicture screen = rendered(machine);
                // BGMODE 0x09 is mode 1 with bit 3 set, so the mode is masked out before the index
                // is worked out.
                EXPECT_EQ(shown(screen, 3, 3), index_of(row.bgmode & 7, order[front]))
                    << "BGMODE " << int{row.bgmode} << ": " << name_of(order[front])
                    << " in front of " << name_of(order[back]);
            }
        }
    }
}

struct MapCase {
    MapSize size;
    std::uint16_t horizontal;
    std::uint16_t vertical;
    std::int32_t screen;  // of 32x32 entries, that the top left shows
};

// Marks each 32x32 screen of a map with its own palette rows and scrolls by whole screens, so the
// colour at the corner names the screen shown. Scrolling past a map's size must wrap: 512 on a map
// 64 entries wide is back at screen 0.
TEST(Screen, MapsOfSeveralScreens) {
    const MapCase cases[] = {
        {MapSize::map_32x32, 0, 0x3FF, 0}, {MapSize::map_32x32, 256, 255, 0},
        {MapSize::map_64x32, 0, 0x3FF, 0}, {MapSize::map_64x32, 256, 0x3FF, 1},
        {MapSize::map_64x32, 512, 255, 0}, {MapSize::map_32x64, 256, 0x3FF, 0},
        {MapSize::map_32x64, 0, 255, 1},   {MapSize::map_64x64, 256, 0x3FF, 1},
        {MapSize::map_64x64, 0, 255, 2},   {MapSize::map_64x64, 256, 255, 3},
    };
    for (const MapCase& row : cases) {
        Machine machine;
        machine.regs.bgmode = 1;
        machine.regs.tm = 0x01;
        // The size is in the low two bits of BGSC; the bits above them put the map at 0x4000.
        machine.regs.bgsc[0] =
            static_cast<std::uint8_t>(0x20 | static_cast<std::uint8_t>(row.size));
        machine.scroll[0] = {row.horizontal, row.vertical};
        machine.put_tile(0x0020, 4, [](std::int32_t, std::int32_t) { return 1; });
        // All four screens are written even for smaller maps, so a renderer that failed to wrap
        // would show a marked screen and the wrong row. The second mark, at column 2 of row 1,
        // shows that cells inside the screen are found too; its rows reach 3 + 4 = 7, the last
        // one.
        for (std::int32_t screen = 0; screen < 4; ++screen) {
            machine.put_entry(0x4000, screen, 0, 0, entry(1, screen + 1));
            machine.put_entry(0x4000, screen, 2, 1, entry(1, screen + 4));
        }
        const RgbPicture screen = rendered(machine);
        const std::string what = "size " + std::to_string(static_cast<int>(row.size)) + " scroll " +
                                 std::to_string(row.horizontal) + "," +
                                 std::to_string(row.vertical);
        EXPECT_EQ(shown(screen, 0, 0), 16 * (row.screen + 1) + 1) << what;
        EXPECT_EQ(shown(screen, 17, 9), 16 * (row.screen + 4) + 1) << what;
        EXPECT_EQ(shown(screen, 8, 0), 0) << what;
    }
}

// Sprite tiles at 0x4000; its second table where the gap puts it.
struct SpriteCase {
    const char* what;
    std::uint8_t obsel;
    OamEntry sprite;
    std::int32_t width;
    // The tiles it shows, left to right and top to bottom, unflipped.
    std::vector<std::int32_t> tiles;
    std::int64_t table_at;
};

// Draws only the tiles a sprite should use, each with its own pattern, and compares every pixel of
// the sprite. A tile fetched from elsewhere would be blank or have the wrong pattern.
TEST(Screen, SpritesTilesFlipsAndWrapping) {
    const SpriteCase cases[] = {
        {"small", 0x01, {40, 50, 0x23, 0x0A, false}, 8, {0x23}, 0x4000},
        {"large", 0x01, {40, 50, 0x2E, 0x02, true}, 16, {0x2E, 0x2F, 0x3E, 0x3F}, 0x4000},
        {"H flip", 0x01, {40, 50, 0x2E, 0x42, true}, 16, {0x2E, 0x2F, 0x3E, 0x3F}, 0x4000},
        {"V flip", 0x01, {40, 50, 0x2E, 0x82, true}, 16, {0x2E, 0x2F, 0x3E, 0x3F}, 0x4000},
        {"both flips", 0x01, {40, 50, 0x2E, 0xC2, true}, 16, {0x2E, 0x2F, 0x3E, 0x3F}, 0x4000},
        // Columns wrap within a row of 16 tiles, rows within the table of 256.
        {"wrapping, second table",
         0x01 | (2 << 3),
         {100, 20, 0xFF, 0x01, true},
         16,
         {0xFF, 0xF0, 0x0F, 0x00},
         0x4000 + 3 * 0x2000},
        {"32x32 of 8/32",
         0x01 | (1 << 5),
         {7, 9, 0x04, 0x00, true},
         32,
         {0x04, 0x05, 0x06, 0x07, 0x14, 0x15, 0x16, 0x17, 0x24, 0x25, 0x26, 0x27, 0x34, 0x35, 0x36,
          0x37},
         0x4000},
    };
    for (const SpriteCase& row : cases) {
        Machine machine;
        machine.regs.bgmode = 1;
        machine.regs.tm = 0x10;
        machine.regs.obsel = row.obsel;
        machine.oam = {row.sprite};
        for (const std::int32_t tile : row.tiles) {
            // A sprite tile is four bits deep, 32 bytes. In the second table tile 0xFF lies at
            // 0xA000 + 32 * 255.
            machine.put_tile(row.table_at + 32 * tile, 4, [tile](std::int32_t px, std::int32_t py) {
                return pattern(tile, px, py, 16);
            });
        }
        const RgbPicture screen = rendered(machine);
        const std::int32_t cells = row.width / 8;
        const std::int32_t first = 128 + 16 * ((row.sprite.attr >> 1) & 7);
        const bool h = (row.sprite.attr & 0x40) != 0;
        const bool v = (row.sprite.attr & 0x80) != 0;
        for (std::int32_t y = 0; y < row.width; ++y) {
            for (std::int32_t x = 0; x < row.width; ++x) {
                // A flip mirrors the whole sprite, not each tile in place. With both flips on a
                // 16x16 sprite, its top left pixel comes from 15,15: tile 2 * 1 + 1 = 3 of the
                // list, 0x3F, at its pixel 7,7.
                const std::int32_t from_x = h ? row.width - 1 - x : x;
                const std::int32_t from_y = v ? row.width - 1 - y : y;
                const std::int32_t tile =
                    row.tiles[static_cast<std::size_t>(cells * (from_y / 8) + from_x / 8)];
                ASSERT_EQ(shown(screen, row.sprite.x + x, row.sprite.y + y),
                          first + pattern(tile, from_x % 8, from_y % 8, 16))
                    << row.what << " at " << x << "," << y;
            }
        }
        // The pixels just right of the sprite and just below it must be backdrop, which pins down
        // its size.
        EXPECT_EQ(shown(screen, row.sprite.x + row.width, row.sprite.y), 0) << row.what;
        EXPECT_EQ(shown(screen, row.sprite.x, row.sprite.y + row.width), 0) << row.what;
    }
}

TEST(Screen, SpritesPastTheLeftAndTopEdges) {
    Machine machine;
    machine.regs.bgmode = 1;
    machine.regs.tm = 0x10;
    machine.put_tile(0x0000, 4,
                     [](std::int32_t px, std::int32_t py) { return pattern(0, px, py, 16); });
    // x has nine bits, so 0x1FC is 508 - 512 = -4, and y has eight, so 252 is 252 - 256 = -4. Only
    // the tile's bottom right 4x4 pixels are on screen, starting with its pixel 4,4.
    machine.oam = {{0x1FC, 252, 0, 0, false}};  // x -4; y 252 wraps to line -4
    const RgbPicture screen = rendered(machine);
    for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(shown(screen, x, y), 128 + pattern(0, x + 4, y + 4, 16)) << x << "," << y;
        }
    }
    EXPECT_EQ(shown(screen, 4, 0), 0);
    EXPECT_EQ(shown(screen, 0, 4), 0);
    EXPECT_EQ(shown(screen, 255, 0), 0);  // nothing wraps round to the right edge
}

// The sprites are settled among themselves first, by index alone, and only the winner's priority
// is weighed against the layers. So a sprite of low priority can hide one of high priority and
// then be covered by a layer that the other would have been in front of.
TEST(Screen, TheLowerSpriteIndexWinsThenItsPriorityPlacesIt) {
    Machine machine;
    machine.regs.bgmode = 1;
    machine.regs.tm = 0x11;
    machine.regs.bg12nba = 0x01;  // bg1 tiles at 0x2000, its map at 0x0000
    machine.put_tile(0x2020, 4, [](std::int32_t, std::int32_t) { return 1; });
    machine.put_entry(0x0000, 0, 1, 1, entry(1, 1));  // bg1, priority 0, at 8-15,8-15
    machine.regs.obsel = 2;                           // sprite tiles at 0x8000
    machine.put_tile(0x8000, 4, [](std::int32_t, std::int32_t) { return 3; });
    machine.put_tile(0x8020, 4, [](std::int32_t px, std::int32_t) { return px < 4 ? 0 : 5; });
    // Sprite 0: priority 0, behind bg1's priority-0 tiles; its left half transparent.
    // Sprite 1: priority 3, in front of everything, under sprite 0.
    machine.oam = {{8, 8, 1, 0x02, false}, {8, 8, 0, 0x34, false}};
    const RgbPicture screen = rendered(machine);
    EXPECT_EQ(shown(screen, 12, 8), 16 + 1);       // sprite 0 wins, then bg1 covers it
    EXPECT_EQ(shown(screen, 9, 8), 128 + 32 + 3);  // sprite 0 transparent: sprite 1 over bg1
}

// The watched sprite sits between two groups, since its place in object memory decides which limit
// can drop it: those before it use up the sprites of a line, those after it the columns.
struct LimitCase {
    const char* what;
    std::vector<OamEntry> before;  // in object memory before the sprite watched
    bool large;                    // the watched one: 16x16, or 8x8
    std::vector<OamEntry> after;
    bool drawn;
};

std::vector<OamEntry> copies(std::size_t count, OamEntry sprite) {
    return std::vector<OamEntry>(count, sprite);
}

// Each case reaches one limit only. Among small sprites the 33rd would bring 33 columns, still
// within 34, so it is the count of 32 that drops it; in the column cases there are at most 18
// sprites.
TEST(Screen, SpritesPerLineAndColumnsPerLine) {
    const OamEntry small_far{200, 0, 0, 0, false};  // one column each, away from x 0-15
    const OamEntry large_far{200, 0, 0, 0, true};   // two columns each
    const LimitCase cases[] = {
        // Range: the first 32 sprites on the line in object order.
        {"the 32nd sprite on a line", copies(31, small_far), false, {}, true},
        {"the 33rd sprite on a line", copies(32, small_far), false, {}, false},
        {"sprites off the line do not count", copies(40, {200, 100, 0, 0, false}), false, {}, true},
        {"sprites off the screen's left edge do not count",
         copies(40, {0x1F0, 0, 0, 0, false}),
         false,
         {},
         true},
        {"except at x -256", copies(32, {0x100, 0, 0, 0, false}), false, {}, false},
        // Time: 34 columns, fetched from the last sprite in range back to the first.
        {"32 columns behind it leave it its 2", {}, true, copies(16, large_far), true},
        {"34 columns behind it leave it none", {}, true, copies(17, large_far), false},
        // Half off the left edge: one column each is fetched, 17 in all.
        {"columns off screen are not fetched", {}, true, copies(17, {0x1F8, 0, 0, 0, true}), true},
    };
    for (const LimitCase& row : cases) {
        Machine machine;
        machine.regs.bgmode = 1;
        machine.regs.tm = 0x10;
        machine.put_tile(0x0000, 4, [](std::int32_t, std::int32_t) { return 1; });
        machine.oam = row.before;
        // Palette row 1 sets the watched sprite apart from the others, which use row 0.
        machine.oam.push_back({0, 0, 0, 0x02, row.large});
        machine.oam.insert(machine.oam.end(), row.after.begin(), row.after.end());
        const RgbPicture screen = rendered(machine);
        EXPECT_EQ(shown(screen, 2, 2), row.drawn ? 128 + 16 + 1 : 0) << row.what;
    }
}

// The plan, its registers and video memory built from it agree with the
// screen: each layer and the sprite show where their bytes say.
TEST(Screen, APlannedSceneShowsWhatItsBytesSay) {
    // Mode 1 with two 4-bit tiles for bg1 (64 bytes) on a map two screens wide, two 2-bit tiles
    // for bg3 (32 bytes) on one screen, and one sprite tile.
    const PlanResult planned = plan_vram({1,
                                          {{1, 64, 512, 224, std::nullopt, std::nullopt},
                                           {3, 32, 256, 224, std::nullopt, std::nullopt}},
                                          32,
                                          0});
    // Must stop the test on failure, as std::get would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<VramPlan>(planned));
    const auto& plan = std::get<VramPlan>(planned);

    Machine bytes;  // the regions' bytes, each drawn at address 0 of its own machine
    bytes.put_tile(0x0020, 4,
                   [](std::int32_t px, std::int32_t py) { return pattern(1, px, py, 16); });
    const std::vector<std::uint8_t> bg1_tiles(bytes.vram.begin(), bytes.vram.begin() + 64);
    Machine bg3_bytes;
    bg3_bytes.put_tile(0x0010, 2, [](std::int32_t, std::int32_t) { return 3; });
    const std::vector<std::uint8_t> bg3_tiles(bg3_bytes.vram.begin(), bg3_bytes.vram.begin() + 32);
    Machine sprite_bytes;
    sprite_bytes.put_tile(0x0000, 4, [](std::int32_t, std::int32_t) { return 2; });
    const std::vector<std::uint8_t> sprite_tiles(sprite_bytes.vram.begin(),
                                                 sprite_bytes.vram.begin() + 32);
    Machine maps;
    // 0x0000 and 0x1000 are offsets in this scratch buffer, where bg1's 4096 bytes come first and
    // bg3's 2048 after them. Where the maps end up in video memory is the plan's choice.
    maps.put_entry(0x0000, 0, 5, 3, entry(1, 2));
    maps.put_entry(0x1000, 0, 5, 3, entry(1, 1));  // behind bg1
    maps.put_entry(0x1000, 0, 6, 3, entry(1, 1));
    const std::span<const std::uint8_t> all_maps(maps.vram);
    // These spans point into the vectors above and into maps.vram, which must stay alive and
    // unresized until video_memory has run.
    const LayerBytes layers[] = {{bg1_tiles, all_maps.subspan(0, 4096)},
                                 {bg3_tiles, all_maps.subspan(0x1000, 2048)}};

    VideoMemoryResult memory = video_memory(plan, layers, sprite_tiles);
    ASSERT_FALSE(memory.error);
    Machine machine;
    machine.vram = std::move(memory.bytes);
    // Going through the register pairs and back means that a register lost or altered on the way
    // would show in the picture.
    machine.regs = registers_from_pairs(register_pairs(registers_of(plan)));
    machine.oam = {{0, 100, 0, 0x20, false}};
    const RgbPicture screen = rendered(machine);
    for (std::int32_t py = 0; py < 8; ++py) {
        for (std::int32_t px = 0; px < 8; ++px) {
            // bg3 has a solid tile under this same cell, and bg1's pattern has no colour 0, so
            // each pixel must come from bg1. The next cell has only bg3.
            EXPECT_EQ(shown(screen, 40 + px, 24 + py), 32 + pattern(1, px, py, 16));
        }
    }
    EXPECT_EQ(shown(screen, 48, 24), 4 + 3);
    EXPECT_EQ(shown(screen, 3, 103), 128 + 2);
    EXPECT_EQ(shown(screen, 100, 100), 0);

    // bg1 is handed 32 tile bytes where the plan holds 64, and both maps are empty.
    const LayerBytes short_tiles[] = {{all_maps.subspan(0, 32), {}}, {bg3_tiles, {}}};
    EXPECT_EQ(video_memory(plan, short_tiles, sprite_tiles).error,
              VideoMemoryError::mismatched_bytes);
}

// Calls render() directly, because rendered() expects no error. Each step changes the same
// machine, so the mode goes back to 1 before the memory size is tried; otherwise the mode could
// still be what is refused.
TEST(Screen, RefusesWhatItCannotDraw) {
    Machine machine;
    machine.regs.bgmode = 2;
    EXPECT_EQ(machine.render().error, ScreenError::unsupported_mode);
    machine.regs.bgmode = 0x11;  // 16x16 tiles on bg1
    EXPECT_EQ(machine.render().error, ScreenError::unsupported_mode);
    machine.regs.bgmode = 1;
    // One byte short of 64 KB.
    machine.vram.resize(65535);
    EXPECT_EQ(machine.render().error, ScreenError::bad_memory_size);
}

}  // namespace
}  // namespace tessor
