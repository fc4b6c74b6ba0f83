/*
 * Checks how a scene's tiles, maps and sprites are laid out in video memory, and how that layout
 * becomes register bytes and a printed report. A `PlanRequest` goes through `plan_vram`, which
 * yields a `VramPlan` or a `PlanError`; the plan then feeds `registers_of` and `register_pairs`,
 * or `cgram_regions` and `plan_text`. Each plan from the table is checked in three ways: against
 * exact addresses, against rules that hold for any layout, and by reading its registers back. A
 * changed placement rule should therefore break only the first kind, while a failure in the others
 * means a layout the console could not show as planned.
 */
#include "scene/plan_text.hpp"
#include "scene/ppu_registers.hpp"
#include "scene/vram_plan.hpp"

#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace tessor {
namespace {

// Where one layer is expected to land. Addresses are in bytes, not in the 16-bit words the console
// counts video memory in.
struct Placed {
    std::int32_t layer;
    std::int64_t tiles_at;
    std::int64_t map_at;
    MapSize map_size;
};

// A row expects either a plan or an error. When `error` is set, `layers` and `sprites_at` are not
// looked at, so such rows leave them empty. The request's four values are the mode, the layers'
// needs, the bytes of sprite tiles and the sprite size select.
struct PlanCase {
    const char* what;
    PlanRequest request;
    std::vector<Placed> layers;  // when it fits
    std::optional<std::int64_t> sprites_at;
    std::optional<PlanError> error;  // when it does not
};

// Shortens the rows. The default 256x224 picture fits the smallest map, 32x32 entries of 8 pixels
// or 2048 bytes, so a row gives sizes only when the map is to grow.
LayerNeeds layer(std::int32_t number, std::int64_t tile_bytes, std::int64_t widest = 256,
                 std::int64_t tallest = 224, std::optional<GivenAddress> tiles_at = {},
                 std::optional<GivenAddress> map_at = {}) {
    return {number, tile_bytes, widest, tallest, tiles_at, map_at};
}

// gcc 12 at -O3 warns falsely that the moved rows' vectors may be used
// uninitialised (its known fault with temporaries of aggregates holding vectors).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The rows pin down the rule. Layer tiles go in layer order to the lowest free 8 KiB boundary,
// sprite tiles to the highest free 16 KiB boundary, and maps in layer order to the highest free 2
// KiB boundary that has room. An error's line is that of the given address at fault, or 0 when no
// single line is to blame.
std::vector<PlanCase> plan_cases() {
    std::vector<PlanCase> cases;
    cases.push_back({"one layer: tiles at the bottom, the map at the top",
                     {1, {layer(1, 5000)}, 0, 0},
                     {{1, 0x0000, 0xF800, MapSize::map_32x32}},
                     std::nullopt,
                     std::nullopt});
    // Sprites take 0xC000 up to the end, so maps start below: bg1's 4096 bytes at 0xB000, bg2's
    // 2048 at 0xA800, bg3's 4096 at 0x9800. bg1's 20000 bytes of tiles end at 0x4E20, so bg2's go
    // to the next 8 KiB boundary, 0x6000.
    cases.push_back(
        {"map sizes from the widest and tallest picture; sprites at the top 16 KiB",
         {1,
          {layer(1, 20000, 512, 224), layer(2, 8000, 256, 256), layer(3, 3000, 248, 512)},
          16384,
          0},
         {{1, 0x0000, 0xB000, MapSize::map_64x32},
          {2, 0x6000, 0xA800, MapSize::map_32x32},
          {3, 0x8000, 0x9800, MapSize::map_32x64}},
         0xC000,
         std::nullopt});
    // 264 pixels are 33 tiles, one more than a 32-entry row holds. The 64x64 map takes 8192 bytes,
    // which moves bg2's map down from 0xF000 to 0xD000.
    cases.push_back(
        {"a picture 264 pixels wide needs a map 64 entries wide, 512x512 the largest",
         {1, {layer(1, 32, 264, 8), layer(2, 32, 512, 512)}, 0, 0},
         {{1, 0x0000, 0xF000, MapSize::map_64x32}, {2, 0x2000, 0xD000, MapSize::map_64x64}},
         std::nullopt,
         std::nullopt});
    // bg1's given map covers only 0x0000-0x07ff, but that takes the first 8 KiB boundary, so bg2's
    // tiles start at 0x2000.
    cases.push_back(
        {"given addresses are honoured and the rest placed around them",
         {1,
          {layer(1, 4000, 256, 224, GivenAddress{0x8000, 5}, GivenAddress{0x0000, 6}),
           layer(2, 4000)},
          2048,
          0},
         {{1, 0x8000, 0x0000, MapSize::map_32x32}, {2, 0x2000, 0xF800, MapSize::map_32x32}},
         0xC000,
         std::nullopt});
    // 8192 bytes fill one 8 KiB step exactly, and bg3 must follow at 0x4000 without a step
    // skipped.
    cases.push_back({"mode 0: four 2-bit layers",
                     {0, {layer(1, 16), layer(2, 8192), layer(3, 16384), layer(4, 16)}, 0, 0},
                     {{1, 0x0000, 0xF800, MapSize::map_32x32},
                      {2, 0x2000, 0xF000, MapSize::map_32x32},
                      {3, 0x4000, 0xE800, MapSize::map_32x32},
                      {4, 0x8000, 0xE000, MapSize::map_32x32}},
                     std::nullopt,
                     std::nullopt});
    cases.push_back({"sprites alone", {1, {}, 512, 5}, {}, 0xC000, std::nullopt});
    cases.push_back({"a misaligned tiles_at",
                     {1, {layer(1, 32, 8, 8, GivenAddress{0x1000, 7})}, 0, 0},
                     {},
                     std::nullopt,
                     PlanError{7, "`tiles_at` 0x1000 is not a multiple of 8 KiB (0x2000)"}});
    cases.push_back({"a misaligned map_at",
                     {1, {layer(1, 32, 8, 8, std::nullopt, GivenAddress{0xF900, 4})}, 0, 0},
                     {},
                     std::nullopt,
                     PlanError{4, "`map_at` 0xf900 is not a multiple of 2 KiB (0x0800)"}});
    // 12000 bytes are 0x2EE0, so the tiles' last byte is 0x2edf. Ranges in messages include their
    // last byte.
    cases.push_back(
        {"a given map inside given tiles: the later line is at fault",
         {1,
          {layer(1, 12000, 256, 224, GivenAddress{0x0000, 5}),
           layer(2, 32, 256, 224, std::nullopt, GivenAddress{0x2000, 9})},
          0,
          0},
         {},
         std::nullopt,
         PlanError{9, "bg2's map at 0x2000-0x27ff would overlap bg1's tiles at 0x0000-0x2edf"}});
    cases.push_back(
        {"the file's order, not the layers', decides which is later",
         {1,
          {layer(1, 12000, 256, 224, GivenAddress{0x0000, 8}),
           layer(2, 32, 512, 224, std::nullopt, GivenAddress{0x2000, 3})},
          0,
          0},
         {},
         std::nullopt,
         PlanError{8, "bg1's tiles at 0x0000-0x2edf would overlap bg2's map at 0x2000-0x2fff"}});
    // 0xE000 plus 0x3000 is 0x11000, beyond the 0x10000 bytes there are. The start itself is
    // aligned and in range, so only the length shows the fault.
    cases.push_back(
        {"given tiles past the end",
         {1, {layer(1, 12288, 256, 224, GivenAddress{0xE000, 2})}, 0, 0},
         {},
         std::nullopt,
         PlanError{2,
                   "bg1's tiles at 0xe000 would run past the end of video memory (12288 bytes)"}});
    cases.push_back({"a given map slot past the end: 64 entries wide at the last 2 KiB",
                     {1, {layer(1, 32, 512, 224, std::nullopt, GivenAddress{0xF800, 4})}, 0, 0},
                     {},
                     std::nullopt,
                     PlanError{4,
                               "bg1's map at 0xf800 would run past the end of video memory "
                               "(4096 bytes)"}});
    // 32768 bytes are exactly 1024 tiles of 32 bytes, the most a layer can number, so neither
    // layer is refused for its tile count and the error comes from placing the first map.
    cases.push_back(
        {"full video memory: no room for a map",
         {1, {layer(1, 32768), layer(2, 32768)}, 0, 0},
         {},
         std::nullopt,
         PlanError{0,
                   "there is no free place for bg1's map (2048 bytes at a 2 KiB boundary); the "
                   "scene needs 65536 bytes of layer tiles, 4096 of maps and 0 of sprite tiles, "
                   "of 65536"}});
    // A 2 KiB map at 0xC000 is enough to block the last of the four boundaries, although most of
    // memory is free. The 6144 bytes of maps are three of 2048, counting the two not given an
    // address.
    cases.push_back(
        {"every 16 KiB boundary taken: no room for sprites",
         {1,
          {layer(1, 2000, 256, 224, GivenAddress{0x0000, 3}),
           layer(2, 2000, 256, 224, GivenAddress{0x4000, 6}),
           layer(3, 2000, 256, 224, GivenAddress{0x8000, 9}, GivenAddress{0xC000, 10})},
          32,
          0},
         {},
         std::nullopt,
         PlanError{0,
                   "there is no free place for the sprite tiles (32 bytes at a 16 KiB "
                   "boundary); the scene needs 6000 bytes of layer tiles, 6144 of maps and 32 "
                   "of sprite tiles, of 65536"}});
    // 33000 bytes are 1031.25 tiles of 32 bytes, and a part of a tile counts as a whole one.
    cases.push_back({"more tiles than a map entry numbers",
                     {1, {layer(1, 33000)}, 0, 0},
                     {},
                     std::nullopt,
                     PlanError{0, "bg1 has 1032 tiles; a map entry can number 1024"}});
    // The limit is on tiles, not bytes: bg3's tiles in mode 1 take 16 bytes each, so 16400 bytes
    // are already one too many.
    cases.push_back({"a 2-bit layer numbers 1024 tiles too",
                     {1, {layer(3, 16 * 1025)}, 0, 0},
                     {},
                     std::nullopt,
                     PlanError{0, "bg3 has 1025 tiles; a map entry can number 1024"}});
    cases.push_back(
        {"a picture larger than the largest map",
         {1, {layer(1, 32, 520, 224)}, 0, 0},
         {},
         std::nullopt,
         PlanError{0, "bg1 has a picture of 520x224 pixels; a map holds 512x512 at most"}});
    // 16416 is 513 times 32, one tile over the limit.
    cases.push_back({"more sprite tiles than object memory numbers",
                     {1, {}, 16416, 0},
                     {},
                     std::nullopt,
                     PlanError{0, "the sprites need 513 tiles; the console has 512"}});
    cases.push_back({"a layer the mode lacks",
                     {1, {layer(4, 32)}, 0, 0},
                     {},
                     std::nullopt,
                     PlanError{0, "mode 1 has no bg4"}});
    return cases;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// What any plan must be, whatever the rule: aligned, inside video memory,
// free of overlaps, and honouring the given addresses.
void expect_sound(const PlanRequest& request, const VramPlan& plan, const char* what) {
    // Half-open: `end` is one past the last byte, so a region may end at 65536 and two may touch
    // without overlapping.
    struct Span {
        std::int64_t begin, end;
    };
    std::vector<Span> spans;
    // Plan and request are matched by index, so this relies on the plan keeping the request's
    // layer order.
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        const LayerPlacement& placed = plan.layers[i];
        const LayerNeeds& needs = request.layers[i];
        // The registers hold these addresses as multiples of 8 KiB and 2 KiB, so any other address
        // could not be written to them.
        EXPECT_EQ(placed.tiles_at % 8192, 0) << what;
        EXPECT_EQ(placed.map_at % 2048, 0) << what;
        if (needs.tiles_at) {
            EXPECT_EQ(placed.tiles_at, needs.tiles_at->address) << what;
        }
        if (needs.map_at) {
            EXPECT_EQ(placed.map_at, needs.map_at->address) << what;
        }
        // The bytes really used, not rounded up to 8 KiB, because a map may sit in the unused end
        // of a tile step.
        spans.push_back({placed.tiles_at, placed.tiles_at + placed.tile_bytes});
        spans.push_back({placed.map_at, placed.map_at + map_bytes(placed.map_size)});
    }
    if (plan.sprites_at) {
        EXPECT_EQ(*plan.sprites_at % 16384, 0) << what;
        spans.push_back({*plan.sprites_at, *plan.sprites_at + plan.sprite_tile_bytes});
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_LE(spans[i].end, 65536) << what;
        // Starting `j` below `i` tests each pair once and never a region against itself.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_TRUE(spans[i].end <= spans[j].begin || spans[j].end <= spans[i].begin)
                << what << ": regions " << j << " and " << i << " overlap";
        }
    }
}

