// Where a scene's tiles, maps and sprite tiles lie in the 64 KiB of video
// memory, and the registers that point the picture-processing unit at them.
//
// The placement rule, the same for every run:
//  1. Addresses the scene file gives (`tiles_at`, `map_at`) are honoured
//     first, in the order they are written; one that is misaligned, runs past
//     the end of video memory or overlaps one given before it is an error at
//     its own line.
//  2. The sprite tiles go to the highest 16 KiB boundary (0xc000, 0x8000,
//     0x4000, 0x0000) where all of them fit in free memory.
//  3. Each layer's tiles, bg1 to bg4, go to the lowest 8 KiB boundary where
//     all of them fit in free memory (an animated layer's block of changing
//     tiles right after them, as one region).
//  4. Each layer's map, bg1 to bg4, goes to the highest 2 KiB boundary where
//     its slot fits in free memory: maps fill from the top of video memory
//     (or from below the sprite tiles) downward.
// A region that finds no place ends the plan with an error that names it,
// its size and its boundary, and what the scene needs in all.
#pragma once

#include "scene/ppu_registers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessor {

inline constexpr std::int64_t vram_size = 65536;
inline constexpr std::int64_t tile_base_step = 8192;     // BG12NBA / BG34NBA: 4K words
inline constexpr std::int64_t map_base_step = 2048;      // BGnSC: 1K words
inline constexpr std::int64_t sprite_base_step = 16384;  // OBSEL: 8K words
inline constexpr std::int64_t layer_tile_limit = 1024;   // a map entry's 10-bit tile number
inline constexpr std::int64_t oam_tile_limit = 512;      // OAM's 9-bit tile number
inline constexpr std::int64_t sprite_tile_bytes_each = 32;

// An address the scene file gives, and the line of its key.
struct GivenAddress {
    std::int64_t address = 0;
    std::int32_t line = 0;
};

// What one layer needs.
struct LayerNeeds {
    std::int32_t layer = 1;       // bgN
    std::int64_t tile_bytes = 0;  // its tile set
    // Its widest and its tallest picture, in pixels: they choose the map size.
    std::int64_t widest = 0;
    std::int64_t tallest = 0;
    std::optional<GivenAddress> tiles_at;
    std::optional<GivenAddress> map_at;
    // Its animated tiles' block, which follows the tile set so that map
    // entries number its tiles from the same base.
    std::int64_t anim_bytes = 0;
};

struct PlanRequest {
    std::int32_t mode = 1;
    std::vector<LayerNeeds> layers;       // each layer the scene has, bg1 first
    std::int64_t sprite_tile_bytes = 0;   // 0: no sprites
    std::uint8_t sprite_size_select = 0;  // OBSEL bits 5-7 (0: 8/16)
};

struct LayerPlacement {
    std::int32_t layer = 1;
    std::int64_t tiles_at = 0;
    std::int64_t tile_bytes = 0;
    std::int64_t map_at = 0;
    MapSize map_size = MapSize::map_32x32;
    std::int64_t anim_bytes = 0;  // at tiles_at + tile_bytes

    [[nodiscard]] std::int64_t anim_at() const { return tiles_at + tile_bytes; }
    // The tile set and the animated block after it: what tiles_at holds.
    [[nodiscard]] std::int64_t tile_region_bytes() const { return tile_bytes + anim_bytes; }
};

struct VramPlan {
    std::int32_t mode = 1;
    std::vector<LayerPlacement> layers;
    std::optional<std::int64_t> sprites_at;  // with sprites only
    std::int64_t sprite_tile_bytes = 0;
    std::uint8_t sprite_size_select = 0;
};

struct PlanError {
    // The scene file's line of the given address at fault; 0 when the scene as
    // a whole does not fit, and the words say what is short.
    std::int32_t line = 0;
    std::string what;
};

using PlanResult = std::variant<VramPlan, PlanError>;

PlanResult plan_vram(const PlanRequest& request);

// The smallest map that holds a picture of this many pixels, or nothing when
// even 64x64 entries do not.
std::optional<MapSize> map_size_for(std::int64_t widest, std::int64_t tallest);

// Why a given address cannot be one (its alignment or range), or nothing;
// the sizes of what lies there are not needed for these.
std::optional<std::string> tiles_at_fault(std::int64_t address);
std::optional<std::string> map_at_fault(std::int64_t address);

// BGMODE (the mode, 8x8 tiles, BG3 priority off), every layer's map and
// tile base (0 for layers the scene lacks), OBSEL (base, no gap, the sizes)
// and TM (the layers present, and sprites).
ScreenRegisters registers_of(const VramPlan& plan);

// "0x1f00", as addresses are written in every message and in the plan.
std::string hex_address(std::int64_t address);

}  // namespace tessor
