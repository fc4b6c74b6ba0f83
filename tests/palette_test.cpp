/*
 * Checks the packing of 24-bit colours into 15-bit SNES words, and the placing of a BMP's colour
 * table in the 256 slots of a PaletteTable. A recipe becomes a picture through picture_of, and
 * convert_palette turns that into words. The case table takes its expected words from snes_color,
 * so the first test pins that function's bit layout with literal values.
 */
#include "bmp_builder.hpp"
#include "palette/kept_palette.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace tessor {
namespace {

using testing::BmpRecipe;
using testing::Rgb;

TEST(SnesColor, KeepsTheTopFiveBitsOfEachComponent) {
    EXPECT_EQ(snes_color(255, 255, 255), 0x7FFF);
    EXPECT_EQ(snes_color(255, 0, 0), 0x001F);
    EXPECT_EQ(snes_color(0, 255, 0), 0x03E0);
    EXPECT_EQ(snes_color(0, 0, 255), 0x7C00);
    EXPECT_EQ(snes_color(7, 7, 7), 0x0000);
    // Three different components pin the order too: 8, 16 and 24 lose three bits each and become
    // 1, 2 and 3, with red lowest, green from bit 5 and blue from bit 10.
    EXPECT_EQ(snes_color(8, 16, 24), (3 << 10) | (2 << 5) | 1);
}

// Colour i of the table gets red = i, so each slot's word tells which entry landed there.
std::vector<Rgb> numbered_colors(int count) {
    std::vector<Rgb> colors;
    // Red carries the low five bits of i and green the rest, so the word equals the entry number:
    // entry 37 gets red 40 and green 8, which pack to 5 | 1 << 5 = 37.
    for (int i = 0; i < count; ++i)
        colors.push_back({static_cast<std::uint8_t>(i << 3 & 0xFF),
                          static_cast<std::uint8_t>((i >> 5) << 3), 0});
    return colors;
}
std::uint16_t numbered_word(int entry) {
    return snes_color(static_cast<std::uint8_t>(entry << 3 & 0xFF),
                      static_cast<std::uint8_t>((entry >> 5) << 3), 0);
}

PaletteTable convert(const BmpRecipe& recipe, int color_count, int shift) {
    return convert_palette(testing::picture_of(recipe), shift, color_count);
}

struct PlacementCase {
    const char* name;
    int bits_per_pixel, color_count, shift;
    std::uint32_t clr_used;
    // expected entry per slot, -1 for an empty slot
    int (*entry_in_slot)(int slot);
};

TEST(ConvertPalette, PlacesEachEntryInItsShiftedSlot) {
    // The shift rotates within color_count slots. With 16 slots and shift 14, a table of five puts
    // entries 0 and 1 in slots 14 and 15 and wraps entries 2 to 4 round to slots 0 to 2.
    const PlacementCase cases[] = {
        {"4-bit, 16, shift 0", 4, 16, 0, 0, [](int s) { return s < 16 ? s : -1; }},
        {"4-bit, 16, shift 1", 4, 16, 1, 0, [](int s) { return s < 16 ? (s + 15) % 16 : -1; }},
        {"4-bit, 256, shift 16", 4, 256, 16, 0,
         [](int s) { return s >= 16 && s < 32 ? s - 16 : -1; }},
        // Only the first sixteen entries can be reached by 16-colour pixels.
        {"8-bit, 16, shift 3", 8, 16, 3, 0, [](int s) { return s < 16 ? (s - 3 + 16) % 16 : -1; }},
        {"8-bit, 256, shift 250", 8, 256, 250, 0, [](int s) { return (s - 250 + 256) % 256; }},
        // Only the entries the file holds are placed.
        {"4-bit, short table of 5, shift 2", 4, 16, 2, 5,
         [](int s) { return s >= 2 && s < 7 ? s - 2 : -1; }},
        {"8-bit, short table of 20, at 16", 8, 16, 0, 20, [](int s) { return s < 16 ? s : -1; }},
        {"8-bit, short table of 5, at 16, shift 14", 8, 16, 14, 5,
         [](int s) { return s >= 14 && s < 16 ? s - 14 : (s < 3 ? s + 2 : -1); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        BmpRecipe recipe;
        recipe.bits_per_pixel = static_cast<std::uint16_t>(row.bits_per_pixel);
        // In a BMP header 0 stands for a full table, two to the power of the depth.
        recipe.clr_used = row.clr_used;
        recipe.colors = numbered_colors(256);
        const PaletteTable palette = convert(recipe, row.color_count, row.shift);
        // Going through all 256 slots also catches entries written outside the expected range.
        for (int slot = 0; slot < 256; ++slot) {
            const int entry = row.entry_in_slot(slot);
            EXPECT_EQ(palette.words[static_cast<std::size_t>(slot)],
                      entry < 0 ? 0 : numbered_word(entry))
                << "slot " << slot;
        }
    }
}

TEST(ConvertPalette, ReadsTheTableBehindA124ByteHeader) {
    BmpRecipe recipe;
    recipe.info_header_size = 124;
    recipe.colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const PaletteTable palette = convert(recipe, 16, 0);
    EXPECT_EQ(palette.words[0], 0x001F);
    EXPECT_EQ(palette.words[1], 0x03E0);
    EXPECT_EQ(palette.words[2], 0x7C00);
}

}  // namespace
}  // namespace tessor