// The registers, written as pairs and read back, point where the plan says.
void expect_registers_match(const VramPlan& plan, const char* what) {
    // Going through the byte pairs tests the writing and the reading together. A mistake made
    // alike in both would pass here, which is why the exact bytes are tested as well.
    const ScreenRegisters regs = registers_from_pairs(register_pairs(registers_of(plan)));
    // The whole byte must equal the mode, so the bits for BG3 priority and large tiles have to be
    // 0.
    EXPECT_EQ(regs.bgmode, plan.mode) << what;
    // Collects one bit for each layer found, bg1 in bit 0, and later the sprites' bit, to compare
    // with the main screen register at the end.
    unsigned layers_on = 0;
    for (const LayerPlacement& placed : plan.layers) {
        const std::uint8_t bgsc = regs.bgsc[static_cast<std::size_t>(placed.layer - 1)];
        EXPECT_EQ(map_base_bytes(bgsc), placed.map_at) << what;
        EXPECT_EQ(map_size_of(bgsc), placed.map_size) << what;
        // Needs all the registers, not one byte, since two layers share each tile base register,
        // four bits apiece.
        EXPECT_EQ(tile_base_bytes(regs, placed.layer), placed.tiles_at) << what;
        layers_on |= 1U << (placed.layer - 1);
    }
    // A layer the plan lacks must leave its map and tile base at 0, so that no stale or misplaced
    // value goes unnoticed.
    for (std::int32_t absent = 1; absent <= 4; ++absent) {
        if ((layers_on & (1U << (absent - 1))) != 0) continue;
        EXPECT_EQ(regs.bgsc[static_cast<std::size_t>(absent - 1)], 0) << what;
        EXPECT_EQ(tile_base_bytes(regs, absent), 0) << what;
    }
    if (plan.sprites_at) {
        EXPECT_EQ(sprite_base_bytes(regs.obsel), *plan.sprites_at) << what;
        EXPECT_EQ(sprite_second_table_offset(regs.obsel), 8192) << what;  // no gap
        // The top three bits hold the size select: 0x63 shifted right by 5 is 3.
        EXPECT_EQ(regs.obsel >> 5, plan.sprite_size_select) << what;
        layers_on |= tm_sprites;
    } else {
        EXPECT_EQ(regs.obsel, 0) << what;
    }
    // Exact equality, so a layer switched on without being planned fails as surely as one left
    // off.
    EXPECT_EQ(regs.tm, layers_on) << what;
}

TEST(VramPlan, PlacesByTheRuleOrSaysWhatIsShort) {
    for (const PlanCase& row : plan_cases()) {
        const PlanResult result = plan_vram(row.request);
        if (row.error) {
            ASSERT_TRUE(std::holds_alternative<PlanError>(result)) << row.what;
            const auto& error = std::get<PlanError>(result);
            EXPECT_EQ(error.line, row.error->line) << row.what;
            EXPECT_EQ(error.what, row.error->what) << row.what;
            // There is no plan to examine in an error row; going on would make the next assertion
            // fail.
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<VramPlan>(result))
            << row.what << ": " << std::get<PlanError>(result).what;
        const auto& plan = std::get<VramPlan>(result);
        // Guards the indexing below, as plan and expected rows are walked together.
        ASSERT_EQ(plan.layers.size(), row.layers.size()) << row.what;
        for (std::size_t i = 0; i < row.layers.size(); ++i) {
            EXPECT_EQ(plan.layers[i].layer, row.layers[i].layer) << row.what;
            EXPECT_EQ(plan.layers[i].tiles_at, row.layers[i].tiles_at)
                << row.what << " bg" << i + 1;
            EXPECT_EQ(plan.layers[i].map_at, row.layers[i].map_at) << row.what << " bg" << i + 1;
            EXPECT_EQ(plan.layers[i].map_size, row.layers[i].map_size) << row.what;
        }
        // Compares the optionals themselves, so a row without sprites also requires that the plan
        // has none.
        EXPECT_EQ(plan.sprites_at, row.sprites_at) << row.what;
        expect_sound(row.request, plan, row.what);
        expect_registers_match(plan, row.what);
    }
}

TEST(VramPlan, RegisterBytesInTheirOrder) {
    // The second row's request with size select 3 in place of 0, so the addresses are those worked
    // out there.
    const PlanResult result =
        plan_vram({1,
                   {layer(1, 20000, 512, 224), layer(2, 8000, 256, 256), layer(3, 3000, 248, 512)},
                   16384,
                   3});
    ASSERT_TRUE(std::holds_alternative<VramPlan>(result));
    // Each pair is a register's low address byte and its value. A map byte is the address in 2 KiB
    // steps shifted left by 2, plus the size bits: 0xb000 is step 22, giving 0x58, and 64x32 adds
    // 1 for 0x59. In 0x30 the low four bits are bg1's tile step, 0, and the high four are bg2's,
    // 3. The sprite byte 0x63 is size 3 in the top bits and 16 KiB step 3 in the low ones.
    const std::vector<std::uint8_t> expected = {
        0x05, 0x01,                          // BGMODE: mode 1, BG3 priority off, 8x8 tiles
        0x07, 0x59, 0x08, 0x54, 0x09, 0x4E,  // maps at 0xb000 (64x32), 0xa800, 0x9800 (32x64)
        0x0A, 0x00,                          // no bg4
        0x0B, 0x30, 0x0C, 0x04,              // tiles at 0x0000, 0x6000, 0x8000
        0x01, 0x63,                          // sprites at 0xc000, 16/32
        0x2C, 0x17,                          // bg1-bg3 and sprites
    };
    EXPECT_EQ(register_pairs(registers_of(std::get<VramPlan>(result))), expected);
}

TEST(VramPlan, LaterRegisterWritesWinWhenRead) {
    // The pair for 0x7F, which is not among the plan's registers, sits between the two writes of
    // 0x2C and must not disturb them.
    const std::vector<std::uint8_t> pairs = {0x2C, 0x01, 0x7F, 0x55, 0x2C, 0x13, 0x0B};
    const ScreenRegisters regs = registers_from_pairs(pairs);
    EXPECT_EQ(regs.tm, 0x13);
    EXPECT_EQ(regs.bg12nba, 0);  // the odd last byte is no write
}

TEST(PlanText, ListsEveryRegionAndWhatIsFree) {
    // bg3's 512-pixel picture needs a 4096-byte map, which goes below bg1's at 0xe800.
    const PlanResult result = plan_vram({1, {layer(1, 5000), layer(3, 48, 512, 256)}, 1024, 0});
    ASSERT_TRUE(std::holds_alternative<VramPlan>(result));
    const auto& plan = std::get<VramPlan>(result);
    std::vector<CgramRegion> cgram = cgram_regions(plan);
    ASSERT_EQ(cgram.size(), 3U);
    // The plan decides only where the regions lie; how many words are in use is filled in here.
    // The report doubles words into bytes, so bg1's 48 words print as 96.
    cgram[0].used_words = 8;
    cgram[1].used_words = 48;
    cgram[2].used_words = 16;
    // A tile region is listed up to the next 2 KiB boundary, where a map could start: 5000 bytes
    // take 0x0000-0x17ff with 1144 left over. The total of 53320 free counts these leftovers as
    // well as the regions marked free. The text is compared whole, so column widths count too.
    EXPECT_EQ(plan_text(plan, cgram),
              "Video memory: 65536 bytes, 12216 used, 53320 free\n"
              "  0x0000-0x17ff  bg1 tiles            5000 bytes used   1144 free\n"
              "  0x1800-0x1fff  (free)                  0 bytes used   2048 free\n"
              "  0x2000-0x27ff  bg3 tiles              48 bytes used   2000 free\n"
              "  0x2800-0xbfff  (free)                  0 bytes used  38912 free\n"
              "  0xc000-0xc7ff  sprite tiles         1024 bytes used   1024 free\n"
              "  0xc800-0xe7ff  (free)                  0 bytes used   8192 free\n"
              "  0xe800-0xf7ff  bg3 map 64x32        4096 bytes used      0 free\n"
              "  0xf800-0xffff  bg1 map 32x32        2048 bytes used      0 free\n"
              "Colour memory (word 0 is the backdrop): 512 bytes, 144 used, 368 free\n"
              "  0x0000-0x003f  bg3 rows               16 bytes used     48 free\n"
              "  0x0040-0x00ff  bg1 rows               96 bytes used     96 free\n"
              "  0x0100-0x01ff  sprite rows            32 bytes used    224 free\n");
}

TEST(PlanText, ColourMemoryOfMode0) {
    // Built by hand, so this test does not depend on the placement rule. Each layer lists its
    // number, tile address, tile bytes, map address and map size.
    VramPlan plan;
    plan.mode = 0;
    plan.layers = {{2, 0, 16, 0xF800, MapSize::map_32x32},
                   {4, 0x2000, 16, 0xF000, MapSize::map_32x32}};
    const std::vector<CgramRegion> cgram = cgram_regions(plan);
    ASSERT_EQ(cgram.size(), 2U);
    EXPECT_EQ(cgram[0].name, "bg2 rows");
    // In mode 0 each layer has 32 words of its own, so bg2 starts at word 32 and bg4 at 96. The
    // missing bg1 and bg3 leave gaps and do not move the others down.
    EXPECT_EQ(cgram[0].first_word, 32);
    EXPECT_EQ(cgram[1].name, "bg4 rows");
    EXPECT_EQ(cgram[1].first_word, 96);
    EXPECT_EQ(cgram[1].words, 32);
}

}  // namespace
}  // namespace tessor
